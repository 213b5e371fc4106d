#pragma once
// The progress window of long runs: a percentage gauge (or a progress bar),
// one line of text and a Cancel button, beside the work (modeless), on top
// of the other windows. It has no close button; a close request, Escape and
// Enter all act as Cancel.
#include <QDialog>
#include <QFont>
#include <QSize>
#include <QWidget>

#include "shared/ProgressDialog.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class QTimer;

namespace kivo {

// A percentage gauge: the filled part in the fill colour, the percentage
// in the middle.
class TCGauge : public QWidget {
  Q_OBJECT
 public:
  explicit TCGauge(QWidget* parent = nullptr);
  void SetRange(int minimum, int maximum);
  void SetProgress(int value);
  void SetForeColor(const QColor& color);
  void SetTextColor(const QColor& color);
  // The percentage shown (0-100).
  int PercentDone() const;
  const QColor& ForeColor() const { return fore_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int value_ = 0;
  QColor fore_;
  QColor text_;
};

class TProgressDlg : public QDialog, public ProgressWindow {
  Q_OBJECT
 public:
  explicit TProgressDlg(QWidget* parent = nullptr);
  ~TProgressDlg() override;

  QProgressBar* ProgBar;
  TCGauge* Gauge;
  QFrame* GaugeBvl;
  QLabel* TextLbl;
  QPushButton* CancelBtn;
  QLabel* EstTimeLbl;
  QLabel* Label1;

  // Escape: the Cancel button.
  void reject() override;

 protected:
  void Refresh() override;
  void Present() override;
  void Conceal() override;
  void DrawLater() override;
  // A close request acts as Cancel.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CancelBtnClick();
  // The Cancel button's size: its designed size unless its caption needs
  // more. Measured again only when the button's font changed.
  QSize ButtonSize();
  bool concealing_ = false;
  QTimer* pendingTimer_;
  // The window's width: the widest its text line has needed so far.
  int width_ = 0;
  // The font the button size was measured in, and that size.
  QFont buttonFont_;
  QSize buttonSize_;
};

}  // namespace kivo
