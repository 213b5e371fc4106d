/*
 * Builds the .KST statistical summary from a run's counters and writes it with CR LF line ends.
 * FormatKivoStatistics assembles both pages through Put and CountLine, and FormatPercent gives
 * every percentage. As it goes, it folds reprocessed records into TotalRecords and NoUcCodedCount
 * into AgreeCount, so formatting the same stats twice adds those twice. WriteKivoStatistics dates
 * the text and converts its line ends. It then either replaces the file whole or writes it through
 * the commit's staging, unstaging it on failure.
 */
#include "engine/SelectionReport.h"

#include "platform/sys/FileCommit.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/DecisionTables.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
#include "shared/TextUtil.h"

namespace kivo::engine {

namespace {

// a - b, or 0 where the difference would go below zero.
unsigned Difference(unsigned a, unsigned b) { return a > b ? a - b : 0; }

// Appends a formatted piece of the report.
template <typename... Args>
void Put(std::string& out, const char* format, Args... args) {
  // Each piece holds at most 255 characters plus the terminator.
  char piece[256];
  const int n = std::snprintf(piece, sizeof piece, format, args...);
  // snprintf returns the untruncated length, so the append is clamped to what fit; an empty piece
  // or a negative result (format error) appends nothing.
  if (n > 0) out.append(piece, static_cast<std::size_t>(n) < sizeof piece ? static_cast<std::size_t>(n) : sizeof piece - 1);
}

// A line of page 1 with a count and its percentage: label, count, percent.
void CountLine(std::string& out, const char* label, unsigned count, unsigned base, const char* end) {
  // The caller pads the label to 38 characters; then come the count in 6 columns, 15 blanks and
  // the percentage of base. For example, count 25 of base 200 gives " 12.50%".
  Put(out, "%s%6u               %s%%%s", label, count, FormatPercent(count, base).c_str(), end);
}

// The action names of the modification table in the order of page 2's
// rows; 0 stands for the TRIV row.
constexpr int kTableRowOrder[] = {1, 2, 3, 4, 12, 0, 5, 6, 7, 8, 9, 10, 11};

// Inserts CR before every LF without checking for an existing CR, and leaves the form feed as it
// is; the reserve allows one extra byte per 40 characters for the added CRs.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 40);
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

}  // namespace

std::string FormatPercent(unsigned count, unsigned base) {
  // A zero base prints 0.00 instead of dividing by zero. The quotient is computed in double and
  // narrowed to float, so rounding follows single precision: 1 of 3 gives 33.333332, printed "
  // 33.33".
  const float percent = base == 0 ? 0.0f : static_cast<float>(static_cast<double>(count) / base * 100.0);
  char text[32];
  std::snprintf(text, sizeof text, "%6.2f", static_cast<double>(percent));
  return text;
}

std::string FormatKivoStatistics(const RunFileNames& names, SelectionRunStatistics& s,
                                 const std::string& reportOrganisation, const std::string& date) {
  std::string out;
  out += "                       STATISTICAL SUMMARY FOR KIVO CYCLE\n\n";
  Put(out, "KIVO RAN ON.....: %s\n", date.c_str());
  Put(out, "INPUT FILE NAME.: %s\n", names.InputName.c_str());
  Put(out, "OUTPUT FILE NAME: %s\n", names.OutputName.c_str());
  Put(out, "REJECT FILE NAME: %s\n", names.RejectName.c_str());
  out += std::string(39, ' ') + "NUMBER\n";
  out += "                                     OF RECORDS           PERCENT\n\n";

  // The record accounting of page 1 is printed only when first-pass records were counted.
  // TotalRecords is then rewritten to include the reprocessed records, and the reprocessing
  // section uses it as its base.
  if (s.TotalRecords != 0) {
    const unsigned total = s.TotalRecords + s.ReprocessedRecords;
    s.TotalRecords = total;
    const unsigned withoutProcessing = s.RejectedInvalidData + s.Reject9Count + s.Reject5Count;
    // Difference clamps at zero, so counters whose rejects exceed the total print 0 instead of
    // wrapping around.
    const unsigned processed = Difference(total, withoutProcessing);
    Put(out, "TOTAL RECORDS                         %6u               100.00%%\n\n", total);
    CountLine(out, "RECORDS REJECTED W/O PROCESSING       ", withoutProcessing, total, "\n");
    CountLine(out, "  INVALID M/C DATA OR FORMAT          ", s.RejectedInvalidData, total, "\n");
    CountLine(out, "  REJECT 5                            ", s.Reject5Count, total, "\n");
    CountLine(out, "  REJECT 9                            ", s.Reject9Count, total, "\n\n");
    CountLine(out, "RECORDS PROCESSED BY KIVO             ", processed, total, "");

    // With nothing processed, the breakdown of rejects during processing and of problem-free
    // records is left out.
    if (processed != 0) {
      const unsigned duringProcessing = s.MaybeRejects + s.NoCausalEntryRejects +
                                        s.CircularLinkageRejects + s.InvalidUcRejects +
                                        s.DisagreeRejects;
      const unsigned freeOfProblems = Difference(processed, duringProcessing);
      out += "\nRECORDS REJECTED DURING\n";
      CountLine(out, "  PROCESSING                          ", duringProcessing, processed, "\n");
      out += "  AMBIVALENT DECISION\n";
      CountLine(out, "    TABLE ENTRY                       ", s.MaybeRejects, processed, "\n");
      CountLine(out, "    NO CR TABLE ADDRESS               ", s.NoCausalEntryRejects, processed, "\n");
      CountLine(out, "    CIRCULAR LINKAGE LOOP             ", s.CircularLinkageRejects, processed, "\n");
      CountLine(out, "    INVALID UNDERLYING CAUSE          ", s.InvalidUcRejects, processed, "\n");
      out += "    KIVO-MANUAL UNDERLYING\n";
      CountLine(out, "      CAUSE DISAGREE                  ", s.DisagreeRejects, processed, "\n\n");
      out += "RECORDS FREE OF DATA AND\n";
      // Unlike the rejects above it, this share is taken of all records, not of the processed
      // ones.
      CountLine(out, "  SYSTEM PROBLEMS                     ", freeOfProblems, total, "\n");
      if (freeOfProblems != 0) {
        out += "    KIVO-MANUAL UNDERLYING\n";
        CountLine(out, "      CAUSE AGREE                     ", s.AgreeCount, freeOfProblems, "\n");
        // More records without a manual cause than free of problems prints
        // as all of them.
        const unsigned noUcShown = s.NoUcCodedCount > freeOfProblems ? freeOfProblems : s.NoUcCodedCount;
        // The raw count is printed, but its percentage is taken of the capped value, so it never
        // exceeds 100.00.
        Put(out, "    NO UC CODED                       %6u               %s%%\n", s.NoUcCodedCount,
            FormatPercent(noUcShown, freeOfProblems).c_str());
      }
    }
  }

  if (s.ReprocessedRecords != 0) {
    // When only reprocessed records were counted, they become the total, and their share prints as
    // 100.00.
    if (s.TotalRecords == 0) s.TotalRecords = s.ReprocessedRecords;
    const unsigned accepted = Difference(s.ReprocessedRecords, s.ReprocessedRejected);
    Put(out, "\nTOTAL REPROCESSED RECORDS             %6u               %s%%\n", s.ReprocessedRecords,
        FormatPercent(s.ReprocessedRecords, s.TotalRecords).c_str());
    CountLine(out, "INVALID M/C DATA, MANUAL UC OR FORMAT ", s.ReprocessedRejected, s.ReprocessedRecords, "\n");
    CountLine(out, "REPROCESSED RECORDS ACCEPTED          ", accepted, s.ReprocessedRecords, "\n\n");
  }

  Put(out, "\nTOTAL RECORDS WITH RARE CAUSES        %6u\n", s.RareCauseRecordCount);
  // After this, AgreeCount holds the records written to .VIN (agreeing plus no UC coded), and the
  // sum stays in stats.
  s.AgreeCount += s.NoUcCodedCount;
  Put(out, "\nTOTAL RECORDS IN .VIN FILE            %6u\n", s.AgreeCount);
  Put(out, "TOTAL RECORDS IN .KRJ FILE            %6u\n", s.ArjRecordCount);

  // The form feed starts page 2, which repeats the date under the organisation's name.
  out += "\f";
  out += std::string(22, ' ') + reportOrganisation + "\n";
  out += "                           UNDERLYING CAUSE COMPARISON\n";
  Put(out, "\n                                   %s\n\n", date.c_str());
  out += "                                                                PERCENT\n";
  out += "           TOTAL       POSITIVE      NEGATIVE     AMBIVALENT   AMBIVALENT\n";
  out += "TABLE    ENCOUNTERS  RELATIONSHIP  RELATIONSHIP  RELATIONSHIP   OF TOTAL\n\n";

  // The CR row totals the three relationship counts, and its ambivalent percentage is taken of
  // that total.
  const unsigned causalTotal = s.CausalNegative + s.CausalPositive + s.CausalAmbivalent;
  Put(out, "CR        %9u     %9u   %9u     %9u     %s%%\n\n", causalTotal, s.CausalPositive,
      s.CausalNegative, s.CausalAmbivalent, FormatPercent(s.CausalAmbivalent, causalTotal).c_str());

  for (int kind : kTableRowOrder) {
    // The TRIV row has no decision counts: its encounters fill both the total and the positive
    // columns.
    if (kind == 0) {
      Put(out, "TRIV      %9u     %9u        ----          ----       ----\n\n", s.TrivEncounters,
          s.TrivEncounters);
      continue;
    }
    // Column 0 counts the non-ambivalent decisions, printed as positive; the row's name comes from
    // kTabbActionNames, left-aligned in 10 characters.
    const unsigned positive = s.DecisionCounts[kind][0];
    const unsigned ambivalent = s.DecisionCounts[kind][1];
    const unsigned total = positive + ambivalent;
    Put(out, "%-10s%9u     %9u        ----     %9u     %s%%\n\n", kTabbActionNames[kind], total, positive,
        ambivalent, FormatPercent(ambivalent, total).c_str());
  }
  // The last row ends without the blank line that follows the others.
  Put(out, "CONVRSION %9u     %9u        ----          ----        ----\n", s.ConversionCount,
      s.ConversionCount);
  return out;
}

bool WriteKivoStatistics(const RunFileNames& names, SelectionRunStatistics& stats,
                         const std::string& reportOrganisation, sys::FileCommit* commit) {
  std::tm now{};
  FillLocalTime(now);
  const std::string date = FormatDateText(now, 2);
  const std::string text = WithCrLf(FormatKivoStatistics(names, stats, reportOrganisation, date));

  const std::string path = names.Directory + names.StatsName;
  // Without a commit, the whole file is replaced by the new text.
  if (commit == nullptr) return sys::ReplaceFileContents(path, text);
  std::FILE* file = commit->CreateStagedStream(path, true);
  if (file == nullptr) return false;
  const bool written = sys::WriteAll(file, text);
  // The stream is closed even after a failed write, so it is always released; the report counts as
  // written only when both the write and the close succeed.
  const bool closed = sys::CloseChecked(file);
  if (written && closed) return true;
  // errno is saved around Unstage, which may change it, so the caller sees the cause of the failed
  // write or close; unstaging drops the staged file, so nothing of the report is left.
  const int error = errno;
  commit->Unstage(path);
  errno = error;
  return false;
}

}  // namespace kivo::engine
