#pragma once
// The report viewer: a text report shown read-only in a fixed-pitch font,
// printed on request.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QWidget;

namespace kivo {

// Makes the printer a report is printed on; nullptr when there is none.
using ReportPrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
// Installs factory (an empty one: the system's default printer) and returns
// the one it replaced. Tests print to PDF files through it.
ReportPrinterFactory SetReportPrinterFactory(ReportPrinterFactory factory);

// The help context of the report viewer in the program whose executable is
// named programName: by its first four letters, upper-cased.
int ReportViewerHelpContext(const std::string& programName);

// Lines on a page at most; the 60th opens the next page.
inline constexpr int kReportLinesPerPage = 59;

class TReportViewerDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TReportViewerDlg(QWidget* owner = nullptr);

  // The loaded report's path.
  std::string FileName;

  // Loads the report's lines (bytes shown as Latin-1). A report that
  // cannot be read is said in a plain message naming it; false then.
  bool LoadReport(const std::string& path);
  // Prints the report with title as the job's title. The first line's top
  // is the printable area's top; a page holds at most 59 lines, a line that
  // would pass the printable bottom opens the next page too, and a line
  // beginning with a form feed opens one at once, the rest of that line
  // being the new page's first line. Every character outside 32-126 prints
  // as a blank. False when there is no printer or the job failed (nothing
  // is said here).
  bool PrintReport(const std::string& title);
  int HelpContext() const { return helpContext_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Prints, says "File sent to printer." and closes; says what went wrong
  // and stays open otherwise.
  void PrintBtnClick();

  enum class PrintOutcome { Printed, NoPrinter, Failed };
  PrintOutcome Print(const std::string& title);

  QPlainTextEdit* richEdit_ = nullptr;
  QPushButton* printBtn_ = nullptr;
  QPushButton* cancelBtn_ = nullptr;
  QPushButton* helpBtn_ = nullptr;
  std::vector<std::string> lines_;
  int helpContext_ = 10;
};

}  // namespace kivo
