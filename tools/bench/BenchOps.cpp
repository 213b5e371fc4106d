// kivo-benchops: runs one of the main window's commands without its
// dialogs, for the benchmark (scripts/bench.sh): the axis translation of a
// run's output (Process > VELSTAN, the 2010 edition), the filter, the
// certificate sequence check or the merge of translated files, either
// without a display (the core, as the tests run it) or with --window inside
// a Qt application on the display, where the command shows its progress
// window or please-wait box as in the main window. Message boxes are written
// to standard error and every question takes the answer that changes
// nothing, as without a display, so that nothing waits for a person.
//
//   kivo-benchops [--window] translate <settings folder> <.KIN>
//   kivo-benchops [--window] filter <.KIN> <new name> <first code> <last code>
//   kivo-benchops [--window] sequence <record file> <first number> <last number>
//   kivo-benchops [--window] merge <new .VLN> <.VLN> <.VLN> ...
//
// The settings folder holds the settings file (HALV2003.INI) with the
// tables folder.
// The command alone is timed (not the start of the program nor its
// connection to the display): "elapsed N ns cpu C ns" on standard error.
// The exit status is 0 when the command did its work.
#include <QApplication>
#include <QLabel>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/DataWrapper.h"
#include "app/core/Kivo.h"
#include "app/core/RecordFilter.h"
#include "app/core/SequenceCheck.h"
#include "app/core/VlnMerge.h"
#include "shared/ConsoleUserInterface.h"
#include "shared/Edition.h"
#include "shared/UserInterface.h"
#include "shared/gui/QtUserInterface.h"

namespace {

using namespace kivo;
using namespace kivo::app;

// The Qt user interface with the console's boxes.
class WindowWithoutBoxes : public QtUserInterface {
 public:
  void ShowMessage(const std::string& text) override { console_.ShowMessage(text); }
  int ShowInformation(const std::string& text, DialogButtons buttons) override {
    return console_.ShowInformation(text, buttons);
  }
  int AskYesNoCancel(const std::string& title, const std::string& text) override {
    return console_.AskYesNoCancel(title, text);
  }
  int AskOkCancel(const std::string& title, const std::string& text) override {
    return console_.AskOkCancel(title, text);
  }

 private:
  ConsoleUserInterface console_;
};

long long Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int Usage() {
  std::cerr << "usage: kivo-benchops [--window] translate <settings folder> <.KIN>\n"
               "       kivo-benchops [--window] filter <.KIN> <new name> <first code> <last code>\n"
               "       kivo-benchops [--window] sequence <record file> <first number> <last number>\n"
               "       kivo-benchops [--window] merge <new .VLN> <.VLN> <.VLN> ...\n";
  return 2;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A command ready to run: what it needs is set up before the clock starts.
using Command = std::function<bool()>;

// Process > VELSTAN on the open file: the messages go with the
// translation's commit.
Command Translate(const std::vector<std::string>& args) {
  auto kivo = std::make_shared<TKivo>(args[0], true);
  kivo->FileName = args[1];
  kivo->ProcessMode = pmTranslation;
  const std::string base = args[1].substr(0, args[1].rfind('.'));
  for (const char* ext : {".KMS", ".KM$"}) {
    if (Exists(base + ext)) kivo->TranslationOutdates.push_back(base + ext);
  }
  return [kivo] { return kivo->ProcessFile(); };
}

// The new file is made beside the input: the search did its work when it
// is there and was not before.
Command Filter(const std::vector<std::string>& args) {
  const std::string::size_type slash = args[0].rfind('/');
  const std::string output = (slash == std::string::npos ? "" : args[0].substr(0, slash + 1)) + args[1] + ".KIN";
  if (Exists(output)) {
    std::cerr << output << " exists\n";
    return nullptr;
  }
  TFilterCriteria criteria;
  criteria.SearchArea = faKinCodes;
  criteria.Operator = foBetween;
  criteria.FileNameText = args[1];
  criteria.Value1 = args[2];
  criteria.Value2 = args[3];
  criteria.CreateIndex = true;
  return [input = args[0], criteria, output] {
    TRecordFilter filter(input);
    filter.Search(criteria);
    return Exists(output);
  };
}

Command Sequence(const std::vector<std::string>& args) {
  const auto begin = static_cast<unsigned>(std::strtoul(args[1].c_str(), nullptr, 10));
  const auto end = static_cast<unsigned>(std::strtoul(args[2].c_str(), nullptr, 10));
  return [path = args[0], begin, end] {
    TDataWrapper records(path, "Kivo");
    TSequenceCheck check(records);
    check.BeginNumber = begin;
    check.EndNumber = end;
    check.Dialog = [](TSeqCheckAnswers& answers) {
      answers.Option = roStandard;
      return true;
    };
    check.PleaseWait = [](const std::string& caption, const std::string& text) {
      return std::shared_ptr<void>(ShowPleaseWait(caption, text));
    };
    return check.Execute();
  };
}

Command Merge(const std::vector<std::string>& args) {
  return [target = args[0], paths = std::vector<std::string>(args.begin() + 1, args.end())] {
    return MergeTranslatedFiles(paths, target) == TMergeOutcome::Written;
  };
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool window = argc > 1 && std::string(argv[1]) == "--window";
  if (window) ++first;
  if (argc - first < 2) return Usage();
  const std::string command = argv[first];
  const std::vector<std::string> args(argv + first + 1, argv + argc);
  Command (*make)(const std::vector<std::string>&) = nullptr;
  if (command == "translate" && args.size() == 2) make = Translate;
  if (command == "filter" && args.size() == 4) make = Filter;
  if (command == "sequence" && args.size() == 3) make = Sequence;
  if (command == "merge" && args.size() >= 3) make = Merge;
  if (make == nullptr) return Usage();
  SetCurrentEdition(kEdition2010);

  std::unique_ptr<QApplication> app;
  std::unique_ptr<QLabel> mainWindow;
  std::unique_ptr<UserInterface> ui;
  if (window) {
    app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("KIVO");
    ui = std::make_unique<WindowWithoutBoxes>();
    // A window on screen before the command, as the main window is when
    // the user chooses it: what the first window of a program costs once
    // (the connection's set-up, the fonts) is not the command's.
    mainWindow = std::make_unique<QLabel>("KIVO");
    mainWindow->resize(640, 480);
    mainWindow->show();
    for (int i = 0; i < 500 && !mainWindow->windowHandle()->isExposed(); ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QApplication::processEvents();
  } else {
    ui = std::make_unique<ConsoleUserInterface>();
  }
  ScopedUserInterface scope(*ui);

  const Command run = make(args);
  if (!run) return 1;
  const long long start = Nanoseconds(CLOCK_MONOTONIC);
  const long long startCpu = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  const bool done = run();
  const long long cpu = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - startCpu;
  const long long elapsed = Nanoseconds(CLOCK_MONOTONIC) - start;
  std::cerr << "elapsed " << elapsed << " ns cpu " << cpu << " ns\n";
  return done ? 0 : 1;
}
