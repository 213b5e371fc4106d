#pragma once
// The program's entry: the single-instance rule with its request to raise
// the running window, the command-line run, and the main window's loop.
#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace kivo::app {

// The per-user path of the local socket through which a second start asks
// the running program to raise its window (beside the single-instance lock
// of name).
std::string InstanceSocketPath(const std::string& name);

// The running program's end of that socket: every request calls raise.
class TInstanceListener : public QObject {
  Q_OBJECT
 public:
  TInstanceListener(const std::string& name, std::function<void()> raise, QObject* parent = nullptr);
  ~TInstanceListener() override;
  bool Listening() const;

 private:
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> raise_;
};

// A second start's request to the running program; true when it was
// delivered.
bool AskRunningInstanceToRaise(const std::string& name);

// Whether the program can show windows: a display server is named and Qt
// is not told to draw off screen.
bool HasDisplay();

// The windows of a command-line run are the progress window and message
// boxes, a few hundred pixels each, while the run redraws its progress
// window up to 25 times a second. With X shared-memory images, Qt's xcb
// platform makes a round trip to the X server before each redraw (until the
// server has read the previous image) and the run stands still meanwhile;
// the small images sent through the connection cost less than those waits.
// Asks Qt for that (QT_XCB_NO_MITSHM) unless the environment already holds a
// choice of the user's; to be called before the application object exists,
// which reads it.
void UseSocketImagesForBatchWindows();

// The whole program: the lock, then the command-line run when there are
// arguments, else the main window and its loop. The exit status.
int ProgramMain(int argc, char** argv);

}  // namespace kivo::app
