/*
 * Builds the merge dialog: the data folder's path, a sorted source list, a destination list and
 * the buttons that move names between them. LoadFileList fills the source from ListMergeableFiles
 * for a mask. The user moves names by button, by double-click or with F2 (Shift+F2 moves all). The
 * destination keeps the order in which names arrived, and GetSelectedFiles returns that order.
 * Names sent back are inserted at their sorted place, so the source stays in NameBefore order.
 * ChooseMergeFiles runs the whole sequence modally, and rejecting the dialog empties the
 * destination first.
 */
#include "app/gui/GadroMergeFilesDlg.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/core/VlnMerge.h"
#include "platform/sys/FileNames.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

// Names are bytes. Latin-1 maps each byte to one character and Bytes maps it back, so a name
// passes through the list widgets unchanged.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

// Only A to Z are folded; every other byte, including those above 127, compares as it is.
char LowerAscii(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// The order of the source list, as ListMergeableFiles gives it: ASCII
// letter case ignored, then as bytes.
bool NameBefore(const QString& a, const QString& b) {
  const std::string x = Bytes(a);
  const std::string y = Bytes(b);
  // Comparing as unsigned char puts bytes above 127 after all ASCII bytes.
  const bool folded = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
    return static_cast<unsigned char>(LowerAscii(p)) < static_cast<unsigned char>(LowerAscii(q));
  });
  const bool foldedAfter = std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(), [](char p, char q) {
    return static_cast<unsigned char>(LowerAscii(p)) < static_cast<unsigned char>(LowerAscii(q));
  });
  // When neither name comes first with case folded, they differ only in ASCII case or are equal,
  // and plain byte order decides. For example, "abc" against "ABC" folds equal, and "ABC" goes
  // first because 'A' (65) is below 'a' (97).
  if (folded || foldedAfter) return folded;
  return x < y;
}

QFrame* Panel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameShape(QFrame::NoFrame);
  return panel;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TGadroMergeFilesDlg::TGadroMergeFilesDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("GadroMergeFilesDlg"));
  setWindowTitle(QStringLiteral("Merge Files Dialog"));
  // Removes the title bar's question-mark button; help comes from the Help button and from F1.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* dirPathPnl = Panel(this, "DirPathPnl");
  auto* label1 = new QLabel(QStringLiteral("Current Data  Path is:"), dirPathPnl);
  label1->setObjectName(QStringLiteral("Label1"));
  dataDirPathStcLbl_ = new QLabel(dirPathPnl);
  dataDirPathStcLbl_->setObjectName(QStringLiteral("DataDirPathStcLbl"));
  dataDirPathStcLbl_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The fixed size stops a long path from widening the dialog.
  dataDirPathStcLbl_->setFixedSize(320, 21);
  auto* dirRow = new QHBoxLayout(dirPathPnl);
  dirRow->addWidget(label1);
  dirRow->addWidget(dataDirPathStcLbl_);
  dirRow->addStretch();

  auto* listBoxPnl = Panel(this, "ListBoxPnl");
  auto* srcLabel = new QLabel(QStringLiteral("Mergeable Files List:"), listBoxPnl);
  srcLabel->setObjectName(QStringLiteral("SrcLabel"));
  auto* dstLabel = new QLabel(QStringLiteral("Destination List:"), listBoxPnl);
  dstLabel->setObjectName(QStringLiteral("DstLabel"));
  srcList_ = new QListWidget(listBoxPnl);
  srcList_->setObjectName(QStringLiteral("SrcList"));
  dstList_ = new QListWidget(listBoxPnl);
  dstList_->setObjectName(QStringLiteral("DstList"));
  for (QListWidget* list : {srcList_, dstList_}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter lets eventFilter see the F2 key in either list.
    list->installEventFilter(this);
  }
  includeBtn_ = Button(listBoxPnl, "IncludeBtn", "&>");
  incAllBtn_ = Button(listBoxPnl, "IncAllBtn", ">>");
  excludeBtn_ = Button(listBoxPnl, "ExcludeBtn", "&<");
  exAllBtn_ = Button(listBoxPnl, "ExAllBtn", "<<");
  auto* moves = new QVBoxLayout;
  moves->addStretch();
  for (QPushButton* button : {includeBtn_, incAllBtn_, excludeBtn_, exAllBtn_}) moves->addWidget(button);
  moves->addStretch();
  auto* lists = new QGridLayout(listBoxPnl);
  lists->addWidget(srcLabel, 0, 0);
  lists->addWidget(dstLabel, 0, 2);
  lists->addWidget(srcList_, 1, 0);
  lists->addLayout(moves, 1, 1);
  lists->addWidget(dstList_, 1, 2);

  auto* btnPnl = Panel(this, "BtnPnl");
  auto* okBtn = Button(btnPnl, "OKBtn", "OK");
  auto* cancelBtn = Button(btnPnl, "CancelBtn", "Cancel");
  auto* helpBtn = Button(btnPnl, "HelpBtn", "Help");
  auto* buttons = new QHBoxLayout(btnPnl);
  buttons->addStretch();
  buttons->addWidget(okBtn);
  buttons->addWidget(cancelBtn);
  buttons->addWidget(helpBtn);
  buttons->addStretch();

  auto* form = new QVBoxLayout(this);
  form->addWidget(dirPathPnl);
  form->addWidget(listBoxPnl, 1);
  form->addWidget(btnPnl);
  // Fixes the window at the layout's preferred size, but no smaller than 480 by 320.
  setFixedSize(sizeHint().expandedTo(QSize(480, 320)));

  connect(includeBtn_, &QPushButton::clicked, this, [this] { IncludeBtnClick(); });
  connect(incAllBtn_, &QPushButton::clicked, this, [this] { IncAllBtnClick(); });
  connect(excludeBtn_, &QPushButton::clicked, this, [this] { ExcludeBtnClick(); });
  connect(exAllBtn_, &QPushButton::clicked, this, [this] { ExAllBtnClick(); });
  // A double-click acts like the include or exclude button on the current item.
  connect(srcList_, &QListWidget::itemDoubleClicked, this, [this] { IncludeBtnClick(); });
  connect(dstList_, &QListWidget::itemDoubleClicked, this, [this] { ExcludeBtnClick(); });
  connect(okBtn, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancelBtn, &QPushButton::clicked, this, [this] { reject(); });
  connect(helpBtn, &QPushButton::clicked, this, [] { ShowHelp(kHelpContext); });
  // Both lists are empty at this point, so all four move buttons start disabled.
  UpdateButtons();

  // The middle of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

bool TGadroMergeFilesDlg::LoadFileList(const std::string& mask) {
  // Both lists are emptied first, so a second call replaces everything the first one offered.
  FileMask = mask;
  srcList_->clear();
  dstList_->clear();
  dataDirPathStcLbl_->setText(Latin1(sys::DirectoryOf(mask)));
  // Inserting through AddToSource keeps the source sorted whatever order the names arrive in.
  for (const std::string& name : ListMergeableFiles(mask)) AddToSource(Latin1(name));
  UpdateButtons();
  // The dialog can still be shown when this is false; it then simply offers nothing.
  return srcList_->count() > 0;
}

void TGadroMergeFilesDlg::GetSelectedFiles(std::vector<std::string>& names) const {
  // Appends to names without clearing it first.
  for (int i = 0; i < dstList_->count(); ++i) names.push_back(Bytes(dstList_->item(i)->text()));
}

bool TGadroMergeFilesDlg::HasSelectedFiles() const { return dstList_->count() > 0; }

// The destination is emptied before the base reject, so GetSelectedFiles after a cancel yields
// nothing.
void TGadroMergeFilesDlg::reject() {
  dstList_->clear();
  QDialog::reject();
}

void TGadroMergeFilesDlg::AddToSource(const QString& name) {
  int at = 0;
  while (at < srcList_->count() && !NameBefore(name, srcList_->item(at)->text())) ++at;
  srcList_->insertItem(at, name);
}

void TGadroMergeFilesDlg::UpdateButtons() {
  const bool source = srcList_->count() > 0;
  const bool destination = dstList_->count() > 0;
  includeBtn_->setEnabled(source);
  incAllBtn_->setEnabled(source);
  excludeBtn_->setEnabled(destination);
  exAllBtn_->setEnabled(destination);
}

void TGadroMergeFilesDlg::IncludeBtnClick() {
  const int row = srcList_->currentRow();
  // A current item can be unselected, and then nothing moves.
  if (row >= 0 && srcList_->currentItem()->isSelected()) {
    // takeItem removes the item without deleting it, and addItem appends it. The destination's
    // order is therefore the order of inclusion.
    dstList_->addItem(srcList_->takeItem(row));
    // Clearing the current row in both lists means a further click moves nothing until the user
    // picks another item.
    srcList_->setCurrentRow(-1);
    dstList_->setCurrentRow(-1);
  }
  UpdateButtons();
  srcList_->setFocus();
}

void TGadroMergeFilesDlg::ExcludeBtnClick() {
  const int row = dstList_->currentRow();
  if (row >= 0 && dstList_->currentItem()->isSelected()) {
    QListWidgetItem* item = dstList_->takeItem(row);
    AddToSource(item->text());
    // AddToSource inserts a new item made from the text, so the taken item is deleted here.
    delete item;
    srcList_->setCurrentRow(-1);
    dstList_->setCurrentRow(-1);
  }
  UpdateButtons();
  dstList_->setFocus();
}

void TGadroMergeFilesDlg::IncAllBtnClick() {
  while (srcList_->count() > 0) dstList_->addItem(srcList_->takeItem(0));
  UpdateButtons();
}

void TGadroMergeFilesDlg::ExAllBtnClick() {
  // Each returning name is reinserted at its sorted place rather than appended.
  while (dstList_->count() > 0) {
    QListWidgetItem* item = dstList_->takeItem(0);
    AddToSource(item->text());
    delete item;
  }
  UpdateButtons();
}

bool TGadroMergeFilesDlg::eventFilter(QObject* watched, QEvent* event) {
  // The action runs on key release, not key press.
  if ((watched == srcList_ || watched == dstList_) && event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto* list = static_cast<QListWidget*>(watched);
    if (key->key() == Qt::Key_F2 && list->count() > 0) {
      // Shift alone means all and no modifier means one; any other modifier combination passes the
      // key on unhandled.
      const bool all = key->modifiers() == Qt::ShiftModifier;
      if (!all && key->modifiers() != Qt::NoModifier) return QDialog::eventFilter(watched, event);
      if (watched == srcList_)
        all ? IncAllBtnClick() : IncludeBtnClick();
      else
        all ? ExAllBtnClick() : ExcludeBtnClick();
      // The key is consumed, so the list does not handle it as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TGadroMergeFilesDlg::keyPressEvent(QKeyEvent* event) {
  // F1 with any modifier goes to the base handler instead.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    ShowHelp(kHelpContext);
    return;
  }
  QDialog::keyPressEvent(event);
}

std::optional<std::vector<std::string>> ChooseMergeFiles(const std::string& mask, QWidget* owner) {
  TGadroMergeFilesDlg dialog(owner);
  // The result is not checked, so the dialog is shown even when there is nothing to merge.
  dialog.LoadFileList(mask);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::string> names;
  dialog.GetSelectedFiles(names);
  // After OK this can be an empty vector when nothing was moved, which differs from the nullopt of
  // a cancel.
  return names;
}

}  // namespace kivo::app
