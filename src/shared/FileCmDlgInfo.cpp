/*
 * Resets each string, the title back to "Open File", so that a reused block keeps nothing.
 */
#include "shared/FileCmDlgInfo.h"

namespace kivo {

void TFileCmDlgInfo::SetDefaults() {
  Title = "Open File";
  InitialDir.clear();
  FileName.clear();
  DefaultExt.clear();
  Filter.clear();
  Extra.clear();
}

}  // namespace kivo
