// The report viewer: its window and controls, loading a report as Latin-1,
// a report that cannot be read, help, closing, and printing to PDF files
// read back with pdftotext and pdfinfo (page breaks after 59 lines, at form
// feeds and at the printable bottom; blanks for tabs and bytes above 126;
// the job's title; no printer and a failed job).
#include "shared/gui/ReportViewerDlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <cstdio>
#include <regex>
#include <sstream>

#include "support/ModalSteps.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Returns everything the command writes to standard output; when popen fails the result is empty,
// so PageCount gives -1, PdfTitle an empty string and PagesOf no pages.
std::string Run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

// A PDF printer with half-inch margins on a page of the given size.
std::unique_ptr<QPrinter> PdfPrinter(const std::string& path, const QPageSize& size) {
  // The 36-point margins (half an inch) on every side are relied on by the Letter test, which
  // checks that no word ends below the page height minus 36.
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(path));
  printer->setPageSize(size);
  printer->setPageMargins(QMarginsF(36, 36, 36, 36), QPageLayout::Point);
  return printer;
}

// A page far taller than 59 lines of 12 points need.
QPageSize TallPage() { return QPageSize(QSizeF(612, 1400), QPageSize::Point, QStringLiteral("Tall")); }
// A US Letter page is 612 by 792 points, so with the margins 720 points are printable in height.
QPageSize Letter() { return QPageSize(QPageSize::Letter); }

// Each page's text lines, trailing blanks and empty lines at a page's end
// dropped.
std::vector<std::vector<std::string>> PagesOf(const std::string& pdf) {
  // Layout mode keeps each line's columns, and pdftotext ends each page with a form feed.
  const std::string text = Run("pdftotext -layout '" + pdf + "' -");
  std::vector<std::vector<std::string>> pages;
  std::stringstream all(text);
  std::string pageText;
  // Each form-feed-terminated chunk is one page, so a page with no text still gives an empty
  // entry, as the form feed cases expect.
  while (std::getline(all, pageText, '\f')) {
    std::vector<std::string> lines;
    std::stringstream page(pageText);
    std::string line;
    while (std::getline(page, line)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    pages.push_back(lines);
  }
  return pages;
}

// Reads the "Pages:" line of pdfinfo; -1 when it is absent, for example when no PDF was written.
int PageCount(const std::string& pdf) {
  std::smatch match;
  const std::string info = Run("pdfinfo '" + pdf + "'");
  static const std::regex pages("Pages:\\s+(\\d+)");
  return std::regex_search(info, match, pages) ? std::stoi(match[1]) : -1;
}

// Takes the rest of pdfinfo's "Title:" line; an empty string when there is no such line.
std::string PdfTitle(const std::string& pdf) {
  std::smatch match;
  const std::string info = Run("pdfinfo '" + pdf + "'");
  static const std::regex title("Title:\\s+([^\\n]*)");
  return std::regex_search(info, match, title) ? match[1].str() : std::string();
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  char text[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(text, sizeof text, "Line %03d", i);
    lines.emplace_back(text);
  }
  return lines;
}

// Members are built in declaration order, so the scripted interface is installed by scope before
// the dialog is built, and it is removed after the dialog is destroyed.
struct Viewer {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  TReportViewerDlg dialog;
  // The factory that was in place before; the destructor puts it back so later tests do not print
  // into this fixture's folder.
  ReportPrinterFactory previous;
  // Read by the factory lambda at print time rather than at construction, so a test may set v.page
  // = Letter() after building the fixture and before printing.
  QPageSize page = TallPage();

  Viewer() {
    // Every print from this fixture writes the same out.pdf, so a second print replaces the first.
    previous = SetReportPrinterFactory([this] { return PdfPrinter(Pdf(), page); });
  }
  ~Viewer() { SetReportPrinterFactory(previous); }
  std::string Pdf() const { return dir.File("out.pdf"); }
  void Load(const std::vector<std::string>& lines) {
    std::string bytes;
    // Each line is written with a CRLF ending; the ASSERTs only return from Load, so the caller
    // goes on after a failed write.
    for (const std::string& line : lines) bytes += line + "\r\n";
    ASSERT_TRUE(test::WriteFileBytes(dir.File("R.KST"), bytes));
    ASSERT_TRUE(dialog.LoadReport(dir.File("R.KST")));
  }
  // Prints under the caption "Report Viewer Dialog" and returns the PDF's pages as PagesOf splits
  // them.
  std::vector<std::vector<std::string>> Print(const std::vector<std::string>& lines) {
    Load(lines);
    EXPECT_TRUE(dialog.PrintReport("Report Viewer Dialog"));
    return PagesOf(Pdf());
  }
};

std::vector<std::string> Slice(const std::vector<std::string>& all, int first, int last) {
  return {all.begin() + (first - 1), all.begin() + last};
}

TEST(ReportViewerDlgTest, WindowAndControls) {
  Viewer v;
  TReportViewerDlg& d = v.dialog;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Report Viewer Dialog"));
  EXPECT_EQ(d.size(), QSize(677, 411));
  auto* edit = d.findChild<QPlainTextEdit*>(QStringLiteral("RichEdit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(edit->font().pointSize(), 12);
  // The report's columns line up: every character of a report takes one
  // width.
  const QFontMetrics metrics(edit->font());
  // 'M' serves as the reference width; the loop then compares every character from ' ' to '~' (32
  // to 126) against it.
  const int advance = metrics.horizontalAdvance(QLatin1Char('M'));
  EXPECT_GT(advance, 0);
  for (char ch = ' '; ch <= '~'; ++ch) EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(ch)), advance) << ch;
  // Ten narrow letters must be exactly as wide as ten wide ones, which holds only for a
  // fixed-pitch font.
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiiiiiiii")),
            metrics.horizontalAdvance(QStringLiteral("WWWWWWWWWW")));
  ASSERT_NE(d.findChild<QWidget*>(QStringLiteral("Panel1")), nullptr);
  EXPECT_EQ(d.findChild<QWidget*>(QStringLiteral("Panel1"))->height(), 41);
  // The ampersands mark each button's keyboard mnemonic, so they are part of the expected text.
  const std::pair<const char*, const char*> buttons[] = {
      {"PrintBtn", "&Print"}, {"CancelBtn", "&Close"}, {"HelpBtn", "&Help"}};
  for (const auto& [name, text] : buttons) {
    auto* button = d.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text(), QString::fromLatin1(text));
  }
}

TEST(ReportViewerDlgTest, ReportBytesShowAsLatin1AndAnUnreadableReportIsSaid) {
  Viewer v;
  // The bytes mix a CRLF ending, a bare LF ending and a last line with no ending; \xE9 is é in
  // Latin-1.
  ASSERT_TRUE(test::WriteFileBytes(v.dir.File("A.RPT"), "Caf\xE9\r\nline 2\nline 3"));
  EXPECT_TRUE(v.dialog.LoadReport(v.dir.File("A.RPT")));
  EXPECT_EQ(v.dialog.FileName, v.dir.File("A.RPT"));
  // Lines() keeps the raw bytes, while the editor shows U+00E9 and joins the lines with LF.
  EXPECT_THAT(v.dialog.Lines(), ElementsAre("Caf\xE9", "line 2", "line 3"));
  EXPECT_EQ(v.dialog.findChild<QPlainTextEdit*>(QStringLiteral("RichEdit"))->toPlainText(),
            QStringLiteral("Caf\u00E9\nline 2\nline 3"));

  // Tries a file that does not exist and the folder itself; Clear and a fresh dialog for each path
  // make exactly one message expected per path.
  for (const std::string& bad : {v.dir.File("MISSING.RPT"), v.dir.path()}) {
    v.ui.Clear();
    TReportViewerDlg other;
    EXPECT_FALSE(other.LoadReport(bad));
    EXPECT_THAT(v.ui.Messages(), ElementsAre("Unable to open file - " + bad));
  }
}

TEST(ReportViewerDlgTest, HelpContextFollowsTheProgramName) {
  // Names that differ only in case and year share a context here, and names matching no entry,
  // such as "kiv", fall to 10.
  const std::pair<const char*, int> cases[] = {{"kivo2009", 240}, {"KIVO2010", 240}, {"supgadro", 125},
                                               {"gadro200", 82},  {"kiv", 10},       {"shared_gui_tests", 10}};
  for (const auto& [name, context] : cases) EXPECT_EQ(ReportViewerHelpContext(name), context) << name;
}

TEST(ReportViewerDlgTest, HelpButtonAndF1OpenTheWindowsOwnContextAndEscapeCloses) {
  Viewer v;
  const int own = ReportViewerHelpContext("shared_gui_tests");
  EXPECT_EQ(v.dialog.HelpContext(), own);
  int result = -1;
  // The three steps run while exec blocks: Help and F1 each record one request with the dialog's
  // own context, and Escape ends the dialog with Rejected.
  test::RunWithModalSteps({test::ClickButton("HelpBtn"), test::PressKey(Qt::Key_F1), test::PressKey(Qt::Key_Escape)},
                          [&] { result = v.dialog.exec(); });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_THAT(v.ui.HelpRequests(), ElementsAre(own, own));

  // Close ends the dialog with Rejected as well.
  test::RunWithModalSteps({test::ClickButton("CancelBtn")}, [&] { result = v.dialog.exec(); });
  EXPECT_EQ(result, QDialog::Rejected);
}

// The tall page leaves the 59-line rule as the only thing that breaks pages: 118 lines fill
// exactly two pages, and a 119th line alone makes a third.
TEST(ReportViewerDlgTest, APageHoldsFiftyNineLines) {
  const std::vector<std::string> all = Numbered(119);
  {
    Viewer v;
    const auto pages = v.Print(Slice(all, 1, 118));
    EXPECT_EQ(PageCount(v.Pdf()), 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], Slice(all, 1, 59));
    EXPECT_EQ(pages[1], Slice(all, 60, 118));
  }
  {
    Viewer v;
    const auto pages = v.Print(all);
    EXPECT_EQ(PageCount(v.Pdf()), 3);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2], Slice(all, 119, 119));
  }
}

TEST(ReportViewerDlgTest, FormFeedsOpenANewPageAndTextAfterOneIsItsFirstLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> pages;
  };
  // A leading form feed gives an empty first page, a form feed before text starts a new page with
  // that text, and a trailing one gives an empty last page; pdfinfo's count shows that these empty
  // pages are real pages.
  const Case cases[] = {
      {"a first line that is a form feed", {"\f", "A", "B"}, {{}, {"A", "B"}}},
      {"a form feed followed by text", {"A", "\fORGANISATION", "B"}, {{"A"}, {"ORGANISATION", "B"}}},
      {"empty lines keep their place", {"A", "", "B", "\f"}, {{"A", "", "B"}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v;
    EXPECT_EQ(v.Print(c.lines), c.pages);
    EXPECT_EQ(PageCount(v.Pdf()), static_cast<int>(c.pages.size()));
  }
  // The 59 lines count again from the form feed's page.
  Viewer v;
  const std::vector<std::string> all = Numbered(70);
  std::vector<std::string> lines = all;
  lines[9] = "\f" + lines[9];
  const auto pages = v.Print(lines);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], Slice(all, 1, 9));
  EXPECT_EQ(pages[1], Slice(all, 10, 68));
  EXPECT_EQ(pages[2], Slice(all, 69, 70));
}

TEST(ReportViewerDlgTest, TabsAndBytesOutsideThePrintableRangePrintAsBlanks) {
  Viewer v;
  // The literal is split after each hex escape because "\xE9C" would otherwise be read as one
  // escape. The tab and the bytes 0xE9, 0x7F, 0x01 and 0xFF each print as one blank.
  const auto pages = v.Print({"A\tB\xE9" "C\x7F" "D\x01" "E\xFF" "F"});
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_THAT(pages[0], ElementsAre("A B C D E F"));
}

// The words of a PDF with their bottom edge, and each page's height.
struct PdfWord {
  // A 1-based page number: how many page tags had been seen when the word appeared.
  int page;
  // The word's bottom edge in points, measured from the top of the page.
  double yMax;
  std::string text;
};

// Parses the XHTML written by pdftotext -bbox one line at a time. A page tag adds that page's
// height, and each later word is tagged with the count of heights so far.
std::vector<PdfWord> WordsOf(const std::string& pdf, std::vector<double>& pageHeights) {
  const std::string html = Run("pdftotext -bbox '" + pdf + "' -");
  static const std::regex page(R"re(<page width="[0-9.]+" height="([0-9.]+)">)re");
  static const std::regex word(R"re(<word xMin="[0-9.]+" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<PdfWord> words;
  std::stringstream lines(html);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, page)) pageHeights.push_back(std::stod(match[1]));
    if (std::regex_search(line, match, word))
      words.push_back({static_cast<int>(pageHeights.size()), std::stod(match[1]), match[2]});
  }
  return words;
}

TEST(ReportViewerDlgTest, OnLetterALineThatWouldPassTheBottomGoesToTheNextPage) {
  Viewer v;
  v.page = Letter();
  const std::vector<std::string> all = Numbered(200);
  const auto pages = v.Print(all);
  // Every line is there, in order, and no page holds more than 59.
  std::vector<std::string> printed;
  for (const auto& p : pages) {
    EXPECT_LE(p.size(), 59u);
    printed.insert(printed.end(), p.begin(), p.end());
  }
  EXPECT_EQ(printed, all);
  // 59 lines of 12 points do not fit on a Letter page with half-inch
  // margins, so the bottom broke the pages first.
  ASSERT_FALSE(pages.empty());
  // With 720 printable points the bottom ends the first page before 59 lines, but after more than
  // 40.
  EXPECT_LT(pages[0].size(), 59u);
  EXPECT_GT(pages[0].size(), 40u);
  std::vector<double> heights;
  const std::vector<PdfWord> words = WordsOf(v.Pdf(), heights);
  // 200 lines of two words each ("Line" and "001") give 400 words.
  ASSERT_EQ(words.size(), 400u);
  for (const PdfWord& w : words) {
    ASSERT_GE(w.page, 1);
    // The half point allows for rounding in the reported coordinates.
    EXPECT_LE(w.yMax, heights[w.page - 1] - 36 + 0.5) << w.text << " on page " << w.page;
  }
}

TEST(ReportViewerDlgTest, PrintButtonPrintsUnderTheCaptionSaysSoAndCloses) {
  Viewer v;
  v.Load(Numbered(3));
  // The caption must reach the PDF as its title.
  v.dialog.setWindowTitle(QStringLiteral("Viewing File: /data/R.KST"));
  int result = -1;
  test::RunWithModalSteps({test::ClickButton("PrintBtn")}, [&] { result = v.dialog.exec(); });
  // A successful print reports "File sent to printer." and closes the dialog as Accepted.
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_THAT(v.ui.Messages(), ElementsAre("File sent to printer."));
  EXPECT_EQ(PdfTitle(v.Pdf()), "Viewing File: /data/R.KST");
  EXPECT_EQ(PagesOf(v.Pdf()), (std::vector<std::vector<std::string>>{Numbered(3)}));
}

TEST(ReportViewerDlgTest, WithoutAPrinterOrWhenTheJobFailsTheViewerSaysSoAndStaysOpen) {
  struct Case {
    const char* name;
    ReportPrinterFactory factory;
    const char* message;
  };
  test::TempDir dir;
  // The dir outlives every Viewer in the loop, because the second factory captures it by
  // reference.
  const Case cases[] = {
      {"no printer", [] { return std::unique_ptr<QPrinter>(); }, "No printer is available; the report was not printed."},
      {"the job fails", [&] { return PdfPrinter(dir.File("no/such/folder/out.pdf"), Letter()); },
       "The report could not be printed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v;
    v.Load(Numbered(3));
    // Installed after Load so that it replaces the fixture's factory; the Viewer's destructor
    // still restores the factory from before the fixture.
    SetReportPrinterFactory(c.factory);
    bool stillOpen = false;
    int result = -1;
    // Inspect runs after the Print click and records whether the dialog is still visible; Close
    // then ends it as Rejected.
    test::RunWithModalSteps({test::ClickButton("PrintBtn"),
                             test::Inspect([&](QWidget& w) { stillOpen = w.isVisible(); }),
                             test::ClickButton("CancelBtn")},
                            [&] { result = v.dialog.exec(); });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_THAT(v.ui.Messages(), ElementsAre(c.message));
    // A direct call fails in the same way and adds no second message of its own.
    EXPECT_FALSE(v.dialog.PrintReport("x"));
  }
}

}  // namespace
}  // namespace kivo
