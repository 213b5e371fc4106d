#pragma once
// The certificate sequence check: which certificate numbers of a range are
// missing from a record file, which lie before or after the range, which
// occur twice, and (in the Actual report) which runs were received. The
// report is written next to the record file with the extension ".SSQ".
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/core/DataWrapper.h"

namespace kivo::app {

// The kinds of report, in the order of the dialog's radio group.
enum TSeqReportOption : int { roStandard = 0, roSeries = 1, roActual = 2 };

// What the sequence-check dialog is shown with and what it answers.
struct TSeqCheckAnswers {
  unsigned BeginNumber = 0;
  unsigned EndNumber = 0;
  TSeqReportOption Option = roSeries;
};

// Shows the sequence-check dialog with the proposed numbers of answers;
// true on OK with the answers filled in, false on Cancel.
using TSeqCheckDialogHook = std::function<bool(TSeqCheckAnswers& answers)>;
// Shows the please-wait box with caption and text; the box closes when the
// returned object goes.
using TPleaseWaitHook = std::function<std::shared_ptr<void>(const std::string& caption, const std::string& text)>;

// A record whose certificate text is not a decimal number ends the report;
// what() is the text for the error box.
class CertificateNumberError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSequenceCheck {
 public:
  // source is the record file's reader; it is not owned.
  explicit TSequenceCheck(TDataWrapper& source);

  // The range proposed to the dialog (0: taken from the file) and, after
  // OK, the range checked.
  unsigned BeginNumber = 0;
  unsigned EndNumber = 0;

  // Installed by the caller; without a dialog the check counts as
  // cancelled, without a please-wait box none is shown.
  TSeqCheckDialogHook Dialog;
  TPleaseWaitHook PleaseWait;

  // Opens the records, asks for the range and the kind of report and writes
  // the report. False when the records cannot be opened, the dialog was
  // cancelled or the report could not be written. Throws
  // CertificateNumberError (the please-wait box is closed).
  bool Execute();

  // Writes the report on the records into fileName with the extension
  // ".SSQ"; fileName is also named in the report's head. The report replaces
  // an earlier one only when it was written whole: false when the file
  // cannot be written, and CertificateNumberError for a record whose
  // certificate text is not a decimal number (the earlier report stays).
  bool WriteReport(const std::string& fileName, unsigned begin, unsigned end, TSeqReportOption option);

 private:
  TDataWrapper& source_;
};

}  // namespace kivo::app
