/*
 * A modal dialog asks for a range of six-digit certificate numbers and one of three report kinds.
 * The constructor builds two masked edits, a radio group and OK and Cancel, sizes them for the
 * font, and watches the application's focus so that leaving an edit for another control of the
 * dialog runs that edit's exit check. An event filter turns Enter, Down and Tab in the edits into
 * forward moves and Up and Backtab into backward moves. The first show records the shown numbers;
 * choosing the third report kind restores them. OK refuses an end below the beginning, and
 * RunSequenceCheckDialog copies the answers in and, on OK, out again.
 */
#include "app/gui/SequenceCheckDlg.h"

#include <QApplication>
#include <algorithm>
#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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

// The number is zero-padded to six digits: 42 becomes "000042".
QString SixDigits(unsigned number) { return QString::asprintf("%06u", number); }

unsigned NumberOf(const QLineEdit* edit) {
  // Blanks of unfilled places are trimmed off before TDataWrapper::ToNumber reads the text.
  return TDataWrapper::ToNumber(edit->displayText().trimmed().toLatin1().toStdString());
}

// The masked edit of a certificate number: six digit places, each optional,
// blanks for the empty places.
QLineEdit* CertificateEdit(QWidget* parent, const char* name) {
  auto* edit = new MaskedEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // Each '0' is an optional digit place; "; " makes blanks the fill characters.
  edit->setInputMask(QStringLiteral("000000; "));
  edit->setMaxLength(6);
  return edit;
}

}  // namespace

TSequenceCheckDlg::TSequenceCheckDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("SequenceCheckDlg"));
  setWindowTitle(QStringLiteral("Sequence Check"));

  auto* begLabel = new QLabel(QStringLiteral("Beginning Certificate Number: "), this);
  begCertifNumEc_ = CertificateEdit(this, "BegCertifNumEc");
  auto* endLabel = new QLabel(QStringLiteral("Ending Certificate Number: "), this);
  endCertifNumEc_ = CertificateEdit(this, "EndCertifNumEc");

  optionsRG_ = new QGroupBox(QStringLiteral(" Options: "), this);
  optionsRG_->setObjectName(QStringLiteral("OptionsRG"));
  options_ = new QButtonGroup(this);
  auto* column = new QVBoxLayout(optionsRG_);
  const char* const items[] = {"Standard Report (All series, Missing records)",
                               "Series Report (Itemized, Missing records)",
                               "Actual Report (All series, Non-missing records)"};
  // Each button's id equals its item index 0 to 2, and GetReportOption casts that id to
  // TSeqReportOption.
  for (int i = 0; i < 3; ++i) {
    auto* item = new QRadioButton(QString::fromLatin1(items[i]), optionsRG_);
    options_->addButton(item, i);
    column->addWidget(item);
  }
  // The Series report starts checked, so the group has a checked button from the start.
  options_->button(roSeries)->setChecked(true);

  okBtn_ = new QPushButton(QStringLiteral("&OK"), this);
  okBtn_->setObjectName(QStringLiteral("OkBtn"));
  cancelBtn_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));

  // Laid out for the font in use: the labels and report kinds whole, the
  // designed sizes (a 307 x 249 dialog, 80 x 22 edits, 88 x 28 buttons) as
  // the least.
  for (QLineEdit* edit : {begCertifNumEc_, endCertifNumEc_}) {
    // The width is the larger of 80 and the width of six zeros plus 16. If "000000" measures 48
    // pixels, 48 + 16 = 64, and 80 is kept.
    edit->setFixedWidth(std::max(80, edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16));
    edit->setMinimumHeight(22);
  }
  for (QPushButton* button : {okBtn_, cancelBtn_}) button->setMinimumSize(88, 28);
  auto* form = new QGridLayout(this);
  form->setContentsMargins(16, 16, 16, 15);
  form->addWidget(begLabel, 0, 0);
  form->addWidget(begCertifNumEc_, 0, 1);
  form->addWidget(endLabel, 1, 0);
  form->addWidget(endCertifNumEc_, 1, 1);
  form->addWidget(optionsRG_, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(okBtn_);
  buttons->addSpacing(20);
  buttons->addWidget(cancelBtn_);
  buttons->addStretch();
  form->addLayout(buttons, 3, 0, 1, 2);
  // The size is the layout's size hint, grown to at least 307 x 249, and then fixed.
  setFixedSize(sizeHint().expandedTo(QSize(307, 249)));
  // Enter on a focused button presses it; elsewhere (a radio button) Enter
  // presses OK, the default button, whichever button had the focus before.
  okBtn_->setAutoDefault(true);
  cancelBtn_->setAutoDefault(true);
  okBtn_->setDefault(true);

  // Tab moves through the beginning edit, the end edit, the Series button, OK and then Cancel.
  setTabOrder(begCertifNumEc_, endCertifNumEc_);
  setTabOrder(endCertifNumEc_, options_->button(roSeries));
  setTabOrder(options_->button(roSeries), okBtn_);
  setTabOrder(okBtn_, cancelBtn_);

  connect(begCertifNumEc_, &QLineEdit::textChanged, this, [this] { BegCertifNumEcChange(); });
  connect(endCertifNumEc_, &QLineEdit::textChanged, this, [this] { EndCertifNumEcChange(); });
  connect(options_, &QButtonGroup::idClicked, this, [this] { OptionsRGClick(); });
  connect(okBtn_, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(cancelBtn_, &QPushButton::clicked, this, [this] { reject(); });
  // The connection is kept so the destructor can drop it before the child edits are destroyed.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
  // The filter handles the edits' navigation keys in eventFilter.
  begCertifNumEc_->installEventFilter(this);
  endCertifNumEc_->installEventFilter(this);

  // The middle of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The dialog's centre is put on the centre of the screen's available area. The fixed size was
    // set above, so rect() is final.
    move(area.center() - rect().center());
  }
}

// The edits go with the dialog: their last focus changes are no exits.
TSequenceCheckDlg::~TSequenceCheckDlg() { disconnect(focusWatch_); }

// setText fires the text-change handler, but while initialising_ is set that handler does not move
// the focus.
void TSequenceCheckDlg::SetBeginNumber(unsigned number) { begCertifNumEc_->setText(SixDigits(number)); }
void TSequenceCheckDlg::SetEndNumber(unsigned number) { endCertifNumEc_->setText(SixDigits(number)); }
unsigned TSequenceCheckDlg::GetBeginNumber() const { return NumberOf(begCertifNumEc_); }
unsigned TSequenceCheckDlg::GetEndNumber() const { return NumberOf(endCertifNumEc_); }

TSeqReportOption TSequenceCheckDlg::GetReportOption() const {
  // The cast takes the checked button's id; the constructor leaves one button checked.
  return static_cast<TSeqReportOption>(options_->checkedId());
}

// The enum value is used as the button id.
void TSequenceCheckDlg::SetReportOption(TSeqReportOption option) { options_->button(option)->setChecked(true); }

int TSequenceCheckDlg::HelpContextFor(const QString& executableFileName) {
  // Only the first four characters count, upper-cased: "supg.exe" gives "SUPG", which returns 126,
  // and any unmatched start returns 10.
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
  // FormShow runs on the first show only, because it clears initialising_.
  if (initialising_) FormShow();
}

void TSequenceCheckDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    ShowHelp(HelpContext());
    return;
  }
  QDialog::keyPressEvent(event);
}

void TSequenceCheckDlg::FormShow() {
  // initialising_ is cleared first, so typing from now on can move the focus. The shown texts are
  // the numbers set before exec, kept so that OptionsRGClick can restore them.
  initialising_ = false;
  shownBegin_ = begCertifNumEc_->displayText();
  shownEnd_ = endCertifNumEc_->displayText();
  okBtn_->setFocus();
}

void TSequenceCheckDlg::BegCertifNumEcChange() {
  // Six non-blank digits move the focus on to the end edit; "123456" moves it, "1234" does not.
  if (!initialising_ && begCertifNumEc_->displayText().trimmed().size() == 6) endCertifNumEc_->setFocus();
}

void TSequenceCheckDlg::EndCertifNumEcChange() {
  if (!initialising_ && endCertifNumEc_->displayText().trimmed().size() == 6) okBtn_->setFocus();
}

void TSequenceCheckDlg::FocusChanged(QWidget* old, QWidget* now) {
  // An edit's exit check runs only when the focus goes to another control
  // of this dialog, not when a message box or another window takes it.
  if (now == nullptr || now->window() != this || now == old) return;
  // Only a focus change away from one of the two edits triggers the exit check.
  if (old == begCertifNumEc_ || old == endCertifNumEc_) CertifNumEcExit(static_cast<QLineEdit*>(old));
}

void TSequenceCheckDlg::CertifNumEcExit(QLineEdit* edit) {
  const QString text = edit->displayText().trimmed();
  // An empty edit keeps the focus and shows a message. The focus move fires focusChanged again,
  // but the old widget is then not an edit, so no second check runs.
  if (text.isEmpty()) {
    ShowErrorMessage("Must enter a certificate number.");
    edit->setFocus();
    return;
  }
  // A short number is padded: "42" reads as 42 and is rewritten as "000042". The padded text has
  // six digits, so the text-change handler may move the focus on.
  if (text.size() < 6) edit->setText(SixDigits(NumberOf(edit)));
}

bool TSequenceCheckDlg::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses in the two edits are handled; other keys and widgets fall through to QDialog.
  if ((watched == begCertifNumEc_ || watched == endCertifNumEc_) && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Down:
      case Qt::Key_Tab:
        // Consuming the key keeps QDialog from pressing OK on Enter. The focus move fires
        // focusChanged, which runs the exit check on the edit that was left.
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
  // The Actual report disables both edits; the other kinds enable them.
  begCertifNumEc_->setEnabled(!actual);
  endCertifNumEc_->setEnabled(!actual);
  // If either edit differs from the texts recorded at the first show, both are put back before the
  // message appears.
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
  // Equal numbers pass; only an end below the beginning is refused.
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
  // On Cancel, answers is left unchanged.
  if (dialog.exec() != QDialog::Accepted) return false;
  answers.BeginNumber = dialog.GetBeginNumber();
  answers.EndNumber = dialog.GetEndNumber();
  answers.Option = dialog.GetReportOption();
  return true;
}

}  // namespace kivo::app
