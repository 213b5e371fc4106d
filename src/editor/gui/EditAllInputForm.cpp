/*
 * The modal editor that shows one record of a certificate file at a time and writes the user's
 * changes back into the TKivoEdit model. The form has masked fields, a code grid that mirrors the
 * entity-axis codes text, a messages viewer and a read-only companion panel. Every key of every
 * child first reaches eventFilter, which passes it to FormKeyDown and its command table, then to
 * the grid's own keys, then to the capitals handling. Every focus change in the application
 * reaches FocusMoved. FocusMoved runs the exit check of the control being left, and a failed check
 * puts the focus back quietly. SaveRecord copies the fields into the model before each navigation,
 * find or close, and closing goes through closeEvent, FormCloseQuery and SaveOnCloseWork. The
 * shared flags quietFocus_ and settingText_ mark focus moves and texts made by the code itself, so
 * that change and focus handlers skip them.
 */
#include "editor/gui/EditAllInputForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "companion/SuperView.h"
#include "editor/FieldChecks.h"
#include "editor/SuperViewLookup.h"
#include "editor/gui/CertSearchForm.h"
#include "editor/gui/MaskedText.h"
#include "editor/gui/QcIntervalDialog.h"
#include "engine/RecordLayouts.h"
#include "shared/UserInterface.h"
#include "shared/gui/FormPlacement.h"

namespace kivo::editor {

namespace {

// The help topic used when the focused control has no "helpContext" property of its own, or has 0.
constexpr int kFormHelpContext = 8;
// The length of the shown date "00/00/0000"; InjuryChange moves on only when the caret reaches
// this position.
constexpr int kDateMaskEnd = 10;
// The length of the shown time "00:00", used the same way for the time field.
constexpr int kTimeMaskEnd = 5;
// The window title shown while Ctrl+F6 saves with a maybes update; it is put back if the close is
// refused.
constexpr const char* kMaybesCaption = "Updating Maybes - Saving .KRJ file";

// A certificate field that is empty or not a number where the form needs
// its number: the action stops with the conversion error's box.
struct ConversionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each byte becomes the character of the same code. The size is passed, so embedded zero bytes are
// kept rather than ending the text.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The companion product's texts are Windows-1252.
QString FromWindows1252(const std::string& text) {
  // Bytes 0x80 to 0x9F are looked up in this 32-entry table, indexed by byte minus 0x80; every
  // other byte becomes the character of the same code.
  static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString result;
  result.reserve(static_cast<qsizetype>(text.size()));
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    result.append(byte >= 0x80 && byte < 0xA0 ? QChar(high[byte - 0x80]) : QChar(byte));
  }
  return result;
}

// The number in a certificate field; the conversion error for an empty text
// or one that is not a whole number.
long NumberOf(const std::string& text) {
  // Leading and trailing blanks are trimmed first; a text of blanks only becomes the empty string
  // and fails below.
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  const std::string digits = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  // At most nine digits and no sign, so std::stol cannot overflow even with a 32-bit long. For
  // example "  0123 " gives 123, while "", "12a" and "-5" raise the error, quoting the trimmed
  // text.
  const bool number = !digits.empty() && digits.size() <= 9 &&
                      digits.find_first_not_of("0123456789") == std::string::npos;
  if (!number) throw ConversionError("'" + digits + "' is not a valid integer value.");
  return std::stol(digits);
}


// Makes a MaskedEdit. An empty mask means no mask, and a maxLength of 0 leaves the default length.
// The clear leaves the field with no text.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& mask, int maxLength) {
  auto* edit = new MaskedEdit(parent);
  edit->setObjectName(QLatin1String(name));
  if (!mask.isEmpty()) edit->setInputMask(mask);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  edit->clear();
  return edit;
}

// Fields of the companion panel: plain QLineEdits, so none of the capitals, separator or caret
// settings of MaskedEdit apply to them.
QLineEdit* MakeReadOnly(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(true);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// For example Repeated('x', 3) gives "xxx".
QString Repeated(char ch, int count) { return QString(count, QLatin1Char(ch)); }

// The masks of the codes text and the underlying cause in Replace mode.
QString EntCodesMask() { return Repeated('x', 120) + QStringLiteral("; "); }
// One optional letter followed by four optional digits.
const QString kUCMask = QStringLiteral("a0000; ");
// Six optional positions of any character for a grid cell in Replace mode.
const QString kCellMask = QStringLiteral("xxxxxx; ");
// A cell starts editing on any typed key, on a double-click, or on the platform's edit key.
// CodesToGrid switches to no triggers when the codes do not fit the grid.
constexpr QAbstractItemView::EditTriggers kGridEditTriggers =
    QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed;
// Shown when the grid is entered, or when the user moves to such a record from within the grid.
constexpr const char* kGridDoesNotFit =
    "These codes do not fit the grid (more than eight codes on a line, or a code of more than six "
    "characters).\nThe grid cannot be edited: change the codes in the Entity-axis Codes field.";

// The form's field grid: two columns of a label, a field and an extra label;
// the first holds the first eight fields of the record.
constexpr int kFieldColumns = 5;
// Of the fifteen record fields, the first eight go in the left column and the remaining seven in
// the right.
constexpr int kFieldsInFirstColumn = 8;

// A text of the grid's cell editor as it is stored: the blanks of the
// unfilled positions at its end dropped.
QString CellValue(const QLineEdit& editor) {
  // A masked editor is read through its shown text and an unmasked one through its text. Only the
  // fill blanks at the end are dropped, so "AB12" typed into the six-position mask is stored as
  // "AB12".
  QString text = editor.inputMask().isEmpty() ? editor.text() : editor.displayText();
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text;
}

}  // namespace

// ---- the code grid -------------------------------------------------------------

// Edits a cell in place: the mask follows the typing mode, the form sees
// every key of the editor first, every change goes into the cell at once,
// and cells are drawn plain while the grid does not have the focus.
class GridDelegate : public QStyledItemDelegate {
 public:
  // The grid is the delegate's parent, so the grid owns and deletes it.
  GridDelegate(TfrmEditAllInput* form, TCodeGrid* grid) : QStyledItemDelegate(grid), form_(form), grid_(grid) {}

  // A new editor is built each time a cell opens. The typing mode is read here, so a change of
  // mode applies to the next cell that opens, not to one already open.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* editor = new MaskedLine(parent);
    editor->setObjectName(QStringLiteral("ICDGridEditor"));
    editor->setFrame(false);
    editor->SetCapitals(true);
    if (!form_->insertMode_) editor->setInputMask(kCellMask);
    const int row = index.row();
    const int column = index.column();
    // textEdited fires only on the user's own edits, not on setText. Each keystroke therefore
    // writes the cell and rebuilds the model's codes through ICDGridSetEditText, for the row and
    // column captured when the editor opened.
    QObject::connect(editor, &QLineEdit::textEdited, form_, [this, editor, row, column] {
      form_->ICDGridSetEditText(row, column, CellValue(*editor));
    });
    return editor;
  }
  // Also called when the cell changes while it is edited: the text the
  // editor already shows is not set again (that would move its caret).
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The editor is always the MaskedLine made in createEditor.
    auto* edit = static_cast<QLineEdit*>(editor);
    const QString text = index.data().toString();
    // Example: while "AB" is in the editor and the cell also holds "AB", nothing is set, so the
    // caret stays where the user left it.
    if (CellValue(*edit) != text) edit->setText(text);
  }
  // Every change is in the cell already.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

  // While the grid or its cell editor has the focus, the normal style paints the current cell and
  // the selection. Otherwise each cell gets a plain background and its text 2 pixels in from the
  // top-left, so no highlight shows when the focus is elsewhere.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (grid_->hasFocus() || grid_->isAncestorOf(QApplication::focusWidget())) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    painter->fillRect(option.rect, option.palette.color(QPalette::Base));
    const QString text = index.data().toString();
    if (!text.isEmpty()) {
      painter->setPen(option.palette.color(QPalette::Text));
      painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    }
  }

 protected:
  // The item view installs the delegate as the filter of its cell editors, and those editors are
  // created after BuildControls put the form's filter on its children. Forwarding here lets the
  // form's keys act first in a cell editor too. When the form takes a key, the delegate's own Tab,
  // Enter and Esc handling does not run.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (form_->eventFilter(object, event)) return true;
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  TfrmEditAllInput* form_;
  TCodeGrid* grid_;
};

// The item for each cell is created later, in BuildControls.
TCodeGrid::TCodeGrid(QWidget* parent) : QTableWidget(kGridRows, kGridColumns, parent) {}

// Every keystroke is already in the item (setModelData is empty), so closing the editor with
// NoHint loses nothing and moves to no other cell.
void TCodeGrid::CloseCellEditor() {
  QWidget* editor = CellEditor();
  if (editor == nullptr) return;
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// The editor of the current cell, or null unless the view is in its editing state.
QWidget* TCodeGrid::CellEditor() const {
  if (state() != QAbstractItemView::EditingState) return nullptr;
  return indexWidget(currentIndex());
}

// Keyboard moves (arrows, Tab) are worked out by the base class first. A move that would change
// the cell is cancelled when the CanLeaveCell hook refuses, and an unset hook allows every move.
QModelIndex TCodeGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  const QModelIndex next = QTableWidget::moveCursor(cursorAction, modifiers);
  if (next != currentIndex() && CanLeaveCell && !CanLeaveCell()) return currentIndex();
  return next;
}

// A click on another cell is swallowed when the hook refuses. A click on the current cell or on
// empty space always reaches the base class.
void TCodeGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex target = indexAt(event->position().toPoint());
  if (target.isValid() && target != currentIndex() && CanLeaveCell && !CanLeaveCell()) {
    event->accept();
    return;
  }
  QTableWidget::mousePressEvent(event);
}

// ---- construction --------------------------------------------------------------

EditorEnvironment DefaultEditorEnvironment() {
  // Only the companion lookup is filled; the other members keep their defaults.
  EditorEnvironment environment;
  environment.companion = SuperViewLookupFactory();
  return environment;
}

// The controls are built before the model because opening the model can already ask questions
// through the form, and the focus hook must exist before anything gets the focus.
TfrmEditAllInput::TfrmEditAllInput(QWidget* owner, TEditMode mode, std::string fileName,
                                   EditorEnvironment environment)
    : QDialog(owner), FileName(std::move(fileName)), Mode(mode), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("frmEditAllInput"));
  setWindowTitle(QStringLiteral("Edit All Input Records"));
  setModal(true);
  BuildControls();
  // This is an application-wide signal; FocusMoved filters it to this window through ControlOf,
  // and the destructor disconnects it.
  connect(qApp, &QApplication::focusChanged, this, &TfrmEditAllInput::FocusMoved);

  // The model; in QC mode it asks for the certificate step with the
  // one-number box.
  SetQCIntervalQuestion([this](const std::string& initial) {
    TQC_IntervalDlg box(this);
    box.SkipValEc->setText(Latin1(initial));
    box.exec();
    // The box's answer goes back to the model as Latin-1 bytes.
    return box.SkipValText().toLatin1().toStdString();
  });
  // The question is set only while the model is being built and is cleared straight after.
  Edit = std::make_unique<TKivoEdit>(FileName, Mode, environment_);
  SetQCIntervalQuestion({});
  // Row e, column 8 is where the current cell waits while the grid is not in use; entering the
  // grid moves it to the first cell.
  if (Edit->Opened) {
    ICDGrid->setCurrentCell(4, 7);
    ShowRecord();
  } else {
    // With FileOpened false, showEvent closes the form at once and RunRecordEditor returns false
    // without showing it.
    ShowErrorMessage("Unable to open file.");
    FileOpened = false;
  }
}

// The child widgets are deleted later, in the QWidget destructor. Without this disconnect, focus
// changes during their deletion could reach FocusMoved on a form that is already partly destroyed.
TfrmEditAllInput::~TfrmEditAllInput() { disconnect(qApp, nullptr, this, nullptr); }

void TfrmEditAllInput::BuildControls() {
  auto* top = new QVBoxLayout(this);
  auto* fields = new QGridLayout();
  top->addLayout(fields);

  // Six optional digits; CertValChange moves on when the sixth digit is typed.
  CertVal = MakeEdit(this, "CertVal", QStringLiteral("000000; "), 6);
  EntCodes = MakeEdit(this, "EntCodes", EntCodesMask(), 120);
  // A single optional digit; the same mask is used for the other one-digit fields.
  RejectVal = MakeEdit(this, "RejectVal", QStringLiteral("0; "), 1);
  UCVal = MakeEdit(this, "UCVal", kUCMask, 5);
  KIVORejectVal = MakeEdit(this, "KIVORejectVal", QStringLiteral("0; "), 1);
  // A single position of any character; CheckOneCharField decides what is accepted.
  MODVal = MakeEdit(this, "MODVal", QStringLiteral("x; "), 1);
  ActVal = MakeEdit(this, "ActVal", QStringLiteral("0; "), 1);
  AutopVal = MakeEdit(this, "AutopVal", QStringLiteral("x; "), 1);
  AutopVal->setToolTip(QStringLiteral("Y, N, or U"));
  FindingsVal = MakeEdit(this, "FindingsVal", QStringLiteral("x; "), 1);
  TobacVal = MakeEdit(this, "TobacVal", QStringLiteral("x; "), 1);
  PregVal2 = MakeEdit(this, "PregVal2", QStringLiteral("x; "), 1);
  // No mask, up to 30 characters.
  CertifierVal = MakeEdit(this, "CertifierVal", QString(), 30);
  POIVal = MakeEdit(this, "POIVal", QStringLiteral("0; "), 1);
  IAWVal = MakeEdit(this, "IAWVal", QStringLiteral("x; "), 1);
  // The separators of these two masks are fixed characters, which is why InjuryChange checks the
  // shown text rather than the value.
  DoInjVal = MakeEdit(this, "DoInjVal", QStringLiteral("00/00/0000; "), 10);
  TimeInjVal = MakeEdit(this, "TimeInjVal", QStringLiteral("00:00; "), 5);
  StateVal = MakeEdit(this, "StateVal", Repeated('x', 30) + QStringLiteral("; "), 30);
  // These fields keep the caret where it was when they are entered again.
  for (QLineEdit* edit : {EntCodes, CertifierVal, StateVal, DoInjVal, TimeInjVal})
    static_cast<MaskedEdit*>(edit)->SetSelectOnEntry(false);
  // Fields of capitals: a small letter typed or pasted goes in as the capital.
  for (QLineEdit* edit : {EntCodes, RejectVal, UCVal, MODVal, ActVal, AutopVal, FindingsVal, TobacVal, IAWVal, POIVal,
                          CertifierVal, StateVal})
    static_cast<MaskedLine*>(edit)->SetCapitals(true);
  // The codes are separated by blanks, by the line and part marks, and by
  // the marks that are read as blanks: a double-click selects one code.
  static_cast<MaskedLine*>(EntCodes)->SetCodeSeparators(QStringLiteral(" /*.;:,<>()"));
  // The state data's last position holds its closing ".", which is no text.
  static_cast<MaskedLine*>(StateVal)->SetClosingMark(QLatin1Char('.'));

  // The grid takes part in focus and key handling as a single control (see ControlOf).
  ICDGrid = new TCodeGrid(this);
  ICDGrid->setObjectName(QStringLiteral("ICDGrid"));
  ICDGrid->setItemDelegate(new GridDelegate(this, ICDGrid));
  ICDGrid->setVerticalHeaderLabels({"Ia", "b", "c", "d", "e", "II"});
  ICDGrid->setHorizontalHeaderLabels({"1", "2", "3", "4", "5", "6", "7", "8"});
  ICDGrid->horizontalHeader()->setDefaultSectionSize(72);
  ICDGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ICDGrid->setShowGrid(true);
  ICDGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  ICDGrid->setTabKeyNavigation(true);
  ICDGrid->setEditTriggers(kGridEditTriggers);
  // Every cell gets an item, so GridCells, WriteGrid and the key commands use item(row, column)
  // without a null check.
  for (int row = 0; row < kGridRows; ++row)
    for (int column = 0; column < kGridColumns; ++column) ICDGrid->setItem(row, column, new QTableWidgetItem());
  // Outside the grid every move is allowed; inside it, the current cell must pass valid_grid_cell
  // before the cursor or a click may leave it.
  ICDGrid->CanLeaveCell = [this] { return !InGrid || CurrentCellValid(); };
  // Every cell in view: no scrolling.
  ICDGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ICDGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ICDGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The width is the row header plus 72 pixels per column, and the height the column header plus
  // one default row height per row. Both include the frame on each side, so every cell is in view
  // without scroll bars.
  ICDGrid->setFixedSize(ICDGrid->verticalHeader()->sizeHint().width() + kGridColumns * 72 + 2 * ICDGrid->frameWidth(),
                        ICDGrid->horizontalHeader()->sizeHint().height() +
                            kGridRows * ICDGrid->verticalHeader()->defaultSectionSize() + 2 * ICDGrid->frameWidth());

  // The next free row of the field layout; each use of line++ takes one row.
  int line = 0;
  // A field with its label before it (the label's mnemonic goes to the
  // field); span: the grid columns that the field reaches over.
  auto addLabelled = [&](const char* name, const QString& caption, QWidget* field, int row, int column,
                         int span = 1) {
    QLabel* label = MakeLabel(this, name, caption);
    // Through the buddy, the label's Alt mnemonic (for example Alt+E) moves the focus to the
    // field.
    label->setBuddy(field);
    fields->addWidget(label, row, column);
    fields->addWidget(field, row, column + 1, 1, span);
  };
  addLabelled("CertLbl", QStringLiteral("Certificate #"), CertVal, line++, 0);
  // The codes reach over both columns of the fields below.
  addLabelled("EntCodesLbl", QStringLiteral("&Entity-axis Codes"), EntCodes, line++, 0, kFieldColumns - 1);
  // The grid spans all five layout columns on its own row.
  fields->addWidget(ICDGrid, line++, 0, 1, kFieldColumns);

  // One panel holds both the messages viewer and the companion panel. It takes the grid's place
  // when either of them is shown (see MsgBtnClick and SuperViewClick).
  MsgPanel = new QFrame(this);
  MsgPanel->setObjectName(QStringLiteral("MsgPanel"));
  auto* msgLayout = new QVBoxLayout(MsgPanel);
  MsgLabel = MakeLabel(MsgPanel, "MsgLabel", QStringLiteral("KIVO PROCESSING MESSAGES"));
  KIVOMsgViewer = new QPlainTextEdit(MsgPanel);
  KIVOMsgViewer->setObjectName(QStringLiteral("KIVOMsgViewer"));
  KIVOMsgViewer->setReadOnly(true);
  KIVOMsgViewer->setLineWrapMode(QPlainTextEdit::NoWrap);
  KIVOMsgViewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  KIVOMsgViewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  msgLayout->addWidget(MsgLabel);
  msgLayout->addWidget(KIVOMsgViewer);
  MsgLabel->hide();
  KIVOMsgViewer->hide();

  // With its background filled automatically, the palette's Window colour set by SetPanelColour
  // and SetPanelButtonFace is what colours the companion panel.
  SuperPanel = new QFrame(MsgPanel);
  SuperPanel->setObjectName(QStringLiteral("SuperPanel"));
  SuperPanel->setAutoFillBackground(true);
  auto* superLayout = new QGridLayout(SuperPanel);
  SuperSex = MakeReadOnly(SuperPanel, "SuperSex");
  SuperAge = MakeReadOnly(SuperPanel, "SuperAge");
  SuperUnit = MakeReadOnly(SuperPanel, "SuperUnit");
  SuperDOD = MakeReadOnly(SuperPanel, "SuperDOD");
  SuperCauseA = MakeReadOnly(SuperPanel, "SuperCauseA");
  SuperCauseB = MakeReadOnly(SuperPanel, "SuperCauseB");
  SuperCauseC = MakeReadOnly(SuperPanel, "SuperCauseC");
  SuperCauseD = MakeReadOnly(SuperPanel, "SuperCauseD");
  SuperDurA = MakeReadOnly(SuperPanel, "SuperDurA");
  SuperDurB = MakeReadOnly(SuperPanel, "SuperDurB");
  SuperDurC = MakeReadOnly(SuperPanel, "SuperDurC");
  SuperDurD = MakeReadOnly(SuperPanel, "SuperDurD");
  SuperPart2 = MakeReadOnly(SuperPanel, "SuperPart2");
  SuperInjDesc = MakeReadOnly(SuperPanel, "SuperInjDesc");
  SuperDoInj = MakeReadOnly(SuperPanel, "SuperDoInj");
  SuperDoSurg = MakeReadOnly(SuperPanel, "SuperDoSurg");
  SuperPlinj = MakeReadOnly(SuperPanel, "SuperPlinj");
  // Kept hidden, but ShowSuperView still fills it.
  SuperPlinj->hide();
  SuperTobacco = MakeReadOnly(SuperPanel, "SuperTobacco");
  SuperPregnant = MakeReadOnly(SuperPanel, "SuperPregnant");
  Line1aLbl = MakeLabel(SuperPanel, "Line1aLbl", QStringLiteral("1a:"));
  Line1bLbl = MakeLabel(SuperPanel, "Line1bLbl", QStringLiteral("1b:"));
  Line1cLbl = MakeLabel(SuperPanel, "Line1cLbl", QStringLiteral("1c:"));
  Line1dLbl = MakeLabel(SuperPanel, "Line1dLbl", QStringLiteral("1d:"));
  Part2Lbl = MakeLabel(SuperPanel, "Part2Lbl", QStringLiteral("II:"));
  // The button cannot take the focus, so clicking it starts no focus change and runs no exit
  // check.
  btnAI = new QPushButton(QStringLiteral("Orig. Shown"), SuperPanel);
  btnAI->setObjectName(QStringLiteral("btnAI"));
  btnAI->setFocusPolicy(Qt::NoFocus);
  btnAI->hide();
  superLayout->addWidget(SuperSex, 0, 0);
  superLayout->addWidget(SuperAge, 0, 1);
  superLayout->addWidget(SuperUnit, 0, 2);
  superLayout->addWidget(SuperDOD, 0, 3);
  QLabel* lineLabels[] = {Line1aLbl, Line1bLbl, Line1cLbl, Line1dLbl};
  QLineEdit* causes[] = {SuperCauseA, SuperCauseB, SuperCauseC, SuperCauseD};
  QLineEdit* durations[] = {SuperDurA, SuperDurB, SuperDurC, SuperDurD};
  // Rows 1 to 4 hold the lines a to d: a label, the cause text across two columns, and the
  // duration.
  for (int i = 0; i < 4; ++i) {
    superLayout->addWidget(lineLabels[i], i + 1, 0);
    superLayout->addWidget(causes[i], i + 1, 1, 1, 2);
    superLayout->addWidget(durations[i], i + 1, 3);
  }
  superLayout->addWidget(Part2Lbl, 5, 0);
  superLayout->addWidget(SuperPart2, 5, 1, 1, 3);
  superLayout->addWidget(SuperInjDesc, 6, 0, 1, 4);
  superLayout->addWidget(SuperDoInj, 7, 0);
  superLayout->addWidget(SuperDoSurg, 7, 1);
  superLayout->addWidget(SuperTobacco, 7, 2);
  superLayout->addWidget(SuperPregnant, 7, 3);
  superLayout->addWidget(SuperPlinj, 8, 0);
  superLayout->addWidget(btnAI, 8, 3);
  SuperPanel->hide();
  // The panel stays disabled while hidden; SuperViewClick enables it when it is shown.
  SuperPanel->setEnabled(false);
  msgLayout->addWidget(SuperPanel);
  MsgPanel->hide();
  fields->addWidget(MsgPanel, line++, 0, 1, kFieldColumns);

  // These two texts sit in the main layout below the panel, and SuperViewClick and MsgBtnClick
  // show and hide them together with it.
  SuperPlinjTxtVal = MakeReadOnly(this, "SuperPlinjTxtVal");
  SuperPlinjTxtLbl = MakeLabel(this, "SuperPlinjTxtLbl", QStringLiteral("Place of Injury Text"));
  SuperTranSpecVal = MakeReadOnly(this, "SuperTranSpecVal");
  SuperTranSpecLbl = MakeLabel(this, "SuperTranSpecLbl", QStringLiteral("Transportation Injury, Specify: "));
  for (QWidget* w : {static_cast<QWidget*>(SuperPlinjTxtVal), static_cast<QWidget*>(SuperPlinjTxtLbl),
                     static_cast<QWidget*>(SuperTranSpecVal), static_cast<QWidget*>(SuperTranSpecLbl)})
    w->hide();
  fields->addWidget(SuperPlinjTxtLbl, line, 0);
  fields->addWidget(SuperPlinjTxtVal, line++, 1, 1, kFieldColumns - 1);
  fields->addWidget(SuperTranSpecLbl, line, 0);
  fields->addWidget(SuperTranSpecVal, line++, 1, 1, kFieldColumns - 1);

  // The record's fields in two columns (label, field and an extra label
  // each), so that the editor with its companion panel fits a small screen.
  const int firstFieldLine = line;
  int fieldCount = 0;
  auto addField = [&](const char* name, const QString& caption, QWidget* field, QWidget* extra = nullptr) {
    // For example the ninth field (fieldCount 8) goes to column 3 and row firstFieldLine + 0,
    // beside the first field.
    const int column = fieldCount < kFieldsInFirstColumn ? 0 : 3;
    const int row = firstFieldLine + fieldCount % kFieldsInFirstColumn;
    addLabelled(name, caption, field, row, column);
    if (extra != nullptr) fields->addWidget(extra, row, column + 2);
    ++fieldCount;
  };

  // A hint next to the UC field: F7 moves the focus there (see FormKeyDown).
  auto* f7 = MakeLabel(this, "F7Lbl", QStringLiteral("<--F7"));
  f7->setStyleSheet(QStringLiteral("color: grey"));
  const struct {
    const char* name;
    const char* caption;
    QWidget* field;
  } recordFields[] = {
      {"RejectLbl", "Reject", RejectVal},
      {"UCLbl", "&UC", UCVal},
      {"KIVORejectLbl", "KIVO &Reject", KIVORejectVal},
      {"MODLbl", "Manner of Death", MODVal},
      {"ActLbl", "Activity", ActVal},
      {"AutopLbl", "Autopsy performed?", AutopVal},
      {"FindingsLbl", "Autopsy Findings Available?", FindingsVal},
      {"TobacLbl", "Did Tobacco Contribute to Death?", TobacVal},
      {"PregLbl", "Pregnancy?", PregVal2},
      {"CertifierLbl", "Certifier", CertifierVal},
      {"POILbl", "Place of Injury", POIVal},
      {"IAWLbl", "Injury at Work:", IAWVal},
      {"DoInjLbl", "Date of Inj:", DoInjVal},
      {"TimeInjLbl", "Time of Inj:", TimeInjVal},
      {"StateLbl", "State Data", StateVal},
  };
  // Only the UC field gets the F7 hint as its extra label.
  for (const auto& [name, caption, field] : recordFields)
    addField(name, QLatin1String(caption), field, field == UCVal ? f7 : nullptr);

  auto* buttons = new QHBoxLayout();
  RecCountLbl = MakeLabel(this, "RecCountLbl", QString());
  buttons->addWidget(RecCountLbl);
  buttons->addStretch();
  CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
  CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  // Without the default-button behaviour, Enter does not press Close or Help; FormKeyDown uses
  // Enter to move between fields.
  CloseBtn->setAutoDefault(false);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  HelpBtn->setAutoDefault(false);
  buttons->addWidget(CloseBtn);
  buttons->addWidget(HelpBtn);
  // close() goes through closeEvent, which asks before leaving without saving.
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
  // The commands reached through the key table.
  auto hidden = [&](QPushButton*& button, const char* name, const QString& caption) {
    button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->hide();
  };
  hidden(FirstBtn, "FirstBtn", QStringLiteral("First"));
  hidden(PrevBtn, "PrevBtn", QStringLiteral("Previous"));
  hidden(NextBtn, "NextBtn", QStringLiteral("Next"));
  hidden(LastBtn, "LastBtn", QStringLiteral("Last"));
  hidden(FindBtn, "FindBtn", QStringLiteral("&Find"));
  hidden(MsgBtn, "MsgBtn", QStringLiteral("&Messages"));
  hidden(InsertBtn, "InsertBtn", QStringLiteral("Insert"));
  hidden(SuperView, "SuperView", QStringLiteral("SuperView"));
  // A conversion error raised inside a command becomes an error box here instead of leaving the Qt
  // slot. The hidden buttons are never shown, so these connections run only when a button is
  // clicked by code; the keys call the same methods directly.
  auto guarded = [this](void (TfrmEditAllInput::*command)()) {
    return [this, command] {
      try {
        (this->*command)();
      } catch (const ConversionError& error) {
        ShowErrorMessage(error.what());
      }
    };
  };
  connect(FirstBtn, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::FirstBtnClick));
  connect(PrevBtn, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::PrevBtnClick));
  connect(NextBtn, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::NextBtnClick));
  connect(LastBtn, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::LastBtnClick));
  connect(FindBtn, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::FindBtnClick));
  connect(MsgBtn, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::MsgBtnClick));
  connect(InsertBtn, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::InsertBtnClick));
  connect(SuperView, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::SuperViewClick));
  connect(btnAI, &QPushButton::clicked, this, guarded(&TfrmEditAllInput::btnAIClick));
  top->addLayout(buttons);

  // The five panels: four key hints and the typing mode, which SetTypingMode rewrites.
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  const char* panelTexts[5] = {"PgDn - Next", "PgUp - Previous", "Alt-F9 - Save", "F1 - Help", "Replace"};
  for (int i = 0; i < 5; ++i) {
    StatusPanels[i] = new QLabel(QLatin1String(panelTexts[i]), StatusBar1);
    StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    StatusPanels[i]->setAlignment(Qt::AlignCenter);
    // The designed widths, or what the text needs in the font in use.
    StatusPanels[i]->setFixedWidth(std::max(i < 4 ? 125 : 50, StatusPanels[i]->sizeHint().width() + 8));
    StatusBar1->addWidget(StatusPanels[i]);
  }
  top->addWidget(StatusBar1);

  // The ring that MoveFocus walks for Enter, arrows and auto-advance. The companion fields are
  // part of it but are skipped while hidden or disabled.
  tabOrder_ = {CertVal,  EntCodes,     ICDGrid, RejectVal, UCVal,     KIVORejectVal, MODVal,
               ActVal,   AutopVal,     FindingsVal, TobacVal, PregVal2, CertifierVal,  POIVal,
               IAWVal,   DoInjVal,     TimeInjVal,  StateVal, SuperCauseA, SuperCauseB, SuperCauseC,
               SuperCauseD, SuperPart2, SuperInjDesc, SuperDoInj, SuperPlinjTxtVal, CloseBtn, HelpBtn};
  // The same order is given to Qt for its own Tab and Shift+Tab handling.
  for (int i = 0; i + 1 < tabOrder_.size(); ++i) setTabOrder(tabOrder_[i], tabOrder_[i + 1]);

  // Help contexts of the controls.
  const std::pair<QWidget*, int> contexts[] = {
      {CertVal, 202},      {EntCodes, 203},     {ICDGrid, 204},    {KIVOMsgViewer, 205}, {POIVal, 206},
      {RejectVal, 207},    {UCVal, 208},        {KIVORejectVal, 209}, {MODVal, 210},    {ActVal, 171},
      {StateVal, 212},     {CertifierVal, 173}, {AutopVal, 249},   {TobacVal, 246},      {PregVal2, 247},
      {FindingsVal, 50},   {IAWVal, 50},        {DoInjVal, 50},    {TimeInjVal, 50}};
  // Stored as a dynamic property that HelpContextOf reads; controls without one read as 0 and fall
  // back to the form's topic.
  for (const auto& [control, context] : contexts) control->setProperty("helpContext", context);

  // The change handlers.
  for (QLineEdit* edit : {RejectVal, POIVal, MODVal, ActVal, AutopVal, FindingsVal, TobacVal, PregVal2, IAWVal,
                          KIVORejectVal})
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { OneCharChange(edit); });
  // Each change of the UC text re-runs its check and records the result in the model's
  // RecordValid.
  connect(UCVal, &QLineEdit::textChanged, this, [this] { UCValChange(); });
  connect(CertVal, &QLineEdit::textChanged, this, [this] { CertValChange(); });
  // The date and the time share one handler, each given the length of its shown text.
  connect(DoInjVal, &QLineEdit::textChanged, this, [this] { InjuryChange(DoInjVal, kDateMaskEnd); });
  connect(TimeInjVal, &QLineEdit::textChanged, this, [this] { InjuryChange(TimeInjVal, kTimeMaskEnd); });

  // The form sees every key first.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

// Null when there is no model, or when its lookup is not a SuperViewLookup.
companion::TSuperView* TfrmEditAllInput::SuperViewObject() const {
  if (!Edit) return nullptr;
  auto* lookup = dynamic_cast<SuperViewLookup*>(Edit->SuperView.get());
  return lookup == nullptr ? nullptr : &lookup->View();
}

// ---- texts -------------------------------------------------------------------------

void TfrmEditAllInput::SetText(QLineEdit* edit, const std::string& text) {
  // A text the form puts in a field is shown from its start and is no
  // typing: it does not move the focus on.
  const bool wasSetting = settingText_;
  // The previous value is restored rather than cleared, so a SetText inside another handler that
  // set the flag leaves it set.
  settingText_ = true;
  edit->setText(Latin1(text));
  // A long text is shown from its start.
  edit->setCursorPosition(0);
  settingText_ = wasSetting;
}

// An unmasked field is read as Latin-1; a masked one through MaskedEditValue.
std::string TfrmEditAllInput::TextOf(const QLineEdit* edit) const {
  if (edit->inputMask().isEmpty()) return edit->text().toLatin1().toStdString();
  return MaskedEditValue(*edit);
}

// ---- focus -----------------------------------------------------------------------------

QWidget* TfrmEditAllInput::ControlOf(QWidget* widget) const {
  // Maps the widget that has the focus to the control the form tracks: anything inside the grid
  // (viewport, cell editor) maps to the grid, and the viewer's viewport to the viewer. A widget in
  // another window, such as a message box, maps to null, so moving the focus to a box is not
  // treated as leaving a field.
  if (widget == nullptr || widget->window() != this) return nullptr;
  if (widget == ICDGrid || ICDGrid->isAncestorOf(widget)) return ICDGrid;
  if (KIVOMsgViewer->isAncestorOf(widget)) return KIVOMsgViewer;
  return widget;
}

QWidget* TfrmEditAllInput::FocusedControl() const {
  return const_cast<TfrmEditAllInput*>(this)->ControlOf(focusWidget());
}

bool TfrmEditAllInput::Focused(const QWidget* control) const {
  return control != nullptr && FocusedControl() == control;
}

// Walks tabOrder_ from the focused control with wrap-around. For example, forward from the last
// entry the next candidate is the first.
void TfrmEditAllInput::MoveFocus(bool forward) {
  QWidget* from = FocusedControl();
  const auto n = tabOrder_.size();
  auto at = tabOrder_.indexOf(from);
  // From a control outside the ring, forward starts at the first entry and backward at the last,
  // since the first step from n - 1 or 0 wraps to those.
  if (at < 0) at = forward ? n - 1 : 0;
  for (qsizetype step = 1; step <= n; ++step) {
    QWidget* candidate = tabOrder_[(at + (forward ? step : n - step)) % n];
    // Disabled, hidden and NoFocus controls are skipped; if none qualifies, the focus stays where
    // it is.
    if (candidate->isEnabled() && candidate->isVisibleTo(this) && candidate->focusPolicy() != Qt::NoFocus) {
      candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

// Focus set by the code under quietFocus_, focus changes during closing, and those after the model
// is released run no checks.
void TfrmEditAllInput::FocusMoved(QWidget* old, QWidget* now) {
  if (quietFocus_ || closing_ || !Edit) return;
  QWidget* left = ControlOf(old);
  QWidget* entered = ControlOf(now);
  // A move within one control, such as from the grid to its cell editor, is no exit.
  if (left == nullptr || entered == nullptr || left == entered) return;
  ExitControl(left);
  // An exit check that failed has put the focus back.
  if (FocusedControl() == entered) EnterControl(entered);
}

// Only the grid and the two injury fields need work on entry.
void TfrmEditAllInput::EnterControl(QWidget* control) {
  if (control == ICDGrid) {
    ICDGridEnter();
  } else if (control == DoInjVal || control == TimeInjVal) {
    static_cast<QLineEdit*>(control)->setCursorPosition(0);
  }
  // The other fields select their text on entry by themselves (MaskedEdit).
}

// The quiet flag keeps this move from running the exit check of the control that has the focus
// now. Entry is then done by hand, so the field behaves as if entered normally.
void TfrmEditAllInput::FocusBack(QLineEdit* field) {
  quietFocus_ = true;
  field->setFocus();
  quietFocus_ = false;
  EnterControl(field);
}

// Only these six controls have exit checks. A conversion error from the certificate field is shown
// here, because this runs from the focus signal.
void TfrmEditAllInput::ExitControl(QWidget* control) {
  try {
    if (control == CertVal) {
      CertValExit();
    } else if (control == UCVal) {
      UCValExit();
    } else if (control == DoInjVal) {
      DoInjValExit();
    } else if (control == TimeInjVal) {
      TimeInjValExit();
    } else if (control == EntCodes) {
      EntCodesExit();
    } else if (control == ICDGrid) {
      ICDGridExit();
    }
  } catch (const ConversionError& error) {
    ShowErrorMessage(error.what());
  }
}

// ---- field checks ----------------------------------------------------------------

void TfrmEditAllInput::OneCharChange(QLineEdit* edit) {
  // Acts only on the user's own typing in the focused field; texts set by the code and
  // replacements are ignored.
  if (quietFocus_ || settingText_ || !Focused(edit)) return;
  // The rules are found by the widget's object name, so those names must match the names the rules
  // use.
  const OneCharField* field = FindOneCharField(edit->objectName().toStdString());
  if (field == nullptr) return;
  // An accepted character moves on to the next field; a refused one is replaced by the returned
  // text and selected for retyping.
  const std::optional<std::string> refused = CheckOneCharField(*field, MaskedEditText(*edit));
  if (!refused) {
    MoveFocus(true);
    return;
  }
  // The replacement is no new entry.
  quietFocus_ = true;
  SetText(edit, *refused);
  edit->setFocus();
  edit->selectAll();
  quietFocus_ = false;
}

void TfrmEditAllInput::UCValChange() {
  // Not while the typing mode puts the text back after a mask change.
  if (!Edit || quietFocus_) return;
  // Every edit is checked, so RecordValid follows the current UC text.
  Edit->RecordValid = CheckUCChange(TextOf(UCVal));
}

// Besides returning the result, this sets RecordValid, which the Alt+F9 save and Find test.
bool TfrmEditAllInput::UCValExit() {
  Edit->RecordValid = CheckUCExit(TextOf(UCVal));
  if (!Edit->RecordValid) {
    FocusBack(UCVal);
  }
  return Edit->RecordValid;
}

void TfrmEditAllInput::CertValChange() {
  if (quietFocus_ || settingText_ || !Focused(CertVal)) return;
  // Example: with "12345" entered, typing "6" leaves the caret at 6 and six digits, so the focus
  // goes to the codes field.
  if (CertVal->cursorPosition() == 6 && TextOf(CertVal).size() == 6) EntCodes->setFocus(Qt::TabFocusReason);
}

bool TfrmEditAllInput::CertValExit() {
  std::string text = TextOf(CertVal);
  // An empty certificate raises the error here, before any uniqueness check.
  NumberOf(text);  // the conversion error of an empty text or one that is not a number
  const bool unique = CheckCertExit(text, *Edit);
  // The text is written back to the field with both quiet flags set, so no change handler acts on
  // it.
  quietFocus_ = true;
  SetText(CertVal, text);
  quietFocus_ = false;
  if (!unique) FocusBack(CertVal);
  return unique;
}

void TfrmEditAllInput::InjuryChange(QLineEdit* edit, int endOfMask) {
  if (!Edit) return;
  // Every change resets the flag, including texts set by the code, so showing a record clears an
  // earlier failure; the exit check sets it again.
  Edit->RecordValid = true;
  if (quietFocus_ || settingText_ || !Focused(edit)) return;
  // Only typing that filled the field's last position moves on.
  const QString shown = edit->displayText();
  // Example: in the date field, "12/31/2020" with the caret at 10 and a last position of "0" moves
  // on, while "12/31/202 " does not.
  const bool lastFilled = shown.size() >= endOfMask && shown.at(endOfMask - 1) != QLatin1Char(' ');
  // After Backspace or Delete, reaching the end does not move the focus.
  if (edit->cursorPosition() == endOfMask && lastFilled && !LastKeyWasDelete) MoveFocus(true);
}

bool TfrmEditAllInput::DoInjValExit() {
  // The date is checked against the model's data year.
  Edit->RecordValid = ValidDoInj(MaskedEditText(*DoInjVal), Edit->GetDataYear());
  if (!Edit->RecordValid) {
    FocusBack(DoInjVal);
  }
  return Edit->RecordValid;
}

bool TfrmEditAllInput::TimeInjValExit() {
  Edit->RecordValid = ValidTimeInj(MaskedEditText(*TimeInjVal));
  if (!Edit->RecordValid) {
    FocusBack(TimeInjVal);
  }
  return Edit->RecordValid;
}

// ---- the code grid ------------------------------------------------------------------

GridTexts TfrmEditAllInput::GridCells() const {
  // A copy of the cell texts as Latin-1, which the grid commands change and then write back.
  GridTexts texts;
  for (int row = 0; row < kGridRows; ++row)
    for (int column = 0; column < kGridColumns; ++column)
      texts[row][column] = ICDGrid->item(row, column)->text().toLatin1().toStdString();
  return texts;
}

void TfrmEditAllInput::WriteGrid(const GridTexts& texts) {
  for (int row = 0; row < kGridRows; ++row)
    for (int column = 0; column < kGridColumns; ++column)
      ICDGrid->item(row, column)->setText(Latin1(texts[row][column]));
  // The viewport is repainted because GridDelegate::paint depends on where the focus is.
  ICDGrid->viewport()->update();
}

void TfrmEditAllInput::CodesToGrid() {
  // A new set of codes starts with no failed cell.
  GridInvalid = false;
  GridTexts texts;
  gridFits_ = editor::CodesToGrid(texts, *Edit);
  // Codes that do not all fit the grid stay whole in the text field only:
  // the grid shows none of them and cannot be edited, so that nothing of
  // them is cut when the grid is left or the record saved.
  if (!gridFits_) texts = GridTexts();
  WriteGrid(texts);
  // With the codes not fitting, no key or click opens a cell.
  ICDGrid->setEditTriggers(gridFits_ ? kGridEditTriggers : QAbstractItemView::NoEditTriggers);
  // Moving to such a record from within the grid says so as entering it does.
  if (!gridFits_ && InGrid) ShowErrorMessage(kGridDoesNotFit);
  SetText(EntCodes, Edit->GetEntCodes());
}

void TfrmEditAllInput::GridToCodes() {
  // The model's codes are rebuilt from the cells, and the text field shows the result.
  editor::GridToCodes(GridCells(), *Edit);
  SetText(EntCodes, Edit->GetEntCodes());
}

void TfrmEditAllInput::EntCodesToGrid() {
  // The text field's codes go into the model first, and the grid is then rebuilt from the model.
  Edit->SetEntCodes(TextOf(EntCodes));
  CodesToGrid();
}

void TfrmEditAllInput::EntCodesExit() { EntCodesToGrid(); }

// Every keystroke is already in the cell, so closing the editor only ends the editing state before
// the cells are rewritten.
void TfrmEditAllInput::CommitGridCell() { ICDGrid->CloseCellEditor(); }

// Each grid command works on a copy of the cells and writes the whole grid back.
void TfrmEditAllInput::ClearGridRow(int row) {
  GridTexts texts = GridCells();
  editor::ClearGridRow(texts, row);
  WriteGrid(texts);
}

void TfrmEditAllInput::DeleteGridRow(int row) {
  GridTexts texts = GridCells();
  editor::DeleteGridRow(texts, row);
  WriteGrid(texts);
}

void TfrmEditAllInput::DeleteGridCell() {
  GridTexts texts = GridCells();
  editor::DeleteGridCell(texts, ICDGrid->currentRow(), ICDGrid->currentColumn());
  WriteGrid(texts);
}

void TfrmEditAllInput::InsertGridRow(int row) {
  GridTexts texts = GridCells();
  // The grid is rewritten only when the row could be inserted; the codes are rebuilt either way.
  if (editor::InsertGridRow(texts, row, *Edit)) WriteGrid(texts);
  GridToCodes();
}

bool TfrmEditAllInput::CurrentCellValid() {
  const QTableWidgetItem* item = ICDGrid->currentItem();
  const std::string text = item == nullptr ? std::string() : item->text().toLatin1().toStdString();
  // A cell that passes has been corrected: the next failure is told again,
  // and the save no longer fails for it.
  const bool valid = valid_grid_cell(text, GridInvalid);
  if (valid) GridInvalid = false;
  return valid;
}

bool TfrmEditAllInput::GridMoveTo(int row, int column) {
  // Staying on the same cell is always allowed and leaves an open editor alone.
  if (row == ICDGrid->currentRow() && column == ICDGrid->currentColumn()) return true;
  // Inside the grid a failing cell keeps the cursor; the editor is closed only after the check
  // passes.
  if (InGrid && !CurrentCellValid()) return false;
  ICDGrid->CloseCellEditor();
  ICDGrid->setCurrentCell(row, column);
  return true;
}

void TfrmEditAllInput::ICDGridEnter() {
  // InGrid is still false during this move, so the cell the cursor waited on is not checked.
  GridMoveTo(0, 0);
  LastKeyWasDelete = false;
  InGrid = true;
  GridInvalid = false;
  if (!gridFits_) ShowErrorMessage(kGridDoesNotFit);
}

// On a pass, the codes are stored (unless the grid does not hold them all), the cursor goes back
// to its waiting cell and InGrid is cleared. On a failure, GridInvalid is set and the focus
// returns to the grid quietly.
bool TfrmEditAllInput::ICDGridExit() {
  if (CurrentCellValid()) {
    // A grid that does not hold all the codes never rewrites them.
    if (gridFits_) {
      GridToCodes();
      SetText(EntCodes, Edit->GetEntCodes());
    }
    ICDGrid->CloseCellEditor();
    ICDGrid->setCurrentCell(4, 7);
    InGrid = false;
    return true;
  }
  GridInvalid = true;
  quietFocus_ = true;
  ICDGrid->setFocus();
  quietFocus_ = false;
  return false;
}

// Called for each keystroke in a cell editor; the item and the model's codes change together.
void TfrmEditAllInput::ICDGridSetEditText(int row, int column, const QString& text) {
  ICDGrid->item(row, column)->setText(text);
  GridToCodes();
}

// Handles single-character keys that move or commit in the grid and returns false for the rest,
// which then reach the cell editor. Because '*', '/' and ';' are taken here, they never enter a
// cell.
bool TfrmEditAllInput::ICDGridKeyPress(QKeyEvent* event) {
  const QString text = event->text();
  if (text.size() != 1) return false;
  const QChar ch = text.front();
  LastKeyWasDelete = false;
  const int row = ICDGrid->currentRow();
  const int column = ICDGrid->currentColumn();
  // From the Part II row, the next row is the first row.
  auto nextRow = [&] { GridMoveTo(row == kPartTwoRow ? 0 : row + 1, 0); };
  // The Delete character (127) only commits the open cell.
  if (ch == QChar(127)) {
    CommitGridCell();
    return true;
  }
  if (ch == QChar(8)) {
    LastKeyWasDelete = true;
    // A box that refused the cell took the focus and closed the cell's
    // editor: Backspace opens it again at the end of the text and goes to it.
    if (ICDGrid->CellEditor() == nullptr && ICDGrid->currentIndex().isValid()) {
      ICDGrid->edit(ICDGrid->currentIndex());
      if (auto* editor = qobject_cast<QLineEdit*>(ICDGrid->CellEditor())) {
        editor->deselect();
        editor->setCursorPosition(static_cast<int>(CellValue(*editor).size()));
        QApplication::sendEvent(editor, event);
        return true;
      }
    }
    return false;
  }
  // Enter moves to the next cell, then to the first cell of the next row. From the last cell of
  // the Part II row it goes to the next control.
  if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
    if (column < kGridColumns - 1) {
      GridMoveTo(row, column + 1);
    } else if (row < kPartTwoRow) {
      GridMoveTo(row + 1, 0);
    } else {
      MoveFocus(true);
    }
    return true;
  }
  if (ch == QLatin1Char('*')) {
    GridMoveTo(kPartTwoRow, 0);
    return true;
  }
  if (ch == QLatin1Char('/')) {
    nextRow();
    return true;
  }
  // A ';' moves to the next cell, wrapping to the next row after the last column.
  if (ch == QLatin1Char(';')) {
    if (column < kGridColumns - 1) {
      GridMoveTo(row, column + 1);
    } else {
      nextRow();
    }
    return true;
  }
  return false;
}

// ---- record display and saving ------------------------------------------------------

void TfrmEditAllInput::ShowRecord() {
  namespace cert = engine::cert;
  // For example "3 of 10".
  RecCountLbl->setText(QStringLiteral("%1 of %2").arg(Edit->Position()).arg(Edit->Count()));
  const std::string& record = Edit->GetRecord();
  SetText(CertVal, Edit->GetCert());
  SetText(EntCodes, Edit->GetEntCodes());
  SetText(POIVal, std::string(1, Edit->GetPOI()));
  SetText(RejectVal, std::string(1, Edit->GetReject()));
  SetText(UCVal, Edit->GetUC());
  // In QC mode the field always shows "2", whatever the record holds.
  SetText(KIVORejectVal, Mode == emQCFile ? std::string("2") : std::string(1, Edit->GetKIVOReject()));
  SetText(MODVal, std::string(1, Edit->GetMOD()));
  SetText(ActVal, std::string(1, Edit->GetAct()));
  SetText(CertifierVal, Edit->GetCertifier());
  SetText(StateVal, Edit->GetStateData());
  SetText(AutopVal, std::string(1, Edit->GetAutop()));
  SetText(IAWVal, std::string(1, Edit->GetIAW()));
  SetText(FindingsVal, std::string(1, Edit->GetFindings()));
  SetText(TobacVal, std::string(1, Edit->GetTobac()));
  // The date and time with their separators and the record's blanks in place.
  const std::string date = record.substr(cert::InjuryDate.column - 1, cert::InjuryDate.width);
  SetText(DoInjVal, date.substr(0, 2) + "/" + date.substr(2, 2) + "/" + date.substr(4, 4));
  SetText(TimeInjVal, Edit->GetTimeInj());
  SetText(PregVal2, std::string(1, Edit->GetPreg()));

  // The grid is rebuilt from the model's codes for the new record; this also clears GridInvalid.
  CodesToGrid();

  // Only a new record lets the certificate number be entered; for others it is locked.
  if (Edit->NewRecord) {
    CertVal->setEnabled(true);
    CertVal->setFocus();
  } else {
    CertVal->setEnabled(false);
  }

  if (Edit->HasMessages) {
    if (Edit->LoadMessages()) ShowRecordMessages();
    // The UC field is read again from the model after the messages are loaded.
    SetText(UCVal, Edit->GetUC());
  }

  if (Edit->SuperViewOpen) {
    // A new record starts with the current version shown, a neutral panel colour and a fresh
    // lookup.
    if (companion::TSuperView* view = SuperViewObject()) view->ShowOriginal = false;
    btnAI->hide();
    SetPanelButtonFace();
    Edit->LookUpSuperView();
    ShowSuperView();
  }
}

void TfrmEditAllInput::ShowRecordMessages() {
  QStringList lines;
  for (const std::string& line : Edit->Messages) lines.append(Latin1(line));
  KIVOMsgViewer->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmEditAllInput::SetPanelColour(int colour) {
  QPalette palette = SuperPanel->palette();
  // The low byte is red, the next green and the next blue. For example 0x00FF8040 gives red 0x40,
  // green 0x80 and blue 0xFF.
  palette.setColor(QPalette::Window, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  SuperPanel->setPalette(palette);
}

void TfrmEditAllInput::SetPanelButtonFace() {
  QPalette palette = SuperPanel->palette();
  palette.setColor(QPalette::Window, this->palette().color(QPalette::Button));
  SuperPanel->setPalette(palette);
}

void TfrmEditAllInput::ShowSuperView() {
  companion::TSuperView* view = SuperViewObject();
  if (view == nullptr) return;
  const std::pair<QLineEdit*, const std::string*> fields[] = {
      {SuperSex, &view->Sex},       {SuperAge, &view->Age},           {SuperUnit, &view->Unit},
      {SuperDOD, &view->DOD},       {SuperCauseA, &view->CauseA},     {SuperCauseB, &view->CauseB},
      {SuperCauseC, &view->CauseC}, {SuperCauseD, &view->CauseD},     {SuperDurA, &view->DurA},
      {SuperDurB, &view->DurB},     {SuperDurC, &view->DurC},         {SuperDurD, &view->DurD},
      {SuperPart2, &view->Part2},   {SuperInjDesc, &view->InjDesc},   {SuperDoInj, &view->DoInj},
      {SuperPlinj, &view->Plinj},   {SuperDoSurg, &view->DoSurg},     {SuperTobacco, &view->Tobacco},
      {SuperPregnant, &view->Pregnant}, {SuperPlinjTxtVal, &view->PlinjTxt}, {SuperTranSpecVal, &view->TranSpec}};
  for (const auto& [edit, text] : fields) {
    // The companion's texts are decoded as Windows-1252, and each field is shown from its start.
    edit->setText(FromWindows1252(*text));
    edit->setCursorPosition(0);
  }
  // The long texts also show whole as tool tips.
  for (QLineEdit* edit : {SuperCauseA, SuperCauseB, SuperCauseC, SuperCauseD, SuperPart2, SuperInjDesc})
    edit->setToolTip(edit->text());
  // A set attribute hides that line's label.
  Line1bLbl->setVisible(!view->AttrLineB);
  Line1cLbl->setVisible(!view->AttrLineC);
  Line1dLbl->setVisible(!view->AttrLineD);
  Part2Lbl->setVisible(!view->AttrPart2);
  // With two versions, the button names the version not shown, and the panel has the AI colour
  // while the current version is shown. With one version the button is hidden.
  if (Edit->TwoVersions && !view->ShowOriginal) {
    SetPanelColour(view->AiPanelColor);
    btnAI->setText(QStringLiteral("Show Orig."));
    btnAI->show();
  } else if (Edit->TwoVersions) {
    SetPanelButtonFace();
    btnAI->setText(QStringLiteral("Show AI"));
    btnAI->show();
  } else {
    btnAI->hide();
    btnAI->setText(QStringLiteral("Orig. Shown"));
  }
}

bool TfrmEditAllInput::SaveRecord() {
  // 1. The certificate number, written to six digits.
  std::string cert = TextOf(CertVal);
  // When the number can be padded, the padded form is stored. Otherwise NumberOf raises the
  // conversion error for an empty or non-numeric text, and the caller's handler shows it.
  if (std::optional<std::string> padded = PadCertNumber(cert)) {
    cert = *padded;
  } else {
    NumberOf(cert);  // the conversion error
  }
  quietFocus_ = true;
  SetText(CertVal, cert);
  quietFocus_ = false;
  Edit->SetCert(cert);
  // 2. The grid's codes, the focus staying in the grid.
  if (InGrid) {
    ICDGridExit();
    InGrid = true;
  } else if (Focused(EntCodes)) {
    // The codes typed in the text field are stored as leaving the field
    // stores them.
    EntCodesExit();
  }
  // 3. The fields.
  auto first = [](const QLineEdit* edit) {
    const std::string text = MaskedEditText(*edit);
    return text.empty() ? '\0' : text[0];
  };
  Edit->SetEntCodes(TextOf(EntCodes));
  Edit->SetPOI(first(POIVal));
  Edit->SetReject(first(RejectVal));
  Edit->SetUC(TextOf(UCVal));
  Edit->SetKIVOReject(first(KIVORejectVal));
  Edit->SetMOD(first(MODVal));
  Edit->SetAct(first(ActVal));
  Edit->SetCertifier(TextOf(CertifierVal));
  Edit->SetStateData(TextOf(StateVal));
  Edit->SetAutop(first(AutopVal));
  Edit->SetIAW(first(IAWVal));
  Edit->SetFindings(first(FindingsVal));
  Edit->SetTobac(first(TobacVal));
  Edit->SetDoInj(MaskedEditText(*DoInjVal));
  Edit->SetTimeInj(MaskedEditText(*TimeInjVal));
  Edit->SetPreg(first(PregVal2));
  // 4.
  Edit->NewRecord = false;
  // 5. A field with an exit check that has the focus is left, so that its
  // check runs.
  bool result = !GridInvalid;
  const std::pair<QLineEdit*, bool (TfrmEditAllInput::*)()> checked[] = {
      {UCVal, &TfrmEditAllInput::UCValExit},
      {DoInjVal, &TfrmEditAllInput::DoInjValExit},
      {TimeInjVal, &TfrmEditAllInput::TimeInjValExit}};
  // The focus moves quietly to the state field, which has no exit check, and the check is then
  // run. A failing check calls FocusBack, so the control has the focus again and the result is
  // false. The loop stops at the first failure.
  for (const auto& [control, exitCheck] : checked) {
    if (!result) break;
    if (!Focused(control)) continue;
    quietFocus_ = true;
    StateVal->setFocus();
    quietFocus_ = false;
    (this->*exitCheck)();
    result = !Focused(control);
  }
  // 6.
  Edit->WriteRecoveryFile();
  return result;
}

// ---- commands ---------------------------------------------------------------------------

void TfrmEditAllInput::Navigate(int (TKivoEdit::*move)()) {
  // The model moves only after a successful save. The record shown is redrawn either way, so a
  // refused move shows the current record again.
  if (SaveRecord()) {
    if (InGrid) {
      GridMoveTo(0, 0);
    } else {
      EntCodes->setFocus();
    }
    ((*Edit).*move)();
  }
  ShowRecord();
}

void TfrmEditAllInput::FirstBtnClick() { Navigate(&TKivoEdit::First); }

void TfrmEditAllInput::PrevBtnClick() {
  // No move back while the model marks a duplicate certificate.
  if (Edit->DuplicateCert) return;
  Navigate(&TKivoEdit::Prev);
}

void TfrmEditAllInput::NextBtnClick() { Navigate(&TKivoEdit::Next); }

void TfrmEditAllInput::LastBtnClick() { Navigate(&TKivoEdit::Last); }

void TfrmEditAllInput::FindBtnClick() {
  // This first save is made only to test RecordValid before the box opens.
  SaveRecord();
  if (!Edit->RecordValid) return;
  TCertSearchFrm search(this);
  search.exec();
  const std::string text = search.CertNoText().toLatin1().toStdString();
  long number = 0;
  try {
    // Blanks left by Esc and texts that are not numbers count as 0. For example "000123" searches
    // for 123.
    number = NumberOf(text);
  } catch (const ConversionError&) {
    number = 0;
  }
  if (number > 0) {
    if (SaveRecord()) Edit->Find(number);
    ShowRecord();
  } else {
    ShowErrorMessage("No search performed");
  }
}

void TfrmEditAllInput::MsgBtnClick() {
  // The viewer and the grid take turns in the same place; the companion panel and its texts are
  // always hidden here.
  const bool show = KIVOMsgViewer->isHidden();
  // What goes is hidden before what comes is shown, so that the form never
  // makes room for both.
  SuperPanel->hide();
  for (QWidget* w : {static_cast<QWidget*>(SuperPlinjTxtVal), static_cast<QWidget*>(SuperPlinjTxtLbl),
                     static_cast<QWidget*>(SuperTranSpecVal), static_cast<QWidget*>(SuperTranSpecLbl)})
    w->hide();
  if (show) {
    ICDGrid->hide();
    KIVOMsgViewer->show();
    MsgLabel->show();
    MsgPanel->show();
  } else {
    KIVOMsgViewer->hide();
    MsgLabel->hide();
    MsgPanel->hide();
    ICDGrid->show();
  }
  FitToContents();
}

void TfrmEditAllInput::FitToContents() {
  // Recomputes the layout, so the form grows or shrinks to what is shown, and moves it back onto
  // the screen if needed.
  if (!isVisible()) return;  // a form not shown yet takes its size when it is
  layout()->activate();
  if (!isMaximized() && !isFullScreen()) adjustSize();
  KeepFormOnScreen(this);
}

void TfrmEditAllInput::SuperViewClick() {
  // The messages are checked in order: file in use, then the lookup's own problem text, then no
  // file found.
  if (!Edit->SuperViewOpen) {
    // A table that is there but could not be opened is named with the
    // reason, not reported as missing.
    if (Edit->SuperFileInUse)
      ShowErrorMessage("Super Gadro file in use.\nClose File in Super Gadro.\nThen re-enter KIVO Editor.");
    else
      ShowErrorMessage(!Edit->SuperViewProblem.empty() ? Edit->SuperViewProblem : "No Super Gadro file found.");
    return;
  }
  companion::TSuperView* view = SuperViewObject();
  if (Edit->TwoVersions && view != nullptr) SetPanelColour(view->AiPanelColor);
  QWidget* companionTexts[] = {SuperPlinjTxtVal, SuperPlinjTxtLbl, SuperTranSpecVal, SuperTranSpecLbl};
  // When the panel is hidden again, every line label is shown once more, since ShowSuperView may
  // have hidden some of them.
  if (!SuperPanel->isHidden()) {
    KIVOMsgViewer->hide();
    MsgLabel->hide();
    SuperPanel->hide();
    SuperPanel->setEnabled(false);
    for (QWidget* w : companionTexts) w->hide();
    MsgPanel->hide();
    ICDGrid->show();
    for (QLabel* label : {Line1bLbl, Line1cLbl, Line1dLbl, Part2Lbl}) label->show();
  } else {
    ICDGrid->hide();
    KIVOMsgViewer->hide();
    MsgLabel->hide();
    SuperPanel->show();
    SuperPanel->setEnabled(true);
    MsgPanel->show();
    for (QWidget* w : companionTexts) w->show();
    if (view != nullptr) {
      Line1bLbl->setVisible(!view->AttrLineB);
      Line1cLbl->setVisible(!view->AttrLineC);
      Line1dLbl->setVisible(!view->AttrLineD);
      Part2Lbl->setVisible(!view->AttrPart2);
    }
  }
  FitToContents();
}

void TfrmEditAllInput::btnAIClick() {
  companion::TSuperView* view = SuperViewObject();
  if (view == nullptr) return;
  // The button's caption tells which version is on screen: "Show Orig." means the AI version is
  // shown, so the original is asked for. These captions must stay the same as in ShowSuperView.
  view->ShowOriginal = btnAI->text() == QStringLiteral("Show Orig.");
  if (Edit->SuperViewOpen) {
    Edit->LookUpSuperView();
    ShowSuperView();
  }
}

// Insert mode removes the masks of the codes and UC fields, and Replace mode puts them back. The
// texts and carets are read before the masks change.
void TfrmEditAllInput::SetTypingMode(bool insert) {
  insertMode_ = insert;
  const std::string codes = TextOf(EntCodes);
  const std::string uc = TextOf(UCVal);
  const int codesCaret = EntCodes->cursorPosition();
  const int ucCaret = UCVal->cursorPosition();
  // The quiet flag keeps UCValChange from re-checking while the texts are put back.
  quietFocus_ = true;
  EntCodes->setInputMask(insert ? QString() : EntCodesMask());
  UCVal->setInputMask(insert ? QString() : kUCMask);
  // Without its mask an edit takes any length: the fields' widths hold in
  // both modes.
  EntCodes->setMaxLength(static_cast<int>(engine::cert::EntityAxisCodes.width));
  UCVal->setMaxLength(static_cast<int>(engine::cert::UnderlyingCause.width));
  // Setting a mask erases the text: it is set again afterwards, and the
  // caret stays where the user was typing.
  SetText(EntCodes, codes);
  SetText(UCVal, uc);
  EntCodes->setCursorPosition(codesCaret);
  UCVal->setCursorPosition(ucCaret);
  quietFocus_ = false;
  // The cell editor reads the mode on its next opening (GridDelegate::createEditor).
  StatusPanels[4]->setText(insert ? QStringLiteral("Insert") : QStringLiteral("Replace"));
}

void TfrmEditAllInput::InsertBtnClick() { SetTypingMode(!insertMode_); }

int TfrmEditAllInput::HelpContextOf(const QWidget* control) const {
  // A missing control, or one with no property, reads as 0.
  if (control == nullptr) return 0;
  return control->property("helpContext").toInt();
}

void TfrmEditAllInput::HelpBtnClick() {
  // A click on Help leaves the focus on the button and gives the mode's topic; QC mode has none.
  // F1 from a control gives that control's topic.
  if (Focused(HelpBtn)) {
    switch (Mode) {
      case emAllInput: ShowHelp(51); break;
      case emGadroRejects: ShowHelp(49); break;
      case emKivoRejects: ShowHelp(58); break;
      case emQCFile: break;
    }
    return;
  }
  const int context = HelpContextOf(FocusedControl());
  ShowHelp(context != 0 ? context : kFormHelpContext);
}

// Opens the manual for the focused control's value, for example "EAC:" followed by the codes text,
// or "CELL:" followed by the current cell. Nothing opens without manuals, a known control or a
// value.
void TfrmEditAllInput::LookUpManual() {
  if (!Manuals || !Manuals->Ok) return;
  QWidget* control = FocusedControl();
  std::string prefix;
  std::string value;
  if (control == ICDGrid) {
    // The open cell is committed first, so the item's text is the one being edited.
    CommitGridCell();
    prefix = "CELL:";
    if (const QTableWidgetItem* item = ICDGrid->currentItem()) value = item->text().toLatin1().toStdString();
  } else {
    const std::pair<QLineEdit*, const char*> prefixes[] = {
        {EntCodes, "EAC:"},      {SuperCauseA, "LINEA:"},     {SuperCauseB, "LINEB:"},
        {SuperCauseC, "LINEC:"}, {SuperCauseD, "LINED:"},     {SuperPart2, "PART2:"},
        {SuperInjDesc, "INJDESC:"}, {SuperDoInj, "DOINJ:"}, {SuperPlinjTxtVal, "PLACE:"}};
    for (const auto& [edit, name] : prefixes) {
      if (edit != control) continue;
      prefix = name;
      // The codes field is read mask-aware; the companion fields are read as their plain text.
      value = edit == EntCodes ? TextOf(edit) : edit->text().toLatin1().toStdString();
    }
  }
  if (prefix.empty() || value.empty()) return;
  Manuals->Open(prefix + value);
}

bool TfrmEditAllInput::DuplicateCheck() {
  // Only a certificate number being entered is checked. An empty or non-numeric text raises the
  // conversion error, which the key filter shows.
  if (!Focused(CertVal)) return true;
  if (!Edit->CertExists(NumberOf(TextOf(CertVal)))) return true;
  ShowErrorMessage("Certificate number already exists.  Please re-enter.");
  FocusBack(CertVal);
  return false;
}

// ---- keys ---------------------------------------------------------------------------------

bool TfrmEditAllInput::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  // Objects that are not widgets, widgets of other windows, and every event after the model is
  // released go to the base class.
  if (widget == nullptr || widget->window() != this || !Edit) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::KeyRelease) {
    // The key-up of Ctrl+Backspace in the grid goes no further.
    auto* key = static_cast<QKeyEvent*>(event);
    // Every other key release passes on.
    return ControlOf(widget) == ICDGrid && key->key() == Qt::Key_Backspace &&
           (key->modifiers() & Qt::ControlModifier);
  }
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  try {
    // A conversion error from a command is shown and the key is eaten.
    if (FormKeyDown(watched, key)) return true;
  } catch (const ConversionError& error) {
    ShowErrorMessage(error.what());
    return true;
  }
  QWidget* control = ControlOf(widget);
  if (control == DoInjVal || control == TimeInjVal)
    LastKeyWasDelete = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
  // Grid keys with Ctrl or Alt are left to FormKeyDown and to the grid itself.
  if (control == ICDGrid && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && ICDGridKeyPress(key))
    return true;
  // Fields in capitals: a small ASCII letter is typed as the capital.
  const auto* line = dynamic_cast<const MaskedLine*>(control);
  const bool capitals = control == ICDGrid || (line != nullptr && line->Capitals());
  const QString text = key->text();
  // Example: "b" typed in a capitals field is sent again as Key_B with the text "B". The new event
  // passes this filter again, but its text is already a capital, so it is not converted twice.
  // Letters outside a to z are left as they are.
  if (capitals && text.size() == 1 && text.front() >= QLatin1Char('a') && text.front() <= QLatin1Char('z') &&
      !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    const QString upper = text.toUpper();
    QKeyEvent capital(QEvent::KeyPress, Qt::Key_A + (text.front().unicode() - 'a'), key->modifiers(), upper,
                      key->isAutoRepeat(), static_cast<ushort>(key->count()));
    QApplication::sendEvent(watched, &capital);
    return true;
  }
  return false;
}

bool TfrmEditAllInput::FormKeyDown(QObject* target, QKeyEvent* event) {
  // Only Shift, Ctrl and Alt count; any key with Shift is left to Qt, so Shift+Tab works normally.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (mods & Qt::ShiftModifier) return false;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  const int key = event->key();
  // This is decided from where the key arrived, which can differ from the InGrid flag.
  const bool inGrid = ControlOf(qobject_cast<QWidget*>(target)) == ICDGrid;

  if (!ctrl && !alt) {
    switch (key) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (inGrid) return ICDGridKeyPress(event);
        MoveFocus(true);
        return true;
      case Qt::Key_Escape:
        // Escape first closes the viewer, then the companion panel, and only then the form. Inside
        // a cell editor the form takes Escape before the editor sees it.
        if (!KIVOMsgViewer->isHidden()) {
          MsgBtnClick();
        } else if (!SuperPanel->isHidden()) {
          SuperViewClick();
        } else {
          close();
        }
        return true;
      case Qt::Key_PageUp:
        if (DuplicateCheck()) PrevBtnClick();
        return true;
      case Qt::Key_PageDown:
        NextBtnClick();
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down: {
        const bool up = key == Qt::Key_Up;
        if (inGrid) {
          const int row = ICDGrid->currentRow();
          // Moving to the first cell of the row is checked first; a failing cell keeps both the
          // cell and the key.
          if (!GridMoveTo(row, 0)) return true;
          if (row == (up ? 0 : kPartTwoRow)) {
            MoveFocus(!up);
            return true;
          }
          // Otherwise the grid moves up or down itself, through moveCursor and its check.
          return false;
        }
        // Outside the grid the arrows move like Tab and Shift+Tab, and the grid's cursor goes to
        // row 0 in the same column (column 0 if there is no current cell).
        MoveFocus(!up);
        ICDGrid->setCurrentCell(0, std::max(ICDGrid->currentColumn(), 0));
        return true;
      }
      case Qt::Key_Insert:
        InsertBtnClick();
        return true;
      case Qt::Key_F1:
        HelpBtnClick();
        return true;
      case Qt::Key_F3:
        LookUpManual();
        return true;
      case Qt::Key_F5:
        FindBtnClick();
        return true;
      case Qt::Key_F7:
        UCVal->setFocus();
        return true;
      case Qt::Key_F8:
        if (Edit->DeleteRecord()) ShowRecord();
        return true;
      default:
        return false;
    }
  }
  if (alt && !ctrl) {
    switch (key) {
      case Qt::Key_2:
        ICDGrid->setFocus();
        // After the focus is given to the grid, the cursor goes to the first cell of the Part II
        // row.
        GridMoveTo(kPartTwoRow, 0);
        return true;
      case Qt::Key_A:
        btnAIClick();
        return true;
      case Qt::Key_B:
        // Toggles writing of the recovery file.
        Edit->WriteRecovery = !Edit->WriteRecovery;
        return true;
      case Qt::Key_F:
        FindBtnClick();
        return true;
      case Qt::Key_G:
        ICDGrid->setFocus();
        return true;
      case Qt::Key_M:
        MsgBtnClick();
        return true;
      case Qt::Key_S:
        SuperViewClick();
        return true;
      case Qt::Key_F9:
        if (!DuplicateCheck()) return true;
        // A grid cell that failed its check stops the save as an invalid
        // field does.
        if (SaveRecord() && Edit->RecordValid) {
          SaveOnClose = true;
          close();
        } else {
          ShowErrorMessage("Save aborted - record has invalid data.");
        }
        return true;
      default:
        return false;
    }
  }
  if (ctrl && !alt) {
    switch (key) {
      case Qt::Key_Backspace:
        // The key release of Ctrl+Backspace is eaten in eventFilter.
        if (inGrid && gridFits_) {
          CommitGridCell();
          DeleteGridRow(ICDGrid->currentRow());
        }
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (InGrid && gridFits_) {
          CommitGridCell();
          InsertGridRow(ICDGrid->currentRow());
          GridToCodes();
        }
        return true;
      case Qt::Key_D:
        if (InGrid && gridFits_) {
          CommitGridCell();
          DeleteGridCell();
          GridToCodes();
        }
        return true;
      case Qt::Key_W:
        if (InGrid && gridFits_) {
          CommitGridCell();
          const int row = ICDGrid->currentRow();
          const int column = ICDGrid->currentColumn();
          // The cell and the model's cell are cleared directly; the codes text is not rebuilt
          // here.
          ICDGrid->item(row, column)->setText(QString());
          Edit->Cells.At(row, column).clear();
          ICDGrid->viewport()->update();
        }
        return true;
      case Qt::Key_PageUp:
        if (DuplicateCheck()) FirstBtnClick();
        return true;
      case Qt::Key_PageDown:
        LastBtnClick();
        return true;
      case Qt::Key_End:
        GridMoveTo(kPartTwoRow, 0);
        return true;
      case Qt::Key_F6: {
        const QString caption = windowTitle();
        Edit->MaybesRequested = true;
        setWindowTitle(QLatin1String(kMaybesCaption));
        SaveOnClose = true;
        // close() runs closeEvent at once, so closing_ tells whether the save went through.
        close();
        // A save that was refused (the editor is still open) leaves no
        // request behind: a later save does not update the maybes.
        if (!closing_ && Edit) {
          Edit->MaybesRequested = false;
          setWindowTitle(caption);
        }
        return true;
      }
      // Saves without the record validity test; StoreForSave still stops at a failing grid cell.
      case Qt::Key_F9:
        SaveOnClose = true;
        close();
        return true;
      default:
        return false;
    }
  }
  return false;
}

// ---- showing and closing ------------------------------------------------------------------

void TfrmEditAllInput::showEvent(QShowEvent* event) {
  // Centred only when shown by the program, not when the window system re-shows it.
  if (!event->spontaneous()) CenterFormOnMainForm(this, nullptr);  // centred on the screen
  QDialog::showEvent(event);
  if (!FileOpened) {
    // The close runs from the event loop once the show is finished.
    QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  // The manuals are created once and keep the address given before exec.
  if (!Manuals) Manuals = std::make_unique<EManuals>([](const std::string& address) { return OpenUrl(address); });
  Manuals->InfoURL = InfoURL;
  EntCodes->setFocus();
  try {
    // A record with certificate 0 is a new one, so its number must be entered first.
    if (NumberOf(Edit->GetCert()) == 0) {
      Edit->NewRecord = true;
      CertVal->setEnabled(true);
      CertVal->setFocus();
    }
  } catch (const ConversionError& error) {
    ShowErrorMessage(error.what());
  }
}

// Esc and other dialog rejects go through close, and so through the close query.
void TfrmEditAllInput::reject() { close(); }

void TfrmEditAllInput::closeEvent(QCloseEvent* event) {
  // A close after the form has already decided to close is accepted at once.
  if (closing_) {
    event->accept();
    return;
  }
  bool mayClose = false;
  try {
    mayClose = FormCloseQuery();
  } catch (const ConversionError& error) {
    // The current record could not be stored: nothing is saved and the
    // editor stays open.
    ShowErrorMessage(error.what());
    SaveOnClose = false;
  }
  if (!mayClose) {
    event->ignore();
    return;
  }
  // closing_ is set before the model is released, so FocusMoved ignores focus changes during
  // teardown.
  closing_ = true;
  FormClose();
  event->accept();
  // The dialog's result is Accepted only on the saving path.
  QDialog::done(SaveOnClose ? QDialog::Accepted : QDialog::Rejected);
}

bool TfrmEditAllInput::SaveOnCloseWork() {
  if (Mode == emGadroRejects) {
    if (!StoreForSave()) return false;
    if (!Edit->SaveGadroRejectFile()) return false;
    // An answer of mrNo closes without counting as a save, an answer of exactly 1 closes after
    // saving, and any other answer keeps the editor open.
    const int answer = Edit->MergeGadroRejectFile();
    if (answer == mrNo) {
      SaveOnClose = false;
      return true;
    }
    return answer == 1;
  }
  if (!StoreForSave()) return false;
  switch (Mode) {
    case emQCFile:
      Edit->MarkAllRejected();
      return Edit->SaveInputFile();
    case emAllInput:
      return Edit->SaveInputFile();
    case emKivoRejects:
      // The maybes are updated only for a record with messages and a Ctrl+F6 request; the request
      // is then cleared.
      if (Edit->HasMessages && Edit->MaybesRequested) {
        Edit->UpdateMaybes();
        Edit->MaybesRequested = false;
      }
      return Edit->SaveRejectWorkFile();
    case emGadroRejects:
      break;
  }
  return true;
}

bool TfrmEditAllInput::StoreForSave() {
  // The save keys without the validity test still stop at a grid cell that
  // failed its check: it stays until corrected.
  if (SaveRecord() || !GridInvalid) return true;
  ShowErrorMessage("Save aborted - record has invalid data.");
  return false;
}

bool TfrmEditAllInput::FormCloseQuery() {
  // A save that fails clears SaveOnClose and keeps the editor open.
  if (SaveOnClose) {
    if (!FileOpened) return true;
    if (SaveOnCloseWork()) return true;
    SaveOnClose = false;
    return false;
  }
  if (!FileOpened) return true;
  // Closing first closes an open viewer or companion panel, as Escape does, and keeps the form
  // open.
  if (!KIVOMsgViewer->isHidden()) {
    MsgBtnClick();
    return false;
  }
  if (!SuperPanel->isHidden()) {
    SuperViewClick();
    return false;
  }
  return ConfirmYesNo("Exit without saving?");
}

void TfrmEditAllInput::FormClose() {
  // The recovery files are rotated while the model still exists. Once Edit is null, the key filter
  // and FocusMoved do nothing.
  if (Edit) Edit->RotateRecoveryFiles();
  Manuals.reset();
  Edit.reset();
}

// ---- the opener ----------------------------------------------------------------------------

bool RunRecordEditor(TEditMode mode, const std::string& caption, const std::string& fileName, int aiColor,
                     const std::string& infoUrl, QWidget* owner) {
  // The editor lives on the stack for the modal run only.
  TfrmEditAllInput editor(owner, mode, fileName);
  if (!editor.FileOpened) {
    // This close goes through closeEvent, where an unopened file closes without a question and the
    // model is released.
    editor.close();
    return false;
  }
  editor.setWindowTitle(Latin1(caption + fileName));
  if (editor.Edit->SuperViewOpen) {
    // The AI colour is given to the companion view only when it opened.
    if (companion::TSuperView* view = editor.SuperViewObject()) view->AiPanelColor = aiColor;
  }
  // Set before exec, because showEvent copies it into the manuals.
  editor.InfoURL = infoUrl;
  editor.exec();
  // True only when the editor closed through a save that kept SaveOnClose set.
  return editor.SaveOnClose;
}

}  // namespace kivo::editor
