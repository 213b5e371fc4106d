#pragma once
// The modal record editor: shows one record of a record file at a time, lets
// the coder change its fields and its codes (as a text and as a grid of one
// code per cell), move through the records, find, add and delete records,
// read the record's processing messages and the companion product's version
// of the certificate, open the coding manuals, and save the file (with the
// merges its mode asks for) or leave without saving.
//
// The form sees every key before the focused control (an event filter on
// its controls). A field's exit check runs when the focus moves from it to
// another control of this form, not when a message box or another window
// takes the focus. Escape, the close box, the Close button and the save keys
// all go through one close question.
#include <QDialog>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <string>

#include "editor/EManuals.h"
#include "editor/EditMode.h"
#include "editor/EditorFiles.h"
#include "editor/GridEditing.h"
#include "editor/KivoEdit.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace kivo::companion {
class TSuperView;
}

namespace kivo::editor {

// The code grid: a table of 6 rows by 8 texts whose current cell can only be
// left when the form allows it.
class TCodeGrid : public QTableWidget {
 public:
  explicit TCodeGrid(QWidget* parent);
  // Asked before the user moves the current cell (keys, Tab, mouse); false
  // keeps the cell.
  std::function<bool()> CanLeaveCell;
  // Closes the cell editor, if one is open; its text is already in the cell.
  void CloseCellEditor();
  // The open cell editor, or null.
  QWidget* CellEditor() const;

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// What the editor works with when the program runs: the run's shared files,
// the program's current directory and the companion tables.
EditorEnvironment DefaultEditorEnvironment();

class TfrmEditAllInput : public QDialog {
  Q_OBJECT
 public:
  // Opens fileName in mode; "Unable to open file." and FileOpened false
  // when it cannot be opened or holds no record.
  TfrmEditAllInput(QWidget* owner, TEditMode mode, std::string fileName,
                   EditorEnvironment environment = DefaultEditorEnvironment());
  ~TfrmEditAllInput() override;

  std::string FileName;
  // The mode asked for; it stays when the model changes its own mode after
  // a crash-recovery restore.
  TEditMode Mode;
  bool FileOpened = true;
  bool SaveOnClose = false;
  bool LastKeyWasDelete = false;
  bool InGrid = false;
  bool GridInvalid = false;
  std::unique_ptr<EManuals> Manuals;
  // The manual look-up pattern.
  std::string InfoURL;
  std::unique_ptr<TKivoEdit> Edit;

  // The companion-record view of the model, or null.
  companion::TSuperView* SuperViewObject() const;

  // ---- controls (object names as their member names)
  QLineEdit* CertVal;
  QLineEdit* EntCodes;
  TCodeGrid* ICDGrid;
  QLineEdit* RejectVal;
  QLineEdit* UCVal;
  QLineEdit* KIVORejectVal;
  QLineEdit* MODVal;
  QLineEdit* ActVal;
  QLineEdit* AutopVal;
  QLineEdit* FindingsVal;
  QLineEdit* TobacVal;
  QLineEdit* PregVal2;
  QLineEdit* CertifierVal;
  QLineEdit* POIVal;
  QLineEdit* IAWVal;
  QLineEdit* DoInjVal;
  QLineEdit* TimeInjVal;
  QLineEdit* StateVal;
  QLabel* RecCountLbl;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
  QPushButton* FirstBtn;
  QPushButton* PrevBtn;
  QPushButton* NextBtn;
  QPushButton* LastBtn;
  QPushButton* FindBtn;
  QPushButton* MsgBtn;
  QPushButton* InsertBtn;
  QPushButton* SuperView;
  QFrame* MsgPanel;
  QLabel* MsgLabel;
  QPlainTextEdit* KIVOMsgViewer;
  QFrame* SuperPanel;
  QLineEdit *SuperSex, *SuperAge, *SuperUnit, *SuperDOD;
  QLineEdit *SuperCauseA, *SuperCauseB, *SuperCauseC, *SuperCauseD;
  QLineEdit *SuperDurA, *SuperDurB, *SuperDurC, *SuperDurD;
  QLineEdit *SuperPart2, *SuperInjDesc, *SuperDoInj, *SuperDoSurg, *SuperPlinj, *SuperTobacco, *SuperPregnant;
  QLabel *Line1aLbl, *Line1bLbl, *Line1cLbl, *Line1dLbl, *Part2Lbl;
  QPushButton* btnAI;
  QLineEdit* SuperPlinjTxtVal;
  QLabel* SuperPlinjTxtLbl;
  QLineEdit* SuperTranSpecVal;
  QLabel* SuperTranSpecLbl;
  QStatusBar* StatusBar1;
  // The five panels of the status bar.
  QLabel* StatusPanels[5];

  // ---- operations
  void ShowRecord();
  void ShowRecordMessages();
  void ShowSuperView();
  // Stores the controls into the current record; whether it may be left.
  bool SaveRecord();
  void LookUpManual();

  // ---- the code grid
  void CodesToGrid();
  void GridToCodes();
  void EntCodesToGrid();
  void CommitGridCell();
  void ClearGridRow(int row);
  void DeleteGridRow(int row);
  void DeleteGridCell();
  void InsertGridRow(int row);
  // The texts of the grid's cells.
  GridTexts GridCells() const;

  // ---- commands behind the hidden buttons and the key table
  void FirstBtnClick();
  void PrevBtnClick();
  void NextBtnClick();
  void LastBtnClick();
  void FindBtnClick();
  void MsgBtnClick();
  void SuperViewClick();
  void btnAIClick();
  void InsertBtnClick();
  void HelpBtnClick();

  // The help context of a control (0: none).
  int HelpContextOf(const QWidget* control) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 public slots:
  // Escape and the Cancel button close through the close question.
  void reject() override;

 private:
  friend class GridDelegate;

  void BuildControls();
  void SetText(QLineEdit* edit, const std::string& text);
  std::string TextOf(const QLineEdit* edit) const;
  // The control that has the focus in this form (the grid for its cell
  // editor), or null.
  QWidget* FocusedControl() const;
  bool Focused(const QWidget* control) const;
  // The control a widget belongs to (the grid for its cell editor).
  QWidget* ControlOf(QWidget* widget) const;
  // The next (or previous) control in tab order that can take the focus.
  void MoveFocus(bool forward);

  bool FormKeyDown(QObject* target, QKeyEvent* event);
  bool ICDGridKeyPress(QKeyEvent* event);
  // PgUp, Ctrl+PgUp and Alt+F9 from the certificate field: false (after the
  // message, focus back in the field) when its number is another record's.
  bool DuplicateCheck();
  bool FormCloseQuery();
  void FormClose();
  // Saves the file as the mode asks when the form closes with SaveOnClose;
  // false when it could not be saved (the form then stays open).
  bool SaveOnCloseWork();
  // SaveRecord for a save that closes the form: false (with the message)
  // while a grid cell has failed its check.
  bool StoreForSave();
  void Navigate(int (TKivoEdit::*move)());
  void SetTypingMode(bool insert);
  void SetPanelColour(int colour);
  void SetPanelButtonFace();
  // After a panel was shown or hidden: the form takes the size its
  // contents need (not keeping the room of a panel that went) and stays on
  // the screen.
  void FitToContents();

  // ---- field handlers
  void FocusMoved(QWidget* old, QWidget* now);
  void EnterControl(QWidget* control);
  void ExitControl(QWidget* control);
  // A refused field takes the focus back, as if entered again.
  void FocusBack(QLineEdit* field);
  void OneCharChange(QLineEdit* edit);
  void UCValChange();
  void CertValChange();
  void InjuryChange(QLineEdit* edit, int endOfMask);
  bool UCValExit();
  bool CertValExit();
  bool DoInjValExit();
  bool TimeInjValExit();
  void EntCodesExit();
  bool ICDGridExit();
  void ICDGridEnter();
  void ICDGridSetEditText(int row, int column, const QString& text);
  // Moves the grid's current cell, unless the cell being left fails its
  // check while the grid has the focus.
  bool GridMoveTo(int row, int column);
  bool CurrentCellValid();
  void WriteGrid(const GridTexts& texts);

  // While true, focus moves made by the form itself run no exit checks.
  bool quietFocus_ = false;
  // While true, the form itself is setting a field's text.
  bool settingText_ = false;
  bool closing_ = false;
  bool insertMode_ = false;
  // The current record's codes all fit the grid; otherwise the grid is
  // empty and read-only.
  bool gridFits_ = true;
  QList<QWidget*> tabOrder_;
  EditorEnvironment environment_;
};

// Opens the record editor on fileName in mode, modally: the caption is
// caption followed by the path, the companion panel of an additional-
// information record has aiColor (a colour value 0x00BBGGRR), and the manual
// look-ups use infoUrl. Returns whether the editor was left with a save.
bool RunRecordEditor(TEditMode mode, const std::string& caption, const std::string& fileName, int aiColor,
                     const std::string& infoUrl, QWidget* owner = nullptr);

}  // namespace kivo::editor
