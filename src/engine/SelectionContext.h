#pragma once
// The state of one record's selection, shared by the rule steps, the trace
// writer and the reject recorder, with the run-level objects they use.
#include <string>

#include "engine/CertificateGrid.h"
#include "engine/DecisionTables.h"
#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "engine/RunStatistics.h"

namespace kivo::engine {

// The reason number that means "nothing pending".
inline constexpr int kNoPendingReject = -1;

class SelectionContext {
 public:
  SelectionContext(RunFiles& files, DecisionTables& tables, SelectionRunStatistics& stats)
      : files(files), tables(tables), stats(stats) {}

  // Takes a new record: resets every per-record field, builds the record's
  // selection record, reject line and message "01", and sets the trace
  // state (certificate, sequence "01").
  void BeginRecord(const CertificateRecord& record, std::string_view editionStamp);

  // ---- run-level collaborators ----
  RunFiles& files;
  DecisionTables& tables;
  SelectionRunStatistics& stats;

  // ---- the record's buffers ----
  CertificateRecord certificate;
  SelectionRecord selection;
  MessageRecord message;  // the one buffer all of the record's messages go through
  RejectLine rejectLine;

  // ---- trace state ----
  std::string TraceCertificate;  // 6 characters
  int TraceSequence = 1;         // sequence of the last message written
  std::string TraceText;         // the pending trace text
  bool RejectLineWritten = false;

  // ---- selection state ----
  int TucLine = -1;
  int TucPosition = -1;
  int PendingRejectReason = kNoPendingReject;
  std::string RejectCodeText;
  bool InconDursPending = false;
  int InitialTucLine = -1;
  bool LinkageReselecting = false;
  CellPos SurgeryCell;
  CellPos TetanusCell;
  bool AmbivalentDecisionUsed = false;
  bool RareCauseFlag = false;

  CertificateGrid grid;

  // The TUC: the selection record's selected cause (5 characters).
  std::string Tuc() const { return std::string(selection.Get(sel::SelectedUc)); }
  void SetTuc(std::string_view code) { selection.Set(sel::SelectedUc, code); }
};

}  // namespace kivo::engine
