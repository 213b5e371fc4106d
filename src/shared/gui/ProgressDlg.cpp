#include "shared/gui/ProgressDlg.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "shared/gui/FormPlacement.h"

namespace kivo {

namespace {

constexpr int kWindowWidth = 297;
constexpr int kHeightWithText = 133;
constexpr int kHeightWithoutText = 98;
// Where a control of the style not in use is parked: outside the window.
constexpr int kParkedLeft = 293;
// The text line's left edge, and the room right of its text.
constexpr int kTextLeft = 45;
constexpr int kTextRight = 25;

QColor ToQColor(TColor color) { return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF); }

QString FromBytes(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The program's main window, if one is shown.
QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible()) return widget;
  }
  return nullptr;
}

}  // namespace

// ---- the gauge ------------------------------------------------------------------

TCGauge::TCGauge(QWidget* parent)
    : QWidget(parent), fore_(ToQColor(clBlue)), text_(ToQColor(clBlack)) {
  // paintEvent covers every pixel of the gauge, so what lies beneath it
  // (the window's background, the bevel) need not be painted first at each
  // of a run's redraws.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCGauge::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  update();
}

void TCGauge::SetProgress(int value) {
  value_ = value;
  update();
}

void TCGauge::SetForeColor(const QColor& color) {
  fore_ = color;
  update();
}

void TCGauge::SetTextColor(const QColor& color) {
  text_ = color;
  update();
}

int TCGauge::PercentDone() const {
  if (maximum_ <= minimum_) return 0;
  const long long percent = (static_cast<long long>(value_) - minimum_) * 100 / (maximum_ - minimum_);
  return static_cast<int>(std::clamp<long long>(percent, 0, 100));
}

void TCGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect();
  painter.fillRect(area, palette().color(QPalette::Button));
  QRect filled = area;
  filled.setWidth(area.width() * PercentDone() / 100);
  painter.fillRect(filled, fore_);
  painter.setPen(text_);
  painter.drawText(area, Qt::AlignCenter, QString::number(PercentDone()) + "%");
}

// ---- the window -----------------------------------------------------------------

TProgressDlg::TProgressDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("ProgressDlg");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setModal(false);
  // A text or position set within the repaint interval is drawn when the
  // interval is over, also when the run makes no further call by then.
  pendingTimer_ = new QTimer(this);
  pendingTimer_->setSingleShot(true);
  pendingTimer_->setInterval(kRepaintInterval);
  connect(pendingTimer_, &QTimer::timeout, this, [this] { DrawPending(); });

  ProgBar = new QProgressBar(this);
  ProgBar->setObjectName("ProgBar");
  ProgBar->setTextVisible(false);
  GaugeBvl = new QFrame(this);
  GaugeBvl->setObjectName("GaugeBvl");
  GaugeBvl->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Gauge = new TCGauge(this);
  Gauge->setObjectName("Gauge");
  TextLbl = new QLabel(this);
  TextLbl->setObjectName("TextLbl");
  TextLbl->setTextFormat(Qt::PlainText);
  TextLbl->hide();
  CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setDefault(true);
  CancelBtn->setAutoDefault(true);
  EstTimeLbl = new QLabel(this);
  EstTimeLbl->setObjectName("EstTimeLbl");
  EstTimeLbl->hide();
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->hide();
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

  Refresh();
}

TProgressDlg::~TProgressDlg() = default;

void TProgressDlg::CancelBtnClick() { ProgressWindow::CancelBtnClick(); }

void TProgressDlg::reject() { CancelBtnClick(); }

void TProgressDlg::closeEvent(QCloseEvent* event) {
  if (concealing_) {
    event->accept();
    return;
  }
  event->ignore();
  CancelBtnClick();
}

void TProgressDlg::DrawLater() {
  if (!pendingTimer_->isActive()) pendingTimer_->start();
}

void TProgressDlg::Refresh() {
  setWindowTitle(FromBytes(Caption()));
  // The window is as wide as its text line needs (the designed width at
  // least), and never narrower during its run, so that it does not jump
  // from record to record; the gauge or bar spans it.
  const QString text = FromBytes(ShownText());
  const int textWidth = TextLbl->fontMetrics().horizontalAdvance(text);
  width_ = std::max({width_, kWindowWidth, kTextLeft + textWidth + kTextRight});
  const int barWidth = width_ - 45;
  if (Style() == ptWin95) {
    ProgBar->setGeometry(20, 13, barWidth, 22);
    GaugeBvl->setGeometry(kParkedLeft, 13, barWidth, 25);
    Gauge->setGeometry(kParkedLeft, 13, barWidth - 4, 19);
  } else {
    GaugeBvl->setGeometry(20, 13, barWidth, 25);
    Gauge->setGeometry(23, 16, barWidth - 4, 19);
    Gauge->SetForeColor(ToQColor(FillColor()));
    Gauge->SetTextColor(ToQColor(TextColor()));
    ProgBar->setGeometry(kParkedLeft, 13, barWidth, 22);
  }
  // The control of the other style is parked and hidden (a window wider
  // than the designed one would show it).
  ProgBar->setVisible(Style() == ptWin95);
  GaugeBvl->setVisible(Style() != ptWin95);
  Gauge->setVisible(Style() != ptWin95);
  // Only the control in use follows the range and the position (a run sets
  // them at every redraw); a change of style brings the other up to date
  // as it is shown.
  if (Style() == ptWin95) {
    ProgBar->setRange(StartPosition(), EndPosition());
    ProgBar->setValue(std::clamp(Position(), StartPosition(), EndPosition()));
  } else {
    Gauge->SetRange(StartPosition(), EndPosition());
    Gauge->SetProgress(Position());
  }

  TextLbl->setText(text);
  TextLbl->setVisible(TextVisible());
  const int textHeight = std::max(13, TextLbl->fontMetrics().height());
  TextLbl->setGeometry(kTextLeft, 46, std::max(285, textWidth), textHeight);
  // The button keeps its designed size unless its caption needs more, and
  // stays in the middle; the window grows with a taller text line.
  const QSize button = ButtonSize();
  CancelBtn->resize(button);
  const int buttonLeft = 118 + (width_ - kWindowWidth - (button.width() - 64)) / 2;
  if (TextVisible()) {
    const int buttonTop = 78 + textHeight - 13;
    setFixedSize(width_, std::max(kHeightWithText, buttonTop + button.height() + 34));
    CancelBtn->move(buttonLeft, buttonTop);
  } else {
    setFixedSize(width_, std::max(kHeightWithoutText, 46 + button.height() + 31));
    CancelBtn->move(buttonLeft, 46);
  }
}

QSize TProgressDlg::ButtonSize() {
  // A run redraws the window up to 25 times a second; the caption and its
  // font do not change in between, and measuring the caption is the
  // costliest part of a redraw.
  if (buttonSize_.isEmpty() || CancelBtn->font() != buttonFont_) {
    buttonFont_ = CancelBtn->font();
    const QFontMetrics metrics(buttonFont_);
    buttonSize_ = QSize(metrics.horizontalAdvance(CancelBtn->text().remove(QLatin1Char('&'))) + 16,
                        metrics.height() + 6)
                      .expandedTo(QSize(64, 21));
  }
  return buttonSize_;
}

void TProgressDlg::Present() {
  if (CenterOnMainForm()) {
    CenterFormOnMainForm(this, MainWindow());
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    move(available.center() - rect().center());
  }
  show();
  raise();
  CancelBtn->setFocus();
}

void TProgressDlg::Conceal() {
  concealing_ = true;
  hide();
  concealing_ = false;
}

}  // namespace kivo
