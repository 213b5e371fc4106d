#include "engine/SelectionContext.h"

namespace kivo::engine {

void SelectionContext::BeginRecord(const CertificateRecord& record, std::string_view editionStamp) {
  certificate = record;
  // Built in place: a record built apart would be copied over.
  BuildSelectionRecord(record, editionStamp, selection);
  BuildRejectLine(record, rejectLine);
  BuildMessageHeader(record, message);

  TraceCertificate = std::string(record.Get(cert::CertificateNumber));
  TraceSequence = 1;  // message "01" holds the record's codes
  TraceText.clear();
  RejectLineWritten = false;

  TucLine = -1;
  TucPosition = -1;
  PendingRejectReason = kNoPendingReject;
  RejectCodeText.clear();
  InconDursPending = false;
  InitialTucLine = -1;
  LinkageReselecting = false;
  SurgeryCell = CellPos{};
  TetanusCell = CellPos{};
  AmbivalentDecisionUsed = false;
  RareCauseFlag = false;

  grid.Clear();
}

}  // namespace kivo::engine
