// The entry of both programs; KIVO_EDITION_YEAR picks the edition.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Kivo.h"
#include "platform/sys/SingleInstance.h"
#include "shared/Edition.h"
#include "shared/HelpFile.h"
#include "shared/UserInterface.h"
#include "shared/gui/QtUserInterface.h"

#ifndef KIVO_EDITION_YEAR
#error "KIVO_EDITION_YEAR must name the edition's data year"
#endif

namespace {

static_assert(KIVO_EDITION_YEAR == 2009 || KIVO_EDITION_YEAR == 2010,
              "KIVO_EDITION_YEAR must be 2009 or 2010");

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether the program can show windows: a display server is named and Qt
// is not told to draw off screen.
bool HasDisplay() {
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr) {
    const std::string_view name(platform);
    if (name.starts_with("offscreen") || name.starts_with("minimal")) return false;
  }
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

void ReportAlreadyRunning(int argc, char** argv) {
  const std::string text = std::string(kivo::kProductName) + " is already running.";
  if (!HasDisplay()) {
    std::cerr << text << '\n';
    return;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(kivo::kProductName);
  kivo::QtUserInterface ui;
  ui.ShowInformation(text, kivo::mbOK);
}

// The command-line run: the settings start-up, then the files and switches
// named on the command line, with the engine's windows when there is a
// display and on the console otherwise. The settings are not written back.
// The exit status is 0 only when every named file was processed.
int RunCommandLine(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  auto run = [&arguments] {
    kivo::app::TKivo kivo(kivo::ProgramFolder(), true);
    return kivo.RunBatch(arguments) ? 0 : 1;
  };
  if (!HasDisplay()) return run();

  QApplication app(argc, argv);
  QApplication::setApplicationName(kivo::kProductName);
  kivo::QtUserInterface ui;
  kivo::ScopedUserInterface scope(ui);
  return run();
}

}  // namespace

int main(int argc, char** argv) {
  kivo::SetCurrentEdition(KIVO_EDITION_YEAR == 2010 ? kivo::kEdition2010 : kivo::kEdition2009);
  const kivo::Edition& edition = kivo::CurrentEdition();

  std::unique_ptr<kivo::sys::NamedLock> instanceLock;
  if (kivo::sys::CreateNamedMutex(kivo::kProductName, instanceLock) ==
      kivo::sys::kErrorAlreadyExists) {
    ReportAlreadyRunning(argc, argv);
    return 1;
  }

  if (argc > 1) {
    try {
      return RunCommandLine(argc, argv);
    } catch (const std::exception& error) {
      kivo::ShowErrorMessage(error.what());
      return 1;
    }
  }

  std::cout << edition.programName << ' ' << edition.version << " (build " << edition.build
            << "): usage: " << edition.programName << " [$] [!] [+] [input-file ...]\n";
  return 0;
}
