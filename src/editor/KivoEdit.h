#pragma once
// The record editor's model: the records of one record file, a current
// record, moves between records, search, adding and deleting, the fields of
// the current record at their columns, and the conversion of its codes text
// into the code grid and back.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "editor/EditMode.h"
#include "editor/EditorFiles.h"
#include "engine/RecordLayouts.h"
#include "platform/sys/FamilyLock.h"

namespace kivo::engine {
class DecisionTables;
}

namespace kivo::sys {
class FileCommit;
}

namespace kivo::editor {

// The certificate number of a record line (columns 7-12): blanks around
// digits allowed; nullopt when the columns are not a number.
std::optional<long> CertificateNumberOf(std::string_view line);

// The question of the QC interval: given the text the box starts with, the
// text the user left in it. The editor's window fills it in; without it the
// interval stays at its starting value.
using QCIntervalQuestion = std::function<std::string(const std::string& initialText)>;
void SetQCIntervalQuestion(QCIntervalQuestion question);

class TKivoEdit {
 public:
  // Starts from the lines of a record file (each padded with blanks to a
  // full record), sorted; the first record is current.
  TKivoEdit(std::vector<std::string> lines, TEditMode mode, std::string fileName = {});
  // Opens the record file fileName in mode: takes the family's lock and, in
  // mode emKivoRejects, the lock of the TEMPREJ files (not opened when
  // another process holds either), offers a crash-recovery file,
  // loads the records, opens the companion view (see EditorFiles.cpp).
  TKivoEdit(std::string fileName, TEditMode mode, EditorEnvironment environment);
  // Closes the companion view.
  ~TKivoEdit();
  TKivoEdit(const TKivoEdit&) = delete;
  TKivoEdit& operator=(const TKivoEdit&) = delete;

  // Replaces the records by lines (padded as above), sorted; the first
  // record is current.
  void SetLines(std::vector<std::string> lines);

  // ---- state
  const std::vector<std::string>& Records() const { return records_; }
  bool Sorted() const { return sorted_; }
  int Index() const { return index_; }
  int Position() const { return index_ + 1; }
  int Count() const { return static_cast<int>(records_.size()); }

  // ---- navigation and search; each returns Position unless said otherwise
  int First();
  int Next();
  int Prev();
  int Last();
  int GoTo(int i);
  // The index of the record with certificate number n (it becomes current),
  // or -1 after "Certificate not found"; Position when RecordValid is false.
  int Find(long n);
  // In key order: the index of the first line with number n; -1 at a line
  // with a greater number or at the end. Lines whose number is not a number
  // are passed over.
  int FindCertSorted(long n) const;
  // The index of the first line with number n, -1 when there is none.
  int FindCert(long n) const;
  // Whether n belongs to a record other than the current one (DuplicateCert).
  bool CertExists(long n);

  // ---- adding and deleting
  bool DeleteRecord();
  bool AddRecord();
  // Adds the record that follows the current one and makes it current;
  // false (with a message) when no number is free for it.
  bool AppendRecord();
  // Asks for the QC interval: at least 1.
  int AskQCInterval();
  void MarkAllRejected();

  // ---- fields of the current record
  const std::string& GetRecord();
  int GetDataYear() const;
  std::string GetCert() const;
  void SetCert(std::string_view text);
  std::string GetEntCodes() const;
  void SetEntCodes(std::string_view text);
  std::string GetUC() const;
  void SetUC(std::string_view text);
  std::string GetCertifier() const;
  void SetCertifier(std::string_view text);
  std::string GetStateData() const;
  void SetStateData(std::string_view text);
  std::string GetDoInj() const;
  void SetDoInj(std::string_view text);
  std::string GetTimeInj() const;
  void SetTimeInj(std::string_view text);

  char GetMOD() const { return CharAt(engine::cert::MannerOfDeath); }
  void SetMOD(char ch) { SetChar(engine::cert::MannerOfDeath, ch); }
  char GetReject() const { return CharAt(engine::cert::RejectCode); }
  void SetReject(char ch) { SetChar(engine::cert::RejectCode, ch); }
  char GetKIVOReject() const { return CharAt(engine::cert::KivoReject); }
  void SetKIVOReject(char ch) { SetChar(engine::cert::KivoReject, ch); }
  char GetPOI() const { return CharAt(engine::cert::PlaceOfInjury); }
  void SetPOI(char ch) { SetChar(engine::cert::PlaceOfInjury, ch); }
  char GetAutop() const { return CharAt(engine::cert::Autopsy); }
  void SetAutop(char ch) { SetChar(engine::cert::Autopsy, ch); }
  char GetFindings() const { return CharAt(engine::cert::AutopsyFindings); }
  void SetFindings(char ch) { SetChar(engine::cert::AutopsyFindings, ch); }
  char GetTobac() const { return CharAt(engine::cert::Tobacco); }
  void SetTobac(char ch) { SetChar(engine::cert::Tobacco, ch); }
  char GetPreg() const { return CharAt(engine::cert::Pregnancy); }
  // Always writes: a NUL writes a blank.
  void SetPreg(char ch) { SetChar(engine::cert::Pregnancy, ch == '\0' ? ' ' : ch); }
  char GetIAW() const { return CharAt(engine::cert::InjuryAtWork); }
  void SetIAW(char ch) { SetChar(engine::cert::InjuryAtWork, ch); }
  char GetAct() const { return CharAt(engine::cert::Activity); }
  void SetAct(char ch) { SetChar(engine::cert::Activity, ch); }

  // ---- code grid
  // Rewrites the current record's codes text in its canonical spacing.
  void NormaliseCodes();
  // NormaliseCodes, then splits the codes into Cells. False when the text
  // did not all fit (a ninth code on a line, a code of seven characters or
  // more): the rest of the text is then not in Cells.
  bool CodesToCells();
  // Joins Cells into the canonical codes text of the current record.
  void CellsToCodes();

  // ---- files
  // Loads FileName (modes emQCFile, emAllInput, emGadroRejects); true when
  // it holds a record.
  bool LoadInputFile();
  // Builds and loads TEMPREJ.KRJ (mode emKivoRejects); true when it holds a
  // record.
  bool LoadRejectFile();
  // The input record of every line of the reject list, marked '2' in
  // column 44, into TEMPREJ.KRJ; the number of records written, 0 on
  // failure. Keeps a restored work file (result 1).
  int BuildRejectWorkFile();
  // The current record's lines of the message file into Messages; true when
  // found. In mode emKivoRejects a blank underlying cause is taken from the
  // "KIVO UC:" trace line.
  bool LoadMessages();
  // Mode emKivoRejects: fills every blank underlying cause from the
  // messages and tells how many were filled.
  void UpdateMaybes();
  // The companion record of the current certificate; always true.
  bool LookUpSuperView();
  // The saves write every record in its current order, CR LF after each,
  // through a temporary file; false (after a message) when the file could
  // not be written, and then nothing else happens.
  // FileName, then its .KRJ, .VIN, .VLN and .RAR are deleted.
  bool SaveInputFile();
  // <name>.GRJ, then its .KRJ, .VIN and .VLN are deleted.
  bool SaveGadroRejectFile();
  // TEMPREJ.KRJ, then MergeRejectWorkFile.
  bool SaveRejectWorkFile();
  // The kind (1-3) of the recovery file of Mode when it exists, else 0.
  int FindRecoveryFile() const;
  // Writes every record to the recovery file of Mode (while WriteRecovery);
  // false when it could not be written. The first failure is said (the
  // file and the reason); the next ones only once a write has succeeded
  // again, so that a full disk does not ask at every record.
  bool WriteRecoveryFile();
  // Moves the recovery file of Mode to its closed name, in place of an
  // earlier closed copy; nothing when the editor was refused its files.
  // When it cannot, says which file and why, and the files stay as they
  // were.
  void RotateRecoveryFiles();
  // Puts the recovery file of kind in place of the file it copies. False,
  // after a message that names the file and why, when it cannot: then
  // every file stays as it was, the recovery file too.
  bool RestoreRecoveryFile(int kind);
  // Kinds 1 and 2: the edited file set aside as setAside, the recovery file
  // in its place.
  bool RestoreFileFromRecovery(const std::string& setAside, const std::string& recovery);
  // Mode emKivoRejects: a TEMPREJ.SWC written for another reject list is
  // renamed after that list (<list>.SWC, or TEMPREJ.SW1 when its list is
  // unknown) and the coder told; one set aside so for FileName earlier is
  // put back as TEMPREJ.SWC to be offered.
  void SortRejectRecoveryCopies();
  // The edited rejects of TEMPREJ.KRJ into the .KIN (the old one kept as
  // KIVOIN.BAK) and a new .KRJ listing them; false (nothing changed) when
  // a file could not be read or written.
  bool MergeRejectWorkFile();
  // Whether the record's certificate (columns 7-12) is one of oldRejects,
  // the certificates (columns 4-9) of the previous reject list.
  static bool CertInOldRejectFile(std::string_view record, const std::set<std::string, std::less<>>& oldRejects);
  // The companion rejects (.GRJ) into the .KIN; the answer (mrNo or
  // mrCancel) of a question that stopped it, mrCancel after a failure
  // (nothing changed), 1 when merged.
  int MergeGadroRejectFile();

  // The path of FileName with its extension replaced by extension (".SKI").
  std::string NamePath(const std::string& extension) const;
  // The path of a TEMPREJ file.
  std::string WorkPath(const std::string& name) const;

  // ---- members the editor's form and files read and write
  std::string CurrentLine;  // copy of the current line, refreshed by GetRecord
  int RecoveryKind = 0;
  bool CanAdd = false;
  bool DuplicateCert = false;
  bool NewRecord = false;
  bool Opened = false;
  int QCInterval = 1;
  bool HasMessages = false;
  bool SuperViewOpen = false;
  bool WriteRecovery = true;
  bool SuperFileInUse = false;
  // Why a companion table that exists could not be opened (the file and
  // the reason); empty when it opened, is held elsewhere or is missing.
  std::string SuperViewProblem;
  bool RecordValid = true;
  bool MaybesRequested = false;
  bool TwoVersions = false;
  std::unique_ptr<CompanionLookup> SuperView;
  CodeGrid Cells;
  std::string FileName;
  std::vector<std::string> Messages;
  TEditMode Mode;

 private:
  const std::string& Current() const;
  char CharAt(engine::Field field) const;
  // Writes ch into the one-column field; a NUL changes nothing.
  void SetChar(engine::Field field, char ch);
  // Blank-fills the field and writes text from its first column.
  void SetText(engine::Field field, std::string_view text);
  // Replaces the current line by line; in the sorted state the line moves to
  // its place in key order and stays current.
  void StoreCurrent(std::string line);
  // Puts the lines in key order (sorted state); the current record stays
  // current.
  void Sort();
  // Adds line: at its place in key order when sorted, else at the end; it
  // becomes current.
  void AddLine(std::string line);

  // Whether the editor was opened on a file whose lock (or, for a reject
  // list, the TEMPREJ files' lock) another process holds.
  bool LockRefused() const;
  // The run's files (the environment's or the shared ones).
  engine::RunFiles& Run() const;
  // The recovery file of kind 1-3.
  std::string RecoveryPath(int kind) const;
  // The file name of the reject list that TEMPREJ.SWC was written for, as
  // its origin file tells; empty when unknown.
  std::string RejectRecoveryOrigin() const;
  // Whether TEMPREJ.SWC was written for FileName.
  bool RejectRecoveryCopyIsOurs() const;
  // Whether TEMPREJ.SWC is there and was written for another reject list.
  bool AnotherListsRecoveryCopy() const;
  // Writes TEMPREJ.SWN, naming FileName as the list TEMPREJ.SWC belongs to.
  bool WriteRejectRecoveryOrigin() const;
  // TEMPREJ.SWC, written for another list, renamed after that list (the
  // first free name from <list>.SWC, or from TEMPREJ.SW1 when its list is
  // unknown), and the coder told; when it cannot be, why.
  void KeepAnotherListsRecoveryCopy();
  // Writes every record to path (as a temporary of commit, when one is
  // given); false, with errno as the failed step left it, for the caller's
  // message.
  bool WriteRecords(const std::string& path, sys::FileCommit* commit = nullptr);
  // Saves the records to path and deletes the family's files of the
  // extensions dropped, as one commit; false after the failure message.
  bool SaveDroppingRunFiles(const std::string& path, std::initializer_list<const char*> dropped);

  std::vector<std::string> records_;
  bool sorted_ = true;
  bool recoveryFailureShown_ = false;
  int index_ = 0;
  EditorEnvironment environment_;
  // The search of the message file; it reports a file it cannot open once.
  std::unique_ptr<engine::DecisionTables> messageSearch_;
  // The family's lock, held by an editor opened on a file from its opening
  // to its end.
  std::optional<sys::FamilyLock> familyLock_;
  // Mode emKivoRejects: the lock of the TEMPREJ files of the work folder,
  // held with the family's lock.
  std::optional<sys::FamilyLock> workLock_;
};

}  // namespace kivo::editor
