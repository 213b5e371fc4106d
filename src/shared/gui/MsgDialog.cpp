#include "shared/gui/MsgDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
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
constexpr int kExposeWaitMs = 1000;

// Ends a wait when the window it watches is exposed.
class ExposeWatch : public QObject {
 public:
  ExposeWatch(QWindow& window, QEventLoop& wait) : window_(window), wait_(wait) { window_.installEventFilter(this); }
  ~ExposeWatch() override { window_.removeEventFilter(this); }
  ExposeWatch(const ExposeWatch&) = delete;
  ExposeWatch& operator=(const ExposeWatch&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window takes the event first; it is exposed once it has.
    if (watched == &window_ && event->type() == QEvent::Expose)
      QMetaObject::invokeMethod(&wait_, [this] {
        if (window_.isExposed()) wait_.quit();
      }, Qt::QueuedConnection);
    return false;
  }

 private:
  QWindow& window_;
  QEventLoop& wait_;
};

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
  // the window and exposed it. The box is painted the moment its expose
  // arrives: the window system's events (but no input) are let through as
  // they come, without polling, so that the creator's work starts as soon
  // as the box shows; a window system that never exposes it (no window
  // manager framing it) holds the work up for a second at most.
  QWindow* const window = windowHandle();
  if (window != nullptr && !window->isExposed()) {
    QEventLoop wait;
    ExposeWatch watch(*window, wait);
    QTimer::singleShot(kExposeWaitMs, &wait, &QEventLoop::quit);
    // The expose may have come in while the window was being shown.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!window->isExposed()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  }
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kivo
