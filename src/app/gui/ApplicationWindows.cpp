#include "app/gui/ApplicationWindows.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "app/core/Kivo.h"
#include "app/gui/AboutBox.h"
#include "app/gui/BackupDlg.h"
#include "app/gui/HeaderInfoDialog.h"
#include "app/gui/NewFileQuery.h"
#include "app/gui/StateListForm.h"
#include "editor/gui/QcIntervalDialog.h"
#include "shared/gui/DmUtil.h"
#include "shared/gui/ReportViewerDlg.h"

namespace kivo::app {
namespace {

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void InstallApplicationWindows(TKivo& kivo, THeaderInfoDlg& dialog) {
  kivo.PickState = [](const StateList& states) { return PickStateIndex(QApplication::activeWindow(), states); };
  kivo.ShowHeaderDialog = [&dialog](HeaderFields& fields, const StateList& states) {
    dialog.SetStates(&states, [&dialog, &states] { return PickStateIndex(&dialog, states); });
    dialog.SetFields(fields);
    dialog.exec();
    fields = dialog.Fields();
    dialog.SetStates(nullptr, {});
    return !dialog.Cancelled;
  };
  kivo.AskNumberText = [](const std::string& caption, const std::string& label, const std::string& preset) {
    editor::TQC_IntervalDlg box(QApplication::activeWindow());
    box.setWindowTitle(Latin1(caption));
    box.SkipValLbl->setText(Latin1(label));
    box.SkipValEc->setText(Latin1(preset));
    box.exec();
    return box.SkipValText().toLatin1().toStdString();
  };

  // The data module that runs the open dialog lives as long as the hook.
  auto util = std::make_shared<TdmUtil>();
  kivo.RunOpenDialog = [util](TFileCmDlgInfo& info) { return util->ExecuteOpenDialog(info); };
  kivo.AskNewFileName = [] { return RunNewFileQuery(QApplication::activeWindow()); };
  kivo.ShowAboutBox = [](const std::string& caption, const std::string& productName, const std::string& version) {
    RunAboutBox(QApplication::activeWindow(), caption, productName, version);
  };
  kivo.ShowReportViewer = [](const std::string& path, const std::string& caption) {
    TReportViewerDlg viewer(QApplication::activeWindow());
    // A report that cannot be read has been said; no empty viewer follows.
    if (!viewer.LoadReport(path)) return;
    // The caption names a path: the system's encoding of file names.
    viewer.setWindowTitle(QString::fromLocal8Bit(caption.data(), static_cast<qsizetype>(caption.size())));
    viewer.exec();
  };
  // Backup, shipment and restore: the backup dialog and the archive picker.
  kivo.ShowBackupDialog = [](TBackupDialogAnswers& answers) {
    RunBackupDialog(answers, QApplication::activeWindow());
  };
  kivo.ChooseBackupArchive = [util](TFileCmDlgInfo& info) {
    return util->ExecuteOpenDialog(info);
  };
}

}  // namespace kivo::app
