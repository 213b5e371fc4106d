#include "shared/gui/MsgDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QWindow>
#include <algorithm>

namespace kivo {

namespace {

constexpr int kClientWidth = 356;
constexpr int kClientHeight = 154;
// The text's designed room; the busy indicator and the button sit below it.
constexpr int kTextHeight = 70;
constexpr int kBarTop = 90;
constexpr int kButtonTop = 120;
// How long the box waits for the window system to show it.
constexpr qint64 kExposeWaitMs = 1000;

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
  messageTxt_->setGeometry(8, 8, 341, kTextHeight);

  // Any busy indicator will do; this one moves whenever events are let
  // through.
  animate_ = new QProgressBar(this);
  animate_->setObjectName(QStringLiteral("Animate"));
  animate_->setRange(0, 0);
  animate_->setTextVisible(false);
  animate_->setGeometry(48, kBarTop, 260, 20);

  cancelBtn_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  cancelBtn_->setGeometry(140, kButtonTop, 75, 25);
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

void TMsgDialog::FitText() {
  // The text wraps at the label's width; in a wide font it can take more
  // lines than the designed room holds. The label then grows by what is
  // missing, and the box with it.
  const QRect needed = messageTxt_->fontMetrics().boundingRect(
      QRect(0, 0, messageTxt_->contentsRect().width(), QWIDGETSIZE_MAX), Qt::AlignCenter | Qt::TextWordWrap,
      messageTxt_->text());
  const int extra = std::max(0, needed.height() - kTextHeight);
  messageTxt_->resize(messageTxt_->width(), kTextHeight + extra);
  animate_->move(animate_->x(), kBarTop + extra);
  cancelBtn_->move(cancelBtn_->x(), kButtonTop + extra);
  setFixedSize(kClientWidth, kClientHeight + extra);
}

void TMsgDialog::ShowAndPaint() {
  FitText();
  show();
  raise();
  // Nothing painted reaches the screen before the window system has mapped
  // the window and exposed it, which a window manager does only after it
  // has framed it: let the window system's events (but no input) through
  // until then, or for a second at most, then paint.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QWindow* window = windowHandle();
    if ((window != nullptr && window->isExposed()) || waited.elapsed() >= kExposeWaitMs) break;
    QThread::msleep(5);
  }
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kivo
