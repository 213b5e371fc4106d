#include "app/ProgramEntry.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/KivoFrm.h"
#include "app/core/Kivo.h"
#include "platform/sys/SingleInstance.h"
#include "shared/Edition.h"
#include "shared/HelpFile.h"
#include "shared/FileFamilyLock.h"
#include "shared/UserInterface.h"
#include "shared/gui/QtUserInterface.h"

namespace kivo::app {
namespace {

constexpr const char* kRaiseRequest = "raise\n";
// Qt's xcb platform draws windows without X shared-memory images when this
// is set.
constexpr const char* kNoSharedMemoryImages = "QT_XCB_NO_MITSHM";

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A second start: the message, then the running program is asked to bring
// its window to the front.
void ReportAlreadyRunning(int argc, char** argv) {
  const std::string text = std::string(kProductName) + " is already running.";
  if (!HasDisplay()) {
    std::cerr << text << '\n';
    QCoreApplication app(argc, argv);
    AskRunningInstanceToRaise(kProductName);
    return;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(kProductName);
  QtUserInterface ui;
  ui.ShowInformation(text, mbOK);
  AskRunningInstanceToRaise(kProductName);
}

// The command-line run: the settings start-up, then the files and switches
// named on the command line, with the engine's windows when there is a
// display and on the console otherwise. The settings are not written back.
// The exit status is 0 only when every named file was processed.
int RunCommandLine(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  auto run = [&arguments] {
    TKivo kivo(ProgramFolder(), true);
    return kivo.RunBatch(arguments) ? 0 : 1;
  };
  if (!HasDisplay()) return run();

  UseSocketImagesForBatchWindows();
  QApplication app(argc, argv);
  QApplication::setApplicationName(kProductName);
  QtUserInterface ui;
  ScopedUserInterface scope(ui);
  return run();
}

// The main window and its loop, with the raise requests of later starts.
int RunWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kProductName);
  QtUserInterface ui;
  ScopedUserInterface scope(ui);
  try {
    TKIVOFrm window(ProgramFolder());
    TInstanceListener listener(kProductName, [&window] { window.BringToFront(); });
    window.show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    ShowErrorMessage(error.what());
    return 1;
  }
}

}  // namespace

void UseSocketImagesForBatchWindows() {
  if (!qEnvironmentVariableIsSet(kNoSharedMemoryImages)) qputenv(kNoSharedMemoryImages, "1");
}

std::string InstanceSocketPath(const std::string& name) {
  std::string path = sys::NamedLockPath(name);
  const std::string lockSuffix = ".lock";
  if (path.ends_with(lockSuffix)) path.erase(path.size() - lockSuffix.size());
  return path + ".sock";
}

TInstanceListener::TInstanceListener(const std::string& name, std::function<void()> raise, QObject* parent)
    : QObject(parent), server_(std::make_unique<QLocalServer>()), raise_(std::move(raise)) {
  const QString path = QString::fromLocal8Bit(InstanceSocketPath(name));
  // The caller holds the single-instance lock, so a socket left at the
  // path is a crashed run's.
  QLocalServer::removeServer(path);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    DebugOut("Instance socket not available: " + server_->errorString().toStdString());
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const QByteArray request = socket->readAll();
        if (request.contains("raise") && raise_) raise_();
        socket->disconnectFromServer();
      });
    }
  });
}

TInstanceListener::~TInstanceListener() {
  if (server_->isListening()) server_->close();
}

bool TInstanceListener::Listening() const { return server_->isListening(); }

bool AskRunningInstanceToRaise(const std::string& name) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromLocal8Bit(InstanceSocketPath(name)));
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kRaiseRequest);
  const bool written = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return written;
}

bool HasDisplay() {
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr) {
    const std::string_view name(platform);
    if (name.starts_with("offscreen") || name.starts_with("minimal")) return false;
  }
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

int ProgramMain(int argc, char** argv) {
  // A file-size limit fails the write that reaches it, like a full disk,
  // instead of killing the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  InstallUnlockedFolderNotice();
  const Edition& edition = CurrentEdition();
  std::unique_ptr<sys::NamedLock> instanceLock;
  if (const int error = sys::CreateNamedMutex(kProductName, instanceLock); error == sys::kErrorAlreadyExists) {
    ReportAlreadyRunning(argc, argv);
    // A start that only raised the running window did its work; files
    // named on the command line were not run.
    return argc > 1 ? 1 : 0;
  } else if (error != 0) {
    // The program still runs (every file family has its own lock), but the
    // user is told that a second copy would not be noticed, and why.
    std::cerr << edition.programName << ": the single-instance lock " << sys::NamedLockPath(kProductName)
              << " cannot be used (" << std::strerror(error) << "); a second copy of the program will not be refused\n";
  }

  if (argc > 1) {
    try {
      return RunCommandLine(argc, argv);
    } catch (const std::exception& error) {
      ShowErrorMessage(error.what());
      return 1;
    }
  }

  if (!HasDisplay()) {
    std::cerr << edition.programName << ": no display to open the main window on (DISPLAY and WAYLAND_DISPLAY"
              << " are not set); files are run without a window as: " << edition.programName
              << " [$] [!] [+] [input-file ...]\n";
    return 1;
  }
  return RunWindow(argc, argv);
}

}  // namespace kivo::app
