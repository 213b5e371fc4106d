/*
 * Builds the record filter's fixed-size form from absolutely placed controls and connects its
 * buttons and combo boxes to handlers. Criteria copies the controls' current state into a
 * TFilterCriteria, and btnSearchClick hands it to the owned TRecordFilter. The dialog is accepted
 * only when that search returns true; otherwise it stays open with the entries kept. The operator
 * combo shows or hides the second code and its label, and the search-area combo switches the
 * extension shown after the file name.
 */
#include "app/gui/FrmKivoFilter.h"

#include <QComboBox>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include "editor/gui/MaskedText.h"

namespace kivo::app {
namespace {

// Five spaces fill the five places of the code mask with its blank character, so a cleared code
// edit shows blanks rather than being empty.
const QString kBlankCode = QStringLiteral("     ");

// The form has no layout, so every label is placed at a fixed position with a height of 16 pixels.
QLabel* Label(QWidget* parent, const QString& text, int x, int y, int width) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, width, 16);
  return label;
}

// A code: an optional letter (made upper case) and up to four digits,
// blanks for the empty places.
QLineEdit* CodeEdit(QWidget* parent, const char* name) {
  auto* edit = new MaskedEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // The part after the semicolon makes a space the blank character, so displayText keeps spaces in
  // the unfilled places and Criteria passes them on as they are.
  edit->setInputMask(QStringLiteral(">a0000; "));
  edit->setMaxLength(5);
  edit->setText(kBlankCode);
  return edit;
}

// Record text is bytes: the edits' texts are taken as Latin-1.
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

// The title bar keeps only its system menu and close box, and the window stays above other
// windows. filter_ gets the open file's path before any control exists.
TfrmKIVOFilter::TfrmKIVOFilter(QWidget* owner, const std::string& fileName)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      filter_(fileName) {
  setObjectName(QStringLiteral("frmKIVOFilter"));
  setWindowTitle(QStringLiteral("KIVO Filter"));
  setFixedSize(696, 331);

  Label(this, QStringLiteral("Search Area"), 24, 24, 120);
  Label(this, QStringLiteral("Operator"), 200, 24, 120);
  cbSearchArea1_ = new QComboBox(this);
  cbSearchArea1_->setObjectName(QStringLiteral("cbSearchArea1"));
  cbSearchArea1_->addItems({QString(), QStringLiteral("KIN Codes"), QStringLiteral("VLN Results")});
  // Index -1 leaves the combo with no choice at all until the user picks one. Clear later sets
  // index 0, the blank entry, which reaches the criteria as a different value.
  cbSearchArea1_->setCurrentIndex(-1);
  cbSearchArea1_->setGeometry(24, 44, 160, 24);
  cbOperator1_ = new QComboBox(this);
  cbOperator1_->setObjectName(QStringLiteral("cbOperator1"));
  cbOperator1_->addItems(
      {QString(), QStringLiteral("Begins With"), QStringLiteral("Equals"), QStringLiteral("Between")});
  cbOperator1_->setCurrentIndex(-1);
  cbOperator1_->setGeometry(200, 44, 140, 24);

  Label(this, QStringLiteral("Value1"), 360, 24, 80);
  mebValue1_ = CodeEdit(this, "mebValue1");
  mebValue1_->setGeometry(360, 44, 80, 24);
  lblValue2_ = Label(this, QStringLiteral("Value 2"), 460, 24, 80);
  lblValue2_->setObjectName(QStringLiteral("lblValue2"));
  // The second code and its label start hidden; cbOperator1Change shows them only for the Between
  // operator.
  lblValue2_->hide();
  mebValue2_ = CodeEdit(this, "mebValue2");
  mebValue2_->setGeometry(460, 44, 80, 24);
  mebValue2_->hide();

  rbtnListOnly_ = new QRadioButton(QStringLiteral("Create Filter Index "), this);
  rbtnListOnly_->setObjectName(QStringLiteral("rbtnListOnly"));
  rbtnListOnly_->setGeometry(24, 200, 200, 20);
  // The two radio buttons share the dialog as parent, so checking one unchecks the other; creating
  // the index is the starting choice.
  rbtnListOnly_->setChecked(true);
  rbtnNewFile_ = new QRadioButton(QStringLiteral("Create New File"), this);
  rbtnNewFile_->setObjectName(QStringLiteral("rbtnNewFile"));
  rbtnNewFile_->setGeometry(24, 224, 200, 20);

  Label(this, QStringLiteral("File Name: "), 240, 212, 80);
  tbFileName_ = new QLineEdit(QStringLiteral("QUERY1"), this);
  tbFileName_->setObjectName(QStringLiteral("tbFileName"));
  tbFileName_->setGeometry(320, 208, 120, 24);
  // The new file lies in the open file's folder: no folder separator.
  tbFileName_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/]*")), this));
  // The extension beside the file name starts as ".KIN", and cbSearchArea1Change switches it
  // between .KIN and .VLN.
  lblKIN_ = new QLabel(QStringLiteral(".KIN"), this);
  lblKIN_->setObjectName(QStringLiteral("lblKIN"));
  QFont big = lblKIN_->font();
  big.setPixelSize(16);
  lblKIN_->setFont(big);
  lblKIN_->setGeometry(444, 208, 60, 24);

  btnSearch_ = new QPushButton(QStringLiteral("Search"), this);
  btnSearch_->setObjectName(QStringLiteral("btnSearch"));
  btnSearch_->setGeometry(360, 280, 90, 28);
  btnClear_ = new QPushButton(QStringLiteral("Clear"), this);
  btnClear_->setObjectName(QStringLiteral("btnClear"));
  btnClear_->setGeometry(466, 280, 90, 28);
  btnExit_ = new QPushButton(QStringLiteral("Exit"), this);
  btnExit_->setObjectName(QStringLiteral("btnExit"));
  btnExit_->setGeometry(572, 280, 90, 28);
  // With auto-default off, pressing Enter in an edit does not trigger Search or any other button.
  for (QPushButton* button : {btnSearch_, btnClear_, btnExit_}) button->setAutoDefault(false);

  connect(btnSearch_, &QPushButton::clicked, this, [this] { btnSearchClick(); });
  connect(btnClear_, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect(btnExit_, &QPushButton::clicked, this, [this] { btnExitClick(); });
  // currentIndexChanged also fires on setCurrentIndex, so Clear's reset to index 0 runs both
  // change handlers as well.
  connect(cbOperator1_, &QComboBox::currentIndexChanged, this, [this] { cbOperator1Change(); });
  connect(cbSearchArea1_, &QComboBox::currentIndexChanged, this, [this] { cbSearchArea1Change(); });

  // Centred on the desktop.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Moves the window's own rectangle to the centre of the primary screen's available area; with
    // no screen, the window stays where Qt places it.
    move(area.center() - rect().center());
  }
}

TfrmKIVOFilter::~TfrmKIVOFilter() = default;

// The codes are taken as displayed, blanks included. For example, typing A, 1 and 2 gives "A12  ".
// Both radio states are copied even though only one can be checked.
TFilterCriteria TfrmKIVOFilter::Criteria() const {
  TFilterCriteria criteria;
  criteria.SearchArea = cbSearchArea1_->currentIndex();
  criteria.Operator = cbOperator1_->currentIndex();
  criteria.Value1 = Bytes(mebValue1_->displayText());
  criteria.Value2 = Bytes(mebValue2_->displayText());
  criteria.CreateIndex = rbtnListOnly_->isChecked();
  criteria.CreateNewFile = rbtnNewFile_->isChecked();
  // A file name is a path component: the system's encoding.
  criteria.FileNameText = tbFileName_->text().toStdString();
  return criteria;
}

void TfrmKIVOFilter::btnSearchClick() {
  // A false result from Search leaves the dialog open, so the user can correct the entries and
  // search again.
  if (filter_.Search(Criteria())) accept();
}

void TfrmKIVOFilter::btnClearClick() {
  // Index 0 is the blank entry. The second code and its label are also hidden directly below,
  // whatever the operator handler has done.
  cbSearchArea1_->setCurrentIndex(0);
  cbOperator1_->setCurrentIndex(0);
  mebValue1_->setText(kBlankCode);
  mebValue2_->setText(kBlankCode);
  mebValue2_->hide();
  lblValue2_->hide();
}

// Closing the dialog ends it without accepting it.
void TfrmKIVOFilter::btnExitClick() { close(); }

void TfrmKIVOFilter::cbOperator1Change() {
  const bool between = cbOperator1_->currentIndex() == foBetween;
  mebValue2_->setVisible(between);
  lblValue2_->setVisible(between);
}

void TfrmKIVOFilter::cbSearchArea1Change() {
  // The two checks are separate, so a blank or unset area leaves the extension as it was.
  if (cbSearchArea1_->currentIndex() == faKinCodes) lblKIN_->setText(QStringLiteral(".KIN"));
  if (cbSearchArea1_->currentIndex() == faVlnResults) lblKIN_->setText(QStringLiteral(".VLN"));
}

}  // namespace kivo::app
