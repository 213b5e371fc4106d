#include "app/gui/ApplicationWindows.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "app/core/Kivo.h"
#include "app/gui/BackupDlg.h"
#include "app/gui/HeaderInfoDialog.h"
#include "app/gui/StateListForm.h"
#include "editor/gui/QcIntervalDialog.h"
#include "shared/gui/DmUtil.h"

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
  // Backup, shipment and restore: the backup dialog and the archive picker.
  kivo.ShowBackupDialog = [](TBackupDialogAnswers& answers) {
    RunBackupDialog(answers, QApplication::activeWindow());
  };
  kivo.ChooseBackupArchive = [](TFileCmDlgInfo& info) {
    TdmUtil util;
    return util.ExecuteOpenDialog(info);
  };
}

}  // namespace kivo::app
