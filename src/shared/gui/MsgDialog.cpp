#include "shared/gui/MsgDialog.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace kivo {

namespace {

constexpr int kClientWidth = 356;
constexpr int kClientHeight = 154;

}  // namespace

QPoint MsgDialogPosition(const QRect& form, const QSize& window) {
  return {form.left() + form.width() / 2 - window.width() / 2,
          form.top() + form.height() / 2 - window.height() / 2};
}

TMsgDialog::TMsgDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TMsgDialog"));
  setWindowTitle(QStringLiteral("Attention!"));
  setModal(false);
  setFixedSize(kClientWidth, kClientHeight);

  messageTxt_ = new QLabel(this);
  messageTxt_->setObjectName(QStringLiteral("MessageTxt"));
  messageTxt_->setTextFormat(Qt::PlainText);
  messageTxt_->setAlignment(Qt::AlignCenter);
  messageTxt_->setWordWrap(true);
  QFont font = messageTxt_->font();
  font.setBold(true);
  font.setPointSize(12);
  messageTxt_->setFont(font);
  messageTxt_->setGeometry(8, 8, 341, 70);

  // Any busy indicator will do; this one moves whenever events are let
  // through.
  animate_ = new QProgressBar(this);
  animate_->setObjectName(QStringLiteral("Animate"));
  animate_->setRange(0, 0);
  animate_->setTextVisible(false);
  animate_->setGeometry(48, 90, 260, 20);

  cancelBtn_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  cancelBtn_->setGeometry(140, 120, 75, 25);
  cancelBtn_->setEnabled(false);
  cancelBtn_->hide();
  connect(cancelBtn_, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(MsgDialogPosition(screen->availableGeometry(), frameGeometry().size()));
  }
}

TMsgDialog::TMsgDialog(const QWidget& form) : TMsgDialog(nullptr) {
  move(MsgDialogPosition(form.frameGeometry(), frameGeometry().size()));
}

void TMsgDialog::ShowAndPaint() {
  show();
  raise();
  // The window system's show and expose arrive as events; let them (but no
  // input) through, then paint.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  repaint();
}

}  // namespace kivo
