#include "app/core/SequenceCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/RecordUtilities.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
#include "shared/UserInterface.h"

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

// Ranges of certificate numbers, first and last included.
using NumberRanges = std::vector<std::pair<unsigned, unsigned>>;

// How many distinct numbers the ranges hold: a number that two ranges list
// (two runs of a merged file) counts once.
unsigned DistinctNumbers(NumberRanges ranges) {
  std::sort(ranges.begin(), ranges.end());
  unsigned long long count = 0;
  unsigned long long next = 0;  // the lowest number not counted yet
  for (const auto& [first, last] : ranges) {
    const unsigned long long from = std::max<unsigned long long>(first, next);
    if (from > last) continue;
    count += last - from + 1;
    next = static_cast<unsigned long long>(last) + 1;
  }
  return static_cast<unsigned>(count);
}

// How many numbers of begin..end none of held is: each number once, in
// whatever order the records held them, and none outside the range.
unsigned NumbersNotHeld(std::vector<unsigned> held, unsigned begin, unsigned end) {
  if (end < begin) return 0;
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  const auto inRange = std::count_if(held.begin(), held.end(),
                                     [&](unsigned number) { return number >= begin && number <= end; });
  const unsigned long long size = static_cast<unsigned long long>(end) - begin + 1;
  return static_cast<unsigned>(size - static_cast<unsigned long long>(inRange));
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
  // Whether a record was handled since the runs (re)started: at the start,
  // and in the Series report at the start of every series. A record numbered
  // 000000 (the header) counts like any other.
  bool started = false;
  bool seen = false;  // F holds the first record's number
  // The numbers listed as missing in the current series: the series' own
  // count is what its lines list.
  NumberRanges missingInSeries;
  auto missing = [&](unsigned first, unsigned last) {
    out.Range(first, last, kMissingRecords);
    missingInSeries.emplace_back(first, last);
  };
  // The records' numbers inside the range: the missing totals count the
  // numbers of the range that none of them is.
  std::vector<unsigned> heldInRange;
  // Ends the runs at the record numbered L: the run received in the range
  // (Actual report), the end of the range missing after it, or the records
  // before or beyond the range. Done after the last record, and where a
  // number lower than the one before starts the runs afresh (a file of
  // several states or years after a merge).
  auto closeRuns = [&](unsigned L) {
    if (actual && S == 1) {
      out.Range(L - runLength, L, kReceived);
      runLength = 0;
    }
    if (L < E) {
      if (S == 1) {
        missing(L + 1, E);
      } else if (S == 0) {
        if (examined > 0) out.Range(R, L, kPriorRecords);
        missing(B, E);
      }
    } else if (L > E) {
      out.Line();
      out.Range(R, L, kFutureRecords);
    }
  };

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
    unsigned seriesCount = 0;
    missingInSeries.clear();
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
      if (started && C < P) {
        // A lower number than the one before: the runs so far end at P and
        // this record begins new ones, as the first record did.
        closeRuns(P);
        S = series ? 1 : 0;
        started = false;
      }
      const bool firstOfRun = !started;
      if (firstOfRun) {
        started = true;
        R = C;
        G = 1;
      }
      if (!seen) {
        seen = true;
        F = C;
      }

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
          missing(B, E);
          R = C;
        } else if (S == 1) {
          // Leaving the range ends the run received in it.
          if (actual) {
            out.Range(P - runLength, P, kReceived);
            runLength = 0;
          }
          if (G > 1 && P != E) missing(P + 1, E);
          R = C;
        }
        S = 2;
      } else {
        ++found;
        heldInRange.push_back(C);
        if (S == 0) {
          if (firstOfRun) {
            if (B < C) missing(B, C - 1);
          } else {
            out.Range(R, P, kPriorRecords);
            if (G > 1 && B < C) missing(B, C - 1);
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
              missing(P + 1, C - 1);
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
      out.Line("Ending Certificate Number       : " + Number(seriesLast));
      out.Line("Matched Records Found in Series : " + Number(seriesCount));
      out.Line("Missing Records in Series       : " + Number(DistinctNumbers(missingInSeries)));
    }
  }

  const unsigned L = C;
  closeRuns(L);
  const unsigned missingTotal = NumbersNotHeld(std::move(heldInRange), B, E);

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
    out.Line("Total Missing Records       : " + Number(missingTotal));
    out.Line("Total Prior Records         : " + Number(prior));
    out.Line("Total Future Records        : " + Number(future));
    out.Line("Total Duplicate Records     : " + Number(duplicates));
  } else if (series) {
    out.Line("Total Missing Records       : " + Number(missingTotal));
  }

  // A report that cannot be written is named, with the reason.
  const std::string report = engine::ReplaceExtension(fileName, ".SSQ");
  if (sys::ReplaceFileContents(report, out.text())) return true;
  ShowWriteError(report, errno);
  return false;
}

}  // namespace kivo::app
