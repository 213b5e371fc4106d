#include "app/gui/SequenceCheckDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "editor/gui/MaskedText.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

QString SixDigits(unsigned number) { return QString::asprintf("%06u", number); }

unsigned NumberOf(const QLineEdit* edit) {
  return TDataWrapper::ToNumber(edit->displayText().trimmed().toLatin1().toStdString());
}

// The masked edit of a certificate number: six digit places, each optional,
// blanks for the empty places.
QLineEdit* CertificateEdit(QWidget* parent, const char* name) {
  auto* edit = new MaskedEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setInputMask(QStringLiteral("000000; "));
  edit->setMaxLength(6);
  return edit;
}

}  // namespace

TSequenceCheckDlg::TSequenceCheckDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("SequenceCheckDlg"));
  setWindowTitle(QStringLiteral("Sequence Check"));
  setFixedSize(307, 249);

  auto* begLabel = new QLabel(QStringLiteral("Beginning Certificate Number: "), this);
  begLabel->setGeometry(16, 20, 170, 16);
  begCertifNumEc_ = CertificateEdit(this, "BegCertifNumEc");
  begCertifNumEc_->setGeometry(200, 16, 80, 22);
  auto* endLabel = new QLabel(QStringLiteral("Ending Certificate Number: "), this);
  endLabel->setGeometry(16, 52, 170, 16);
  endCertifNumEc_ = CertificateEdit(this, "EndCertifNumEc");
  endCertifNumEc_->setGeometry(200, 48, 80, 22);

  optionsRG_ = new QGroupBox(QStringLiteral(" Options: "), this);
  optionsRG_->setObjectName(QStringLiteral("OptionsRG"));
  optionsRG_->setGeometry(16, 80, 275, 110);
  options_ = new QButtonGroup(this);
  auto* column = new QVBoxLayout(optionsRG_);
  const char* const items[] = {"Standard Report (All series, Missing records)",
                               "Series Report (Itemized, Missing records)",
                               "Actual Report (All series, Non-missing records)"};
  for (int i = 0; i < 3; ++i) {
    auto* item = new QRadioButton(QString::fromLatin1(items[i]), optionsRG_);
    options_->addButton(item, i);
    column->addWidget(item);
  }
  options_->button(roSeries)->setChecked(true);

  okBtn_ = new QPushButton(QStringLiteral("&OK"), this);
  okBtn_->setObjectName(QStringLiteral("OkBtn"));
  okBtn_->setGeometry(56, 206, 88, 28);
  cancelBtn_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  cancelBtn_->setGeometry(164, 206, 88, 28);
  okBtn_->setAutoDefault(false);
  cancelBtn_->setAutoDefault(false);

  setTabOrder(begCertifNumEc_, endCertifNumEc_);
  setTabOrder(endCertifNumEc_, options_->button(roSeries));
  setTabOrder(options_->button(roSeries), okBtn_);
  setTabOrder(okBtn_, cancelBtn_);

  connect(begCertifNumEc_, &QLineEdit::textChanged, this, [this] { BegCertifNumEcChange(); });
  connect(endCertifNumEc_, &QLineEdit::textChanged, this, [this] { EndCertifNumEcChange(); });
  connect(options_, &QButtonGroup::idClicked, this, [this] { OptionsRGClick(); });
  connect(okBtn_, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(cancelBtn_, &QPushButton::clicked, this, [this] { reject(); });
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
  begCertifNumEc_->installEventFilter(this);
  endCertifNumEc_->installEventFilter(this);

  // The middle of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

// The edits go with the dialog: their last focus changes are no exits.
TSequenceCheckDlg::~TSequenceCheckDlg() { disconnect(focusWatch_); }

void TSequenceCheckDlg::SetBeginNumber(unsigned number) { begCertifNumEc_->setText(SixDigits(number)); }
void TSequenceCheckDlg::SetEndNumber(unsigned number) { endCertifNumEc_->setText(SixDigits(number)); }
unsigned TSequenceCheckDlg::GetBeginNumber() const { return NumberOf(begCertifNumEc_); }
unsigned TSequenceCheckDlg::GetEndNumber() const { return NumberOf(endCertifNumEc_); }

TSeqReportOption TSequenceCheckDlg::GetReportOption() const {
  return static_cast<TSeqReportOption>(options_->checkedId());
}

void TSequenceCheckDlg::SetReportOption(TSeqReportOption option) { options_->button(option)->setChecked(true); }

int TSequenceCheckDlg::HelpContextFor(const QString& executableFileName) {
  const QString start = executableFileName.left(4).toUpper();
  if (start == QLatin1String("KIVO")) return 54;
  if (start == QLatin1String("SUPG")) return 126;
  if (start == QLatin1String("GADR")) return 80;
  return 10;
}

int TSequenceCheckDlg::HelpContext() const {
  return HelpContextFor(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void TSequenceCheckDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (initialising_) FormShow();
}

void TSequenceCheckDlg::FormShow() {
  initialising_ = false;
  shownBegin_ = begCertifNumEc_->displayText();
  shownEnd_ = endCertifNumEc_->displayText();
  okBtn_->setFocus();
}

void TSequenceCheckDlg::BegCertifNumEcChange() {
  if (!initialising_ && begCertifNumEc_->displayText().trimmed().size() == 6) endCertifNumEc_->setFocus();
}

void TSequenceCheckDlg::EndCertifNumEcChange() {
  if (!initialising_ && endCertifNumEc_->displayText().trimmed().size() == 6) okBtn_->setFocus();
}

void TSequenceCheckDlg::FocusChanged(QWidget* old, QWidget* now) {
  // An edit's exit check runs only when the focus goes to another control
  // of this dialog, not when a message box or another window takes it.
  if (now == nullptr || now->window() != this || now == old) return;
  if (old == begCertifNumEc_ || old == endCertifNumEc_) CertifNumEcExit(static_cast<QLineEdit*>(old));
}

void TSequenceCheckDlg::CertifNumEcExit(QLineEdit* edit) {
  const QString text = edit->displayText().trimmed();
  if (text.isEmpty()) {
    ShowErrorMessage("Must enter a certificate number.");
    edit->setFocus();
    return;
  }
  if (text.size() < 6) edit->setText(SixDigits(NumberOf(edit)));
}

bool TSequenceCheckDlg::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == begCertifNumEc_ || watched == endCertifNumEc_) && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Down:
      case Qt::Key_Tab:
        focusNextChild();
        return true;
      case Qt::Key_Up:
      case Qt::Key_Backtab:
        focusPreviousChild();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TSequenceCheckDlg::OptionsRGClick() {
  const bool actual = GetReportOption() == roActual;
  begCertifNumEc_->setEnabled(!actual);
  endCertifNumEc_->setEnabled(!actual);
  if (actual && (begCertifNumEc_->displayText() != shownBegin_ || endCertifNumEc_->displayText() != shownEnd_)) {
    begCertifNumEc_->setText(shownBegin_);
    endCertifNumEc_->setText(shownEnd_);
    ShowErrorMessage(
        "You can only change the beginning and ending certificate numbers for the 'Standard' or 'Series' "
        "reports (which show MISSING records). Values changed back to internal (default) range.");
  }
  okBtn_->setFocus();
}

void TSequenceCheckDlg::OkBtnClick() {
  if (GetEndNumber() < GetBeginNumber()) {
    ShowErrorMessage("Beginning cannot be greater than end.");
    begCertifNumEc_->setFocus();
    return;
  }
  accept();
}

bool RunSequenceCheckDialog(TSeqCheckAnswers& answers, QWidget* owner) {
  TSequenceCheckDlg dialog(owner);
  dialog.SetBeginNumber(answers.BeginNumber);
  dialog.SetEndNumber(answers.EndNumber);
  if (dialog.exec() != QDialog::Accepted) return false;
  answers.BeginNumber = dialog.GetBeginNumber();
  answers.EndNumber = dialog.GetEndNumber();
  answers.Option = dialog.GetReportOption();
  return true;
}

}  // namespace kivo::app
