/*
 * Shows a report file read-only in a monospaced font and prints it page by page. LoadReport reads
 * the whole file, splits it into lines_ and joins those lines with LF into the editor as Latin-1.
 * Print paints the stored lines_, not the editor's text, onto a printer from the factory installed
 * through SetReportPrinterFactory, or onto the system's default printer when none is installed.
 * The Print button and PrintReport both go through Print, but only PrintBtnClick tells the user
 * the outcome. The help context is fixed once, at construction, from the executable's name.
 */
#include "shared/gui/ReportViewerDlg.h"
#include "platform/sys/FileNames.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>
#include <utility>

#include "shared/UserInterface.h"

namespace kivo {

namespace {

// Built on first use; an empty function here means Print falls back to DefaultPrinter.
ReportPrinterFactory& Factory() {
  static ReportPrinterFactory factory;
  return factory;
}

// Null when the system has no default printer; Print turns that into NoPrinter.
std::unique_ptr<QPrinter> DefaultPrinter() {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return nullptr;
  return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

// The report's lines: broken at CR LF, LF or a lone CR; a line end at the
// very end opens no further line.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;  // a line has begun
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      // CR followed by LF is one line end. For example, "a\r\nb\n\rc" gives "a", "b", "" and "c".
      // Empty input gives no lines.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      // A moved-from string is valid but unspecified, so it is emptied before the next line is
      // built.
      line.clear();
      pending = false;
    } else {
      line.push_back(c);
      pending = true;
    }
  }
  if (pending) lines.push_back(std::move(line));
  return lines;
}

// Appends to bytes. False when stat fails, the path is not a regular file, opening fails or a read
// errs; bytes may then hold part of the file.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::FILE* stream = sys::OpenRegularStream(path);
  if (stream == nullptr) return false;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
  // fread returns 0 both at the end and on error, so ferror tells the two apart.
  const bool ok = std::ferror(stream) == 0;
  std::fclose(stream);
  return ok;
}

// Whether every printable ASCII character, all a report holds, takes the
// same width in font, so that the report's columns line up. A font's
// fixed-pitch flag does not tell: fontconfig marks some monospaced fonts
// (Noto Sans Mono) as not fixed pitch for the sake of their wide symbols.
bool HasOneAdvance(const QFont& font) {
  const QFontMetrics metrics(font);
  const int advance = metrics.horizontalAdvance(QLatin1Char(' '));
  // A space without width means the metrics are unusable, so the font is rejected.
  if (advance <= 0) return false;
  for (char ch = '!'; ch <= '~'; ++ch)
    if (metrics.horizontalAdvance(QLatin1Char(ch)) != advance) return false;
  return true;
}

// The report's font, 12 points: the first of these families that is
// installed and has one advance for a report's characters. DejaVu Sans Mono
// is installed with the program (scripts/setup-debian.sh); the others are
// taken where a desktop has them. Failing all, the system's fixed font.
QFont ReportFont() {
  static const char* const kFamilies[] = {"Courier New", "Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono",
                                          "Nimbus Mono PS"};
  for (const char* family : kFamilies) {
    QFont font(QString::fromLatin1(family), 12);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // QFontInfo names the family Qt actually matched. When that differs from the one asked for,
    // the family is not installed and a substitute was chosen, so it is skipped.
    if (QFontInfo(font).family().compare(QString::fromLatin1(family), Qt::CaseInsensitive) == 0 &&
        HasOneAdvance(font))
      return font;
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(12);
  return font;
}

constexpr const char* kNoPrinter = "No printer is available; the report was not printed.";
constexpr const char* kPrintFailed = "The report could not be printed.";

}  // namespace

// The previous factory is moved out before the new one is stored, so a caller can restore it
// later.
ReportPrinterFactory SetReportPrinterFactory(ReportPrinterFactory factory) {
  ReportPrinterFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

int ReportViewerHelpContext(const std::string& programName) {
  // A name shorter than four characters is taken whole. For example, "kivo2010" gives "KIVO" and
  // so 240, while "ab" gives 10.
  std::string prefix = programName.substr(0, 4);
  for (char& c : prefix)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (prefix == "KIVO") return 240;
  if (prefix == "SUPG") return 125;
  if (prefix == "GADR") return 82;
  return 10;
}

TReportViewerDlg::TReportViewerDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TReportViewerDlg"));
  setWindowTitle(QStringLiteral("Report Viewer Dialog"));
  resize(677, 411);

  richEdit_ = new QPlainTextEdit(this);
  richEdit_->setObjectName(QStringLiteral("RichEdit"));
  richEdit_->setReadOnly(true);
  richEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  richEdit_->setWordWrapMode(QTextOption::NoWrap);
  richEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  richEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  richEdit_->setFont(ReportFont());

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFixedHeight(41);
  printBtn_ = new QPushButton(QStringLiteral("&Print"), panel);
  printBtn_->setObjectName(QStringLiteral("PrintBtn"));
  cancelBtn_ = new QPushButton(QStringLiteral("&Close"), panel);
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  helpBtn_ = new QPushButton(QStringLiteral("&Help"), panel);
  helpBtn_->setObjectName(QStringLiteral("HelpBtn"));
  // No button becomes the default when it takes focus.
  for (QPushButton* button : {printBtn_, cancelBtn_, helpBtn_}) button->setAutoDefault(false);
  auto* buttons = new QHBoxLayout(panel);
  buttons->addStretch();
  buttons->addWidget(printBtn_);
  buttons->addWidget(cancelBtn_);
  buttons->addWidget(helpBtn_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(richEdit_);
  layout->addWidget(panel);

  connect(printBtn_, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
  connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpBtn_, &QPushButton::clicked, this, [this] { ShowHelp(helpContext_); });

  // Fixed here, so the Help button and F1 use the same context for the dialog's life.
  helpContext_ = ReportViewerHelpContext(
      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());

  // Centred using the size set above. Without a primary screen the window stays where Qt places
  // it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
  richEdit_->setFocus();
}

bool TReportViewerDlg::LoadReport(const std::string& path) {
  // FileName is set even when loading fails. An empty path changes neither lines_ nor the editor.
  FileName = path;
  if (path.empty()) return true;
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    // On failure lines_ and the editor keep what an earlier load left.
    ShowFileError(7, path);
    return false;
  }
  lines_ = SplitLines(bytes);
  QString text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Lines are joined with LF only, with no trailing line end, so every line end of the file
    // becomes one break.
    if (i > 0) text += QLatin1Char('\n');
    text += QString::fromLatin1(lines_[i].data(), static_cast<qsizetype>(lines_[i].size()));
  }
  richEdit_->setPlainText(text);
  return true;
}

TReportViewerDlg::PrintOutcome TReportViewerDlg::Print(const std::string& title) {
  const ReportPrinterFactory& factory = Factory();
  // An installed factory always takes precedence over the default printer.
  std::unique_ptr<QPrinter> printer = factory ? factory() : DefaultPrinter();
  if (!printer) return PrintOutcome::NoPrinter;
  printer->setDocName(QString::fromStdString(title));

  QPainter painter;
  if (!painter.begin(printer.get())) return PrintOutcome::Failed;
  painter.setFont(richEdit_->font());
  const QFontMetrics metrics = painter.fontMetrics();
  const int lineHeight = metrics.height();
  // The printer's height is the printable area's height in device pixels, the unit top and
  // lineHeight are measured in.
  const int bottom = printer->height();  // the printable area's height
  bool ok = true;
  int top = 0;
  int count = 0;
  const auto newPage = [&] {
    // ok stays false once any page break fails; the remaining lines are still painted.
    ok = printer->newPage() && ok;
    top = 0;
  };
  for (const std::string& line : lines_) {
    ++count;
    // An empty line becomes a blank, so text[0] exists and the line still takes a row.
    std::string text = line.empty() ? std::string(" ") : line;
    if (text[0] == '\f') {
      newPage();
      // With a lone form feed, count returns to 0 and the next line raises it to 1.
      count = 0;
      text.erase(0, 1);
      if (text.empty()) continue;
      count = 1;  // what follows the form feed is the new page's first line
    }
    for (char& c : text) {
      const auto byte = static_cast<unsigned char>(c);
      // This also blanks a form feed that is not at the line's start.
      if (byte < 32 || byte > 126) c = ' ';
    }
    // With 59 lines a page, the 60th line makes count 60 and opens a page. The top > 0 test always
    // lets one line onto a page even if it is taller than the page, so pages cannot follow each
    // other endlessly.
    if (count == kReportLinesPerPage + 1 || (top > 0 && top + lineHeight > bottom)) {
      newPage();
      count = 1;
    }
    // drawText places the baseline at y, so the ascent is added to put the line's top at top.
    painter.drawText(0, top + metrics.ascent(), QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    top += lineHeight;
  }
  ok = painter.end() && ok;
  // A job the printer marks as failed or aborted counts as failed even when every call returned
  // true.
  if (!ok || printer->printerState() == QPrinter::Error || printer->printerState() == QPrinter::Aborted) {
    return PrintOutcome::Failed;
  }
  return PrintOutcome::Printed;
}

// Collapses NoPrinter and Failed into false and shows nothing.
bool TReportViewerDlg::PrintReport(const std::string& title) { return Print(title) == PrintOutcome::Printed; }

void TReportViewerDlg::PrintBtnClick() {
  // Uses the window's title as the job's title. Only a printed report closes the dialog.
  switch (Print(windowTitle().toStdString())) {
    case PrintOutcome::Printed:
      ShowErrorMessage("File sent to printer.");
      accept();
      return;
    case PrintOutcome::NoPrinter:
      ShowErrorMessage(kNoPrinter);
      return;
    case PrintOutcome::Failed:
      ShowErrorMessage(kPrintFailed);
      return;
  }
}

void TReportViewerDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    ShowHelp(helpContext_);
    return;
  }
  // Other keys go to QDialog, so Escape still rejects.
  QDialog::keyPressEvent(event);
}

}  // namespace kivo
