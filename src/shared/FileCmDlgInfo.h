#pragma once
// The parameter block of an open-file dialog: what the dialog shows and,
// after a confirmed choice, the path chosen.
#include <string>

namespace kivo {

class TFileCmDlgInfo {
 public:
  TFileCmDlgInfo() { SetDefaults(); }

  // Caption of the dialog.
  std::string Title;
  // Folder shown first.
  std::string InitialDir;
  // In: the name proposed. Out: the full path chosen.
  std::string FileName;
  // Extension added to a name typed without one ("*.kin", ".kin" or "kin").
  std::string DefaultExt;
  // Pairs of a description and a pattern, all separated by "|":
  // "KIVO files (*.kin)|*.kin|Answer files (*.ans)|*.ANS".
  std::string Filter;
  // A spare string; nothing reads it.
  std::string Extra;

  // Back to a new block: title "Open File", every other string empty.
  void SetDefaults();
};

}  // namespace kivo
