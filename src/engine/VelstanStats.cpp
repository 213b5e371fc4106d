/*
 * Keeps the counters of one axis-translation run and writes them as a report with CR LF line ends.
 * WriteHeader takes a stream made by the caller and writes the head, the run adds to the public
 * counters (CountAction among them), and WriteSummary writes the counter lines and closes the
 * stream. The first failed write or close is kept as an errno value, so the run can write every
 * line without checking each one and learn at the end whether the report is whole. One object per
 * run is reached through VlnStats and replaced by NewVlnStats.
 */
#include "engine/VelstanStats.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "engine/RecordLayouts.h"
#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"

namespace kivo::engine {

namespace {

// The holder is a function-local static, built on first call whatever the order of static
// initialisation; it stays null until NewVlnStats fills it.
std::unique_ptr<TVLNstats>& CurrentStats() {
  static std::unique_ptr<TVLNstats> stats;
  return stats;
}

// A counter line formatted by format, which holds one %6i.
std::string CounterLine(const char* format, int value) {
  char buffer[160];
  // snprintf cuts a longer line at 159 characters and always ends the buffer with a terminator.
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

// Cuts at the dot FindExtension finds, or keeps the whole path when it finds none, then appends:
// RUN.KIN with .VST gives RUN.VST, and RUN gives RUN.VST.
std::string PathWithExtension(const std::string& path, std::string_view extension) {
  const std::size_t dot = FindExtension(path);
  std::string result = dot == std::string::npos ? path : path.substr(0, dot);
  result += extension;
  return result;
}

bool TVLNstats::Reset() {
  // Only the counters are cleared; the report, its path and its noted error stay as they are.
  RecordsRead = RecordsTranslated = RecordsWithConversions = RecordsWithArtificialCodes = 0;
  ArtificialCodeCount = RecordsWithDuplicatesDeleted = RecordsWithNoAction = 0;
  for (int t = 0; t < 3; ++t) NonAmbivalentLinkages[t] = MaybeEncountered[t] = AmbivalentLinkagesUsed[t] = 0;
  return true;
}

bool TVLNstats::OpenReport(const std::string& inputPath, std::FILE* report) {
  // A report already open is closed first, and the error is reset after that close, so a failure
  // of the earlier report is not charged to this one.
  CloseReport();
  writeError_ = 0;
  // Failures name the report's real name: what is written is a temporary
  // of a commit, which takes that name only when the report is whole.
  reportPath_ = PathWithExtension(inputPath, ".VST");
  ReportFile.reset(report);
  if (!ReportFile) NoteFailure();
  return ReportFile != nullptr;
}

void TVLNstats::NoteFailure() {
  // Only the first failure is kept; an errno of 0 at that point is recorded as EIO, so a failure
  // never reads as success.
  if (writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
}

void TVLNstats::WriteLine(std::string_view text) {
  if (!ReportFile) return;
  LineBuffer.clear();
  for (char ch : text) {
    // A CR goes before each LF: "A\nB" is written as A CR LF B CR LF.
    if (ch == '\n') LineBuffer += '\r';
    LineBuffer += ch;
  }
  LineBuffer += "\r\n";
  if (!sys::WriteAll(ReportFile.get(), LineBuffer)) NoteFailure();
}

void TVLNstats::CloseReport() {
  // release hands the stream to CloseChecked so the handle does not close it a second time; the
  // handle is null afterwards, so a second CloseReport does nothing.
  if (ReportFile && !sys::CloseChecked(ReportFile.release())) NoteFailure();
}

bool TVLNstats::WriteHeader(const std::string& inputPath, std::FILE* report) {
  if (!OpenReport(inputPath, report)) return false;
  std::tm now{};
  FillLocalTime(now);
  WriteLine(CenterInWidth("STATISTICAL SUMMARY FOR VELSTAN CYCLE", 80));
  WriteLine(" ");
  WriteLine("Vstn ran on.....: " + FormatDateText(now, 2));
  WriteLine("Input file name.: " + inputPath);
  WriteLine("Output file name: " + PathWithExtension(inputPath, ".VLN"));
  // Each of the two line feeds becomes CR LF, giving a blank line, 75 dashes, then another blank
  // line.
  WriteLine("\n" + std::string(75, '-') + "\n");
  return true;
}

bool TVLNstats::WriteSummary() {
  if (ReportFile) {
    WriteLine("        SUMMARY TABLE - AXIS TRANSLATION PROGRAM");
    WriteLine("        ----------------------------------------");
    WriteLine(CounterLine("%6i  TOTAL RECORDS READ\n\r", RecordsRead));
    WriteLine(CounterLine("%6i  TOTAL RECORDS THROUGH AXIS CONVERSION PHASE", RecordsTranslated));
    WriteLine(CounterLine("   %6i  TOTAL RECORDS WITH ONE OR MORE CONVERSIONS", RecordsWithConversions));
    WriteLine(CounterLine("   %6i  TOTAL RECORDS WITH NO LINKAGES, ARTIFICAL CODES CONVERTED",
                          RecordsWithArtificialCodes));
    WriteLine(CounterLine("      %6i  NUMBER OF ARTIFICAL CODES IN ENTITY-AXIS", ArtificialCodeCount));
    WriteLine(CounterLine("   %6i  TOTAL RECORDS WITH NO CONVERSIONS, DUPLICATE CODES DELETED",
                          RecordsWithDuplicatesDeleted));
    WriteLine(CounterLine("   %6i  TOTAL RECORDS WITH NO ACTION REQUIRED", RecordsWithNoAction));
    static const char* const kNonAmbivalent[3] = {"   %6i  NUMBER NON-AMBIVALENT LINKAGES IN TABLE 1",
                                                  "   %6i  NUMBER NON-AMBIVALENT LINKAGES IN TABLE 2",
                                                  "   %6i  NUMBER NON-AMBIVALENT LINKAGES IN TABLE 3"};
    static const char* const kMaybe[3] = {"   %6i  NUMBER MAYBE ENCOUNTERED IN TABLE 1",
                                          "   %6i  NUMBER MAYBE ENCOUNTERED IN TABLE 2",
                                          "   %6i  NUMBER MAYBE ENCOUNTERED IN TABLE 3"};
    static const char* const kUsed[3] = {"   %6i  NUMBER OF AMBIVALENT LINKAGES USED FROM TABLE 1",
                                         "   %6i  NUMBER OF AMBIVALENT LINKAGES USED FROM TABLE 2",
                                         "   %6i  NUMBER OF AMBIVALENT LINKAGES USED FROM TABLE 3"};
    // Index t holds the counter of table t+1.
    for (int t = 0; t < 3; ++t) WriteLine(CounterLine(kNonAmbivalent[t], NonAmbivalentLinkages[t]));
    for (int t = 0; t < 3; ++t) WriteLine(CounterLine(kMaybe[t], MaybeEncountered[t]));
    for (int t = 0; t < 3; ++t) WriteLine(CounterLine(kUsed[t], AmbivalentLinkagesUsed[t]));
  }
  // The close runs even when no report is open, and the result then also reports a failure noted
  // earlier, such as a null stream given to WriteHeader.
  CloseReport();
  return writeError_ == 0;
}

// Statuses 3 and 4 count as conversions, 6 as artificial codes converted, 5 as duplicates deleted,
// and every other status, unknown ones included, as no action.
void TVLNstats::CountAction(char status) {
  switch (status) {
    case '3':
    case '4':
      ++RecordsWithConversions;
      break;
    case '6':
      ++RecordsWithArtificialCodes;
      break;
    case '5':
      ++RecordsWithDuplicatesDeleted;
      break;
    default:
      ++RecordsWithNoAction;
      break;
  }
}

TVLNstats* VlnStats() { return CurrentStats().get(); }

TVLNstats& NewVlnStats() {
  // The assignment destroys the previous run's object, so a pointer taken from VlnStats before
  // this call must not be used afterwards.
  CurrentStats() = std::make_unique<TVLNstats>();
  return *CurrentStats();
}

}  // namespace kivo::engine
