#include "app/core/SequenceCheck.h"

#include <cstdio>
#include <string_view>

#include "engine/RecordUtilities.h"
#include "platform/sys/FileNames.h"

namespace kivo::app {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kPriorRecords = "  PRIOR RECORDS";
constexpr const char* kMissingRecords = "  MISSING RECORDS";
constexpr const char* kReceived = "  RECEIVED";
constexpr const char* kFutureRecords = "  FUTURE RECORDS";

std::string Number(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06u", value);
  return text;
}

// A count that duplicates can drive below zero is printed with its sign.
std::string SignedNumber(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%06lld", value);
  return text;
}

bool IsDecimalNumber(std::string_view text) {
  if (text.empty()) return false;
  for (const char ch : text)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// The report's lines, each followed by CR LF.
class ReportText {
 public:
  void Line(std::string_view text = {}) {
    text_ += text;
    text_ += kCrLf;
  }
  // Two blanks, the first number, " - " and the second number (nine blanks
  // when both print the same), then the label.
  void Range(unsigned first, unsigned last, const char* label) {
    const std::string from = Number(first);
    const std::string to = Number(last);
    text_ += "  " + from + (from == to ? std::string(9, ' ') : " - " + to) + label + kCrLf;
  }
  void Duplicate(unsigned number) { Line("  " + Number(number) + "  DUPLICATE RECORD"); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

TSequenceCheck::TSequenceCheck(TDataWrapper& source) : source_(source) {}

bool TSequenceCheck::Execute() {
  if (!source_.Open()) return false;
  if (BeginNumber == 0) {
    source_.First();
    BeginNumber = source_.ReadCertNumber();
  }
  if (EndNumber == 0) {
    source_.Next();
    EndNumber = source_.ReadCertNumber();
  }
  source_.First();

  TSeqCheckAnswers answers;
  answers.BeginNumber = BeginNumber;
  answers.EndNumber = EndNumber;
  if (!Dialog || !Dialog(answers)) return false;
  BeginNumber = answers.BeginNumber;
  EndNumber = answers.EndNumber;

  // The box closes when this goes, also when the report fails.
  const std::shared_ptr<void> wait =
      PleaseWait ? PleaseWait("Performing Sequence Check...", "Performing Sequence Check.\nPlease Wait...") : nullptr;
  return WriteReport(source_.FileName(), BeginNumber, EndNumber, answers.Option);
}

bool TSequenceCheck::WriteReport(const std::string& fileName, unsigned begin, unsigned end,
                                 TSeqReportOption option) {
  const unsigned B = begin;
  const unsigned E = end;
  const bool standard = option == roStandard;
  const bool series = option == roSeries;
  const bool actual = option == roActual;

  ReportText out;
  out.Line();
  out.Line(standard ? "SEQUENCE CHECK 'STANDARD' REPORT"
                    : series ? "SEQUENCE CHECK 'SERIES' REPORT" : "SEQUENCE CHECK 'ACTUAL' REPORT");
  out.Line("  for Shipment: " + fileName);
  out.Line();
  out.Line("Beginning Requested Number  : " + Number(B));
  out.Line("Ending Requested Number     : " + Number(E));
  if (!series) {
    out.Line("Total Records Expected      : " + Number(E - B + 1));
    out.Line();
  }

  // P previous number, C current number, G gap, R start of the current run,
  // F first certificate for the totals, S position (0 no record inside the
  // range yet, 1 inside, 2 beyond).
  unsigned P = 0, C = 0, G = 0, R = 0, F = 0;
  int S = 0;
  unsigned examined = 0, prior = 0, future = 0, found = 0, duplicates = 0, runLength = 0;
  long long missingTotal = 0;
  // Whether a record was handled since the runs (re)started: at the start,
  // and in the Series report at the start of every series. A record numbered
  // 000000 (the header) counts like any other.
  bool started = false;

  auto checkedNumber = [this]() {
    const std::string& text = source_.GetCertText();
    if (!IsDecimalNumber(text)) throw CertificateNumberError("'" + text + "' is not a valid integer value");
    return source_.CertNumber();
  };

  bool more = source_.First();
  if (!more && !source_.IsOpen()) return false;
  while (more) {
    unsigned number = checkedNumber();
    const char seriesChar = source_.GetCertText()[0];
    const unsigned seriesFirst = number;
    unsigned seriesLast = number;
    long long seriesCount = 0;
    if (series) {
      char head[80];
      std::snprintf(head, sizeof head, "Beginning Certificate Number    : %s  --------%01u--------",
                    Number(seriesFirst).c_str(), static_cast<unsigned>(seriesChar - '0'));
      out.Line();
      out.Line(head);
      started = false;
    }
    bool firstInSeries = true;
    unsigned previousInSeries = 0;
    for (;;) {
      ++seriesCount;
      if (series) {
        P = firstInSeries ? number : previousInSeries;
        if (firstInSeries) S = 1;
      } else {
        P = C;
      }
      C = number;
      ++examined;
      G = C - P;
      const bool firstOfRun = !started;
      if (firstOfRun) {
        started = true;
        R = C;
        G = 1;
      }
      if (F == 0) F = C;

      if (C < B) {
        ++prior;
        if (G > 1) {
          out.Range(R, P, kPriorRecords);
          R = C;
        } else if (G == 0) {
          out.Duplicate(C);
          ++duplicates;
        }
      } else if (C > E) {
        ++future;
        if (G == 0) {
          out.Duplicate(C);
          ++duplicates;
        } else if (S == 0) {
          // Records before the range and none inside it: the run before the
          // range is listed too.
          if (!firstOfRun) out.Range(R, P, kPriorRecords);
          out.Range(B, E, kMissingRecords);
          R = C;
        } else if (S == 1) {
          // Leaving the range ends the run received in it.
          if (actual) {
            out.Range(P - runLength, P, kReceived);
            runLength = 0;
          }
          if (G > 1 && P != E) out.Range(P + 1, E, kMissingRecords);
          R = C;
        }
        S = 2;
      } else {
        ++found;
        if (S == 0) {
          if (firstOfRun) {
            if (B < C) out.Range(B, C - 1, kMissingRecords);
          } else {
            out.Range(R, P, kPriorRecords);
            if (G > 1 && B < C) out.Range(B, C - 1, kMissingRecords);
          }
          R = C;
        } else if (S == 1) {
          if (actual) {
            if (G > 1) {
              out.Range(P - runLength, P, kReceived);
              runLength = 0;
            } else if (G == 1) {
              ++runLength;
            }
          } else {
            if (G == 0) {
              out.Duplicate(C);
              ++duplicates;
            } else if (G > 1) {
              out.Range(P + 1, C - 1, kMissingRecords);
            }
            R = C;
          }
        }
        S = 1;
      }

      previousInSeries = C;
      seriesLast = C;
      firstInSeries = false;
      more = source_.NextToEnd();
      if (!more || source_.GetCertText().empty() || source_.GetCertText()[0] != seriesChar) break;
      number = checkedNumber();
    }
    if (series) {
      const long long missing = static_cast<long long>(seriesLast) - seriesFirst + 1 - seriesCount;
      out.Line("Ending Certificate Number       : " + Number(seriesLast));
      out.Line("Matched Records Found in Series : " + SignedNumber(seriesCount));
      out.Line("Missing Records in Series       : " + SignedNumber(missing));
      missingTotal += missing;
    }
  }

  // The run received up to the last record, when that lies in the range.
  if (actual && S == 1) out.Range(C - runLength, C, kReceived);

  const unsigned L = C;
  if (L < E) {
    if (S == 1) {
      out.Range(L + 1, E, kMissingRecords);
    } else if (S == 0) {
      if (examined > 0) out.Range(R, L, kPriorRecords);
      out.Range(B, E, kMissingRecords);
    }
  } else if (L > E) {
    out.Line();
    out.Range(R, L, kFutureRecords);
  }

  if (standard) {
    out.Line();
    out.Line("Total Records Found         : " + Number(found));
    out.Line();
    out.Line("Beginning Certificate Number: " + Number(F));
    out.Line("Ending Certificate Number   : " + Number(L));
  }
  out.Line();
  out.Line("Total Records in File       : " + Number(examined));
  if (standard) {
    out.Line("Total Missing Records       : " +
             SignedNumber(static_cast<long long>(E) - B + 1 - static_cast<long long>(found)));
    out.Line("Total Prior Records         : " + Number(prior));
    out.Line("Total Future Records        : " + Number(future));
    out.Line("Total Duplicate Records     : " + Number(duplicates));
  } else if (series) {
    out.Line("Total Missing Records       : " + SignedNumber(missingTotal));
  }

  return sys::ReplaceFileContents(engine::ReplaceExtension(fileName, ".SSQ"), out.text());
}

}  // namespace kivo::app
