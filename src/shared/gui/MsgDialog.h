#pragma once
// The please-wait box: a small window with a message and a busy indicator
// that its creator shows modeless while it works without returning to the
// event loop, then closes and deletes.
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kivo {

class TMsgDialog : public QDialog {
  Q_OBJECT
 public:
  // Placed in the middle of the screen.
  explicit TMsgDialog(QWidget* owner = nullptr);
  // Without an owner, placed on the centre of form (see MsgDialogPosition).
  explicit TMsgDialog(const QWidget& form);

  bool Cancelled = false;

  QLabel* MessageTxt() const { return messageTxt_; }
  // Shows the box modeless and paints it at once, because its creator will
  // not return to the event loop while it is up.
  void ShowAndPaint();

 private:
  void CancelBtnClick() { Cancelled = true; }
  // Gives the text, as it is now, the height it needs: the designed size,
  // or taller when the font wraps it into more lines than that holds.
  void FitText();

  QLabel* messageTxt_ = nullptr;
  QProgressBar* animate_ = nullptr;
  QPushButton* cancelBtn_ = nullptr;
};

// The top-left corner that puts a window of size window on the centre of
// the frame form: Left = form.Left + form.Width / 2 - window.Width / 2 and
// Top likewise, each half rounded toward zero.
QPoint MsgDialogPosition(const QRect& form, const QSize& window);

}  // namespace kivo
