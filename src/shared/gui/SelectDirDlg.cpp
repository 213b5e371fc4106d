/*
 * Lets the user pick a folder from a read-only tree of the file system that lists folders only.
 * SetInitialDirectory preselects a starting folder. OK copies the tree's selection into ChosenDir
 * and accepts, while the Cancel button clears InitialDir and rejects. Paths pass between
 * std::string and QString in the local 8-bit encoding.
 */
#include "shared/gui/SelectDirDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

namespace kivo {

TSelectDirDlg::TSelectDirDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TSelectDirDlg"));
  setWindowTitle(QStringLiteral("Select Directory"));
  resize(496, 343);

  // The folders only, read-only: no renaming, dragging or dropping.
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  // An empty root path makes the model start from the top of the file system.
  model_->setRootPath(QString());

  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("DirectoryTreeView"));
  tree_->setModel(model_);
  // Only column 0, the name, stays visible.
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  tree_->setDragEnabled(false);
  tree_->setAcceptDrops(false);
  tree_->setDragDropMode(QAbstractItemView::NoDragDrop);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->expand(model_->index(QDir::rootPath()));

  auto* okBtn = new QPushButton(QStringLiteral("&OK"), this);
  okBtn->setObjectName(QStringLiteral("OKBtn"));
  okBtn->setDefault(true);
  auto* cancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  cancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  cancelBtn->setAutoDefault(false);
  connect(okBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  // Only the Cancel button clears InitialDir; Escape or the window's close button reject without
  // clearing it.
  connect(cancelBtn, &QPushButton::clicked, this, [this] {
    CancelBtnClick();
    reject();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okBtn);
  buttons->addWidget(cancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  layout->addLayout(buttons);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

void TSelectDirDlg::SetInitialDirectory(const std::string& dir) {
  // InitialDir keeps dir even when it names no folder.
  InitialDir = dir;
  const QString path = QString::fromLocal8Bit(dir.data(), static_cast<qsizetype>(dir.size()));
  if (dir.empty() || !QFileInfo(path).isDir()) return;
  // The model is indexed by absolute path. An index the model does not know leaves the tree
  // without a selection.
  const QModelIndex index = model_->index(QFileInfo(path).absoluteFilePath());
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

std::string TSelectDirDlg::SelectedDirectory() const {
  const QModelIndexList selected = tree_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return {};
  // Single selection, so the first selected row is the only one.
  return model_->filePath(selected.first()).toLocal8Bit().toStdString();
}

void TSelectDirDlg::OKBtnClick() {
  // ChosenDir is empty when nothing is selected, and the dialog still accepts.
  ChosenDir = SelectedDirectory();
  accept();
}

}  // namespace kivo
