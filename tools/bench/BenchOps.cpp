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
//   kivo-benchops floor <.KIN>
//   kivo-benchops sort <record file>
//
// The sort is the one that runs before every run (the file's lines in
// order, its previous content kept as .BAK), alone, for its peak memory.
//
// The floor does, in the folder of a .KIN that `kivo2010 ! NAME` has just
// run on, what that run writes and nothing else, under the family FLOOR
// instead of NAME (five letters, as the benchmark's BENCH, so that the
// journals are as long): the log's two lines (FLOORBAT.LOG for KIVOBAT.LOG),
// each followed by fdatasync; then the three commits in their order, each
// from the making of its staging folder to its removal: the sort's (the new
// .KIN written whole, the previous one hard-linked as .BAK), the
// selection's (.KMS, .VIN and .RAR written in pieces of 64 KiB, an empty
// .KRJ made and removed, .KST and .TBK) and the translation's (.VLN and
// .VST); the files' bytes are the run's, the write-back of the large files
// is started as the program starts it, and the fsync calls come in the
// program's order. The family's lock file holds its line, as the program's
// does. What the run left before it ran is made first, off the clock, and
// made durable: FLOOR.KIN (a link to the run's .KIN, as the previous input
// was the previous run's), FLOOR.BAK and FLOOR.TBK (copies, which the
// commits replace) and the log.
//
// The settings folder holds the settings file (HALV2003.INI) with the
// tables folder.
// The command alone is timed (not the start of the program, nor its
// connection to the display, nor its first dialog): "elapsed N ns cpu C ns
// peak memory P KB" on standard error, P the process's peak resident size.
// The exit status is 0 when the command did its work.
#include <QApplication>
#include <QLabel>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/DataWrapper.h"
#include "app/core/Kivo.h"
#include "app/core/RecordFilter.h"
#include "app/core/SequenceCheck.h"
#include "app/core/VlnMerge.h"
#include "engine/RecordUtilities.h"
#include "platform/sys/CommitJournal.h"
#include "platform/sys/FamilyFolder.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/ConsoleUserInterface.h"
#include "shared/Edition.h"
#include "shared/ProgressDialog.h"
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
               "       kivo-benchops [--window] merge <new .VLN> <.VLN> <.VLN> ...\n"
               "       kivo-benchops floor <.KIN>\n"
               "       kivo-benchops sort <record file>\n";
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

Command Sort(const std::vector<std::string>& args) {
  return [path = args[0]] {
    try {
      return engine::SortRecordFile(path);
    } catch (const engine::RecordFileError& error) {
      std::cerr << error.what() << "\n";
      return false;
    }
  };
}

// ---- the floor -----------------------------------------------------------

struct FloorFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int Must(int result, const std::string& what) {
  if (result < 0) throw FloorFailure(what + ": " + std::strerror(errno));
  return result;
}

// A file of the run, read whole into the floor's own memory before the
// clock starts: its writes then cost what the program's cost, which writes
// from its own buffers (pages of a mapped file would be found or faulted in
// on the clock, inside each write).
class Held {
 public:
  explicit Held(const std::string& path) {
    const int fd = Must(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      throw FloorFailure(path + ": " + std::strerror(error));
    }
    bytes_.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes_.size()) {
      const ssize_t n = ::read(fd, bytes_.data() + got, bytes_.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : EIO;
        ::close(fd);
        throw FloorFailure(path + ": " + (n < 0 ? std::strerror(error) : "shorter than its size"));
      }
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The floor of a run: made ready (off the clock) by its constructor, done by
// Run.
class Floor {
 public:
  explicit Floor(const std::string& kin) {
    const std::string::size_type slash = kin.rfind('/');
    folder_ = slash == std::string::npos ? "./" : kin.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? kin : kin.substr(slash + 1);
    base_ = name.substr(0, name.rfind('.'));
    for (const char* ext : {".KIN", ".KMS", ".VIN", ".RAR", ".KST", ".TBK", ".VLN", ".VST"})
      run_.push_back(std::make_unique<Held>(folder_ + base_ + ext));
    // The run's two lines of the batch log are its last two.
    const Held log(folder_ + "KIVOBAT.LOG");
    std::string_view text = log.Bytes();
    std::size_t cut = text.size();
    for (int line = 0; line < 2; ++line) {
      if (cut < 2) throw FloorFailure(folder_ + "KIVOBAT.LOG holds fewer than two lines");
      cut = text.rfind('\n', cut - 2);
      cut = cut == std::string_view::npos ? 0 : cut + 1;
    }
    secondLine_ = std::string(text.substr(cut));
    firstLine_ = secondLine_.substr(0, secondLine_.find('\n') + 1);
    secondLine_.erase(0, firstLine_.size());
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
    lockLine_ = sys::UserNameOf(::geteuid()) + "\t" + std::to_string(::getpid()) + "\t";
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) lockLine_ += host;
    lockLine_ += "\n";

    dir_ = Must(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder_);
    // What the run found: its outputs gone, the previous input, .BAK and
    // .TBK there, and the log; all of it on the disk.
    for (const char* ext : {".KIN", ".BAK", ".KMS", ".KRJ", ".VIN", ".RAR", ".KST", ".TBK", ".VLN", ".VST"})
      ::unlinkat(dir_, (kFamily + ext).c_str(), 0);
    ::unlinkat(dir_, ".FLOOR.lock", 0);
    Must(::linkat(dir_, (base_ + ".KIN").c_str(), dir_, "FLOOR.KIN", 0), "FLOOR.KIN");
    CopyDurably(base_ + ".BAK", "FLOOR.BAK");
    CopyDurably(base_ + ".TBK", "FLOOR.TBK");
    const int log2 = Must(::openat(dir_, kLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666), kLog);
    Must(::fsync(log2), kLog);
    ::close(log2);
    Must(::fsync(dir_), folder_);
  }
  ~Floor() { ::close(dir_); }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  void Run() {
    const int log = Must(::openat(dir_, kLog, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666), kLog);
    Write(log, firstLine_, 0, false);
    Must(::fdatasync(log), kLog);
    const int lock =
        Must(::openat(dir_, ".FLOOR.lock", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666), ".FLOOR.lock");
    Must(::fchmod(lock, 0666), ".FLOOR.lock");
    Must(::ftruncate(lock, 0), ".FLOOR.lock");
    Must(static_cast<int>(::pwrite(lock, lockLine_.data(), lockLine_.size(), 0)), ".FLOOR.lock");

    // The sort's commit.
    int staging = StagingFolder();
    int fd = Create(staging, "FLOOR.KIN");
    Write(fd, RunFile(".KIN"), 0, false);
    ::close(fd);
    Must(::linkat(dir_, "FLOOR.KIN", staging, "FLOOR.BAK", 0), "FLOOR.BAK");
    Commit(staging, {{'R', "FLOOR.KIN"}, {'K', "FLOOR.BAK"}});

    // The selection's.
    staging = StagingFolder();
    const int kms = Create(staging, "FLOOR.KMS");
    const int krj = Create(staging, "FLOOR.KRJ");
    const int vin = Create(staging, "FLOOR.VIN");
    const int rar = Must(::openat(staging, "FLOOR.RAR", O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666),
                         "FLOOR.RAR");
    Write(kms, RunFile(".KMS"), kPiece, true);
    Write(vin, RunFile(".VIN"), kPiece, true);
    Write(rar, RunFile(".RAR"), kPiece, false);
    for (const int written : {kms, krj, vin, rar}) ::close(written);
    Must(::unlinkat(staging, "FLOOR.KRJ", 0), "FLOOR.KRJ");
    fd = Create(staging, "FLOOR.KST");
    Write(fd, RunFile(".KST"), 0, false);
    ::close(fd);
    fd = Create(staging, "FLOOR.TBK");
    Write(fd, RunFile(".TBK"), 0, false);
    ::close(fd);
    Commit(staging, {{'R', "FLOOR.KMS"},
                     {'R', "FLOOR.VIN"},
                     {'R', "FLOOR.RAR"},
                     {'D', "FLOOR.KRJ"},
                     {'R', "FLOOR.KST"},
                     {'R', "FLOOR.TBK"}});
    Write(log, secondLine_, 0, false);
    Must(::fdatasync(log), kLog);

    // The translation's.
    staging = StagingFolder();
    const int vln = Create(staging, "FLOOR.VLN");
    const int vst = Create(staging, "FLOOR.VST");
    Write(vln, RunFile(".VLN"), kPiece, true);
    Write(vst, RunFile(".VST"), 0, false);
    ::close(vln);
    ::close(vst);
    Commit(staging, {{'R', "FLOOR.VLN"}, {'R', "FLOOR.VST"}});

    Must(::unlinkat(dir_, ".FLOOR.lock", 0), ".FLOOR.lock");
    ::close(lock);
    ::close(log);
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  static constexpr const char* kLog = "FLOORBAT.LOG";
  static constexpr const char* kStaging = ".kivo-FLOOR";
  inline static const std::string kFamily = "FLOOR";

  std::string_view RunFile(const char* ext) const {
    static const char* const order[] = {".KIN", ".KMS", ".VIN", ".RAR", ".KST", ".TBK", ".VLN", ".VST"};
    for (std::size_t i = 0; i < run_.size(); ++i)
      if (std::strcmp(order[i], ext) == 0) return run_[i]->Bytes();
    throw FloorFailure(std::string("no run file ") + ext);
  }

  void CopyDurably(const std::string& from, const char* to) {
    const Held source(folder_ + from);
    const int fd = Must(::openat(dir_, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), to);
    Write(fd, source.Bytes(), 0, false);
    Must(::fsync(fd), to);
    ::close(fd);
  }

  // bytes to fd in pieces of piece bytes (0: at once); stepped, with the
  // write-back started every few megabytes as the program's writers of
  // large files start it.
  static void Write(int fd, std::string_view bytes, std::size_t piece, bool stepped) {
    sys::WriteBackStepper stepper;
    while (!bytes.empty()) {
      const std::size_t size = piece == 0 ? bytes.size() : std::min(piece, bytes.size());
      if (!sys::WriteAllTo(fd, bytes.substr(0, size))) throw FloorFailure(std::string("write: ") + std::strerror(errno));
      if (stepped) stepper.Wrote(fd, size);
      bytes.remove_prefix(size);
    }
  }

  int StagingFolder() {
    Must(::mkdirat(dir_, kStaging, 0700), kStaging);
    Must(::fsync(dir_), folder_);
    return Must(::openat(dir_, kStaging, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY), kStaging);
  }

  static int Create(int staging, const char* name) {
    return Must(::openat(staging, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), name);
  }

  // A commit as the program's: each staged file reopened, given its mode
  // (a link keeps its own) and its write-back started; each synced; the
  // journal written, synced and renamed, the staging folder synced; the
  // files renamed, the folder synced; the journal and the staging folder
  // removed.
  void Commit(int staging, const std::vector<sys::CommitStep>& steps) {
    std::vector<int> files;
    for (const sys::CommitStep& step : steps) {
      if (step.kind == 'D') continue;
      const int fd =
          Must(::openat(staging, step.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC), step.name);
      if (step.kind == 'R') Must(::fchmod(fd, mode_), step.name);
      sys::StartWriteBack(fd);
      files.push_back(fd);
    }
    for (const int fd : files) Must(::fsync(fd), "fsync");
    for (const int fd : files) ::close(fd);
    const int journal =
        Must(::openat(staging, "#journal.new", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), "journal");
    std::string text;
    if (const std::string wrong = sys::EncodeJournal(steps, "FLOOR", text); !wrong.empty()) Must(-1, wrong);
    Write(journal, text, 0, false);
    Must(::fsync(journal), "journal");
    ::close(journal);
    Must(::renameat(staging, "#journal.new", staging, "#journal"), "journal");
    Must(::fsync(staging), kStaging);
    for (const sys::CommitStep& step : steps)
      if (step.kind != 'D') Must(::renameat(staging, step.name.c_str(), dir_, step.name.c_str()), step.name);
    Must(::fsync(dir_), folder_);
    Must(::unlinkat(staging, "#journal", 0), "journal");
    ::close(staging);
    Must(::unlinkat(dir_, kStaging, AT_REMOVEDIR), kStaging);
  }

  std::string folder_;
  std::string base_;
  int dir_ = -1;
  mode_t mode_ = 0644;
  std::vector<std::unique_ptr<Held>> run_;
  std::string firstLine_;
  std::string secondLine_;
  std::string lockLine_;
};

// The floor, made ready; "floor: ready" on standard error marks where the
// run's writes begin (for the benchmark's check of them).
Command FloorOf(const std::vector<std::string>& args) {
  try {
    auto floor = std::make_shared<Floor>(args[0]);
    std::cerr << "floor: ready" << std::endl;
    return [floor] {
      try {
        floor->Run();
        return true;
      } catch (const FloorFailure& failure) {
        std::cerr << "floor: " << failure.what() << "\n";
        return false;
      }
    };
  } catch (const FloorFailure& failure) {
    std::cerr << "floor: " << failure.what() << "\n";
    return nullptr;
  }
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
  if (command == "floor" && args.size() == 1 && !window) make = FloorOf;
  if (command == "sort" && args.size() == 1 && !window) make = Sort;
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
  if (window) {
    // The command's kind of window once shown and gone, as in a coder's
    // session, where the main window has shown its dialogs before (the
    // range dialog before the please-wait box, the file dialog before the
    // merge): what the first dialog of a program costs once (its style,
    // the bold font of the box's text, the accessibility bridge, Qt's
    // thread pool) is not the command's. The command still makes, shows
    // and paints its own window on the clock.
    ui->ShowPleaseWait("KIVO", "Ready.").reset();
    {
      TProgressDialog progress;
      progress.ProgressTitle = "KIVO";
      progress.ProgressTextVisible = true;
      progress.Execute();
      progress.setProgressText("Ready.");
      progress.setPosition(50);
    }
    QApplication::processEvents();
  }

  const Command run = make(args);
  if (!run) return 1;
  const long long start = Nanoseconds(CLOCK_MONOTONIC);
  const long long startCpu = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  const bool done = run();
  const long long cpu = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - startCpu;
  const long long elapsed = Nanoseconds(CLOCK_MONOTONIC) - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cerr << "elapsed " << elapsed << " ns cpu " << cpu << " ns peak memory " << usage.ru_maxrss << " KB\n";
  return done ? 0 : 1;
}
