// A staging folder swapped by another user. In a data folder that every
// user may write (no sticky bit), another user renames the coder's staging
// folder away and puts a folder of their own in its place (as root, a folder
// of another user that everyone may write; otherwise a link to such a
// folder), at each file operation of the coder's operation in turn: a run
// with rare causes, the reprocessing of its rejects with its merges, a
// maintenance rewrite, the filter and a backup archive. Everything the
// operation makes or reads in its staging folder goes through the commit's
// descriptors: nothing of it lands in the other user's folder, and the
// operation either completes whole or is refused with a message, the
// family as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/KivoFixture.h"
#include "app/core/RecordFilter.h"
#include "engine/SelectionRun.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FileOperations.h"
#include "platform/zip/ZipArchive.h"
#include "support/OtherUser.h"
#include "support/TestFiles.h"
#include "tablebuild/TableBuilder.h"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
using test_support::KivoFixture;
using test_support::Record;

constexpr const char* kSentinel = "the other user's file";
constexpr std::time_t kRunTime = 1268654400;  // 15 March 2010, noon UTC

// ---- the selection run's tables and input --------------------------------------

const std::map<std::string, const char*> kEngineTables = {
    {"VCODES.2K9", "A000 | 5\nC349 | 0\nI10  | 0\nJ189 | 0\n"},
    {"TRIV.2K9", "K089\n"},
    {"CONV.2K9", "I129 | I119\n"},
    {"TABA.2K9", "I64 | I48 | | M\n"},
    {"TABB.2K9", "K922 | DS | C169\n"},
    {"SUPINJ.2K8", "S000\n"},
    {"FOREIGN.2K8", ""},
};

// A certificate record of the run (261 characters): its number, codes and
// manual underlying cause.
std::string RunRecord(const std::string& number, const std::string& codes, const std::string& muc) {
  const auto pad = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return pad("2009NY" + number + "100011001" + std::string(20, ' ') + "N   " + pad(muc, 5) + codes, 261);
}

// Accepted, rare and rejected (the manual cause differs) certificates.
std::string RunInput() {
  return RunRecord("000301", "I10", "") + "\r\n" + RunRecord("000302", "A000", "") + "\r\n" +
         RunRecord("000303", "C349", "J189") + "\r\n";
}

// ---- the folders ---------------------------------------------------------------

// The regular files of a folder (dot-names, the staging folders, lock files
// and planted folders, left out); an archive by its members and their bytes,
// which do not depend on when it was written.
std::map<std::string, std::string> FilesOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with('.')) continue;
    if (!entry.is_regular_file()) {
      files[name] = "<not a file>";
      continue;
    }
    std::string content = test::ReadFileBytes(entry.path());
    zip::ZipArchive archive;
    if (name.ends_with(".KBK") && archive.Open(entry.path())) {
      content = "archive:";
      for (const auto& member : archive.Members()) content += " " + member.name + "=" + std::to_string(member.size);
    }
    files[name] = content;
  }
  return files;
}

struct SwapFixture {
  KivoFixture f;
  test::TempDir elsewhere;  // the other user's folders, when they are links
  std::string tables;       // the selection run's tables
  std::vector<std::string> folders;  // the data and backup folders, with "/"

  SwapFixture() : tables(f.dir.File("RunTables/")), folders{f.Data(""), f.dir.File("Backup/")} {
    fs::create_directory(tables);
    for (const auto& [name, source] : kEngineTables) {
      std::string error;
      EXPECT_TRUE(tablebuild::WriteTableFile(tables + name, source, error)) << error;
    }
    f.ui.SetNow(kRunTime);
    f.ui.SetFreeDiskBytes(1 << 30);
    f.kivo->BackupRemovableMedia = [] { return std::vector<std::string>{}; };
    f.kivo->ShowBackupDialog = [](TBackupDialogAnswers& answers) {
      answers.Started = true;
      answers.RemoveFilesWhenDone = false;
    };
    // The coder reaches the folders and the tables, and notes what happened
    // in the folder of the other user's folders.
    EXPECT_TRUE(test::GiveTo(f.dir.path(), test::CoderUid(), 0755));
    EXPECT_TRUE(test::GiveTo(elsewhere.path(), test::CoderUid(), 0755));
  }

  // Every folder the coder writes is everyone's (no sticky bit), and its
  // files the coder's; the planted folders stay the other user's.
  void GiveFoldersToTheCoder() {
    for (const std::string& folder : folders) {
      for (const auto& entry : fs::directory_iterator(folder))
        if (!entry.path().filename().string().starts_with(".plant-")) {
          EXPECT_TRUE(test::GiveTo(entry.path(), test::CoderUid(), 0644));
        }
      EXPECT_EQ(::chown(folder.c_str(), test::CoderUid(), static_cast<gid_t>(test::CoderUid())), 0);
      EXPECT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
  }

  // The other user's folder for each staging folder that an operation may
  // use (".plant-NAME" beside it, holding one file of theirs): a folder of
  // another user that everyone may write, or without another user, a link
  // to such a folder.
  void Plant(const std::vector<std::string>& families) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      for (const std::string& family : families) {
        const std::string plant = folders[i] + ".plant-" + family;
        const std::string target = test::CanActAsOtherUser() ? plant : elsewhere.File(std::to_string(i) + "-" + family);
        fs::remove_all(target);
        fs::create_directory(target);
        EXPECT_TRUE(test::WriteFileBytes(target + "/sentinel", kSentinel));
        if (test::CanActAsOtherUser()) {
          EXPECT_TRUE(test::GiveTo(target + "/sentinel", test::OtherCoderUid(), 0666));
          EXPECT_TRUE(test::GiveTo(target, test::OtherCoderUid(), 0777));
        } else {
          fs::permissions(target, fs::perms::all);
          fs::create_directory_symlink(target, plant);
        }
      }
    }
  }
};

// What a planted folder holds, its files and their bytes: the other user's
// file alone, unless something was written into it.
std::map<std::string, std::string> PlantedFiles(const std::string& planted) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(planted))
    files[entry.path().filename()] = entry.is_regular_file() ? test::ReadFileBytes(entry.path()) : "<not a file>";
  return files;
}

const std::map<std::string, std::string> kPlantedAlone = {{"sentinel", kSentinel}};

// At the nth file operation (of every kind, syncs too; and the moment
// before libzip writes an archive, which the file-operations seam does not
// see): each staging folder of the folders that has a planted folder
// waiting is renamed away and the planted folder takes its name. From then
// on the planted folders are looked into at every step, so that a file
// written there and removed again is seen too.
class Swapper {
 public:
  Swapper(const std::vector<std::string>& folders, long at) : folders_(folders), at_(at) {
    sys::SetFileOperationObserver([this](sys::FileOperation, std::string_view) { Step(); });
    zip::TestHooks().beforeClose = [this] { Step(); };
  }
  ~Swapper() {
    sys::SetFileOperationObserver({});
    zip::TestHooks() = {};
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  long Count() const { return count_; }
  const std::vector<std::string>& Planted() const { return planted_; }
  // The first step at which a planted folder held more than the other
  // user's file, and what it held; empty when none did.
  const std::string& Written() const { return written_; }
  // Looks into the planted folders.
  void Look() {
    for (const std::string& folder : planted_) {
      if (!written_.empty()) return;
      const auto files = PlantedFiles(folder);
      if (files == kPlantedAlone) continue;
      written_ = "at step " + std::to_string(count_) + ", " + folder + " held:";
      for (const auto& [name, bytes] : files) written_ += " " + name;
    }
  }

 private:
  void Step() {
    if (++count_ == at_) Swap();
    Look();
  }

  void Swap() {
    for (const std::string& folder : folders_) {
      std::vector<std::string> staging;
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".kivo-")) staging.push_back(entry.path().filename());
      for (const std::string& name : staging) {
        const std::string family = name.substr(6);
        const std::string plant = folder + ".plant-" + family;
        std::error_code error;
        if (!fs::exists(fs::symlink_status(plant, error))) continue;
        ASSERT_EQ(std::rename((folder + name).c_str(), (folder + ".moved-" + family).c_str()), 0) << name;
        ASSERT_EQ(std::rename(plant.c_str(), (folder + name).c_str()), 0) << name;
        planted_.push_back(folder + name);
      }
    }
  }

  std::vector<std::string> folders_;
  long at_;
  long count_ = 0;
  std::vector<std::string> planted_;
  std::string written_;
};

struct SwapCase {
  const char* name;
  std::vector<std::string> families;  // the staging folders the operation may use
  std::function<void(SwapFixture&)> prepare;    // the folder before the operation
  std::function<void(SwapFixture&)> operation;  // as the coder
};

// The shared run files name the run's family; the selection run is a new
// one over them.
void RunOnFamily(SwapFixture& s, const std::function<void(engine::SelectionRun&)>& step) {
  engine::RunFiles files;
  files.SetRunFileNames(s.f.Data("RUN30.KIN"), s.tables);
  engine::SelectionRun run(files);
  run.ReportOrganisation = "SYNTHETIC HEALTH DEPARTMENT";
  step(run);
}

const SwapCase kCases[] = {
      {"RunWithRareCauses", {"RUN30"},
       [](SwapFixture& s) {
         ASSERT_TRUE(test::WriteFileBytes(s.f.Data("RUN30.KIN"), RunInput()));
         ASSERT_TRUE(test::WriteFileBytes(s.f.Data("RUN30.RAR"), "an earlier run's rare causes\r\n"));
       },
       [](SwapFixture& s) { RunOnFamily(s, [](engine::SelectionRun& run) { run.RunSelection(); }); }},
      {"ReprocessingOfRejectsWithItsMerges", {"RUN30"},
       [](SwapFixture& s) {
         ASSERT_TRUE(test::WriteFileBytes(s.f.Data("RUN30.KIN"), RunInput()));
         RunOnFamily(s, [](engine::SelectionRun& run) { ASSERT_EQ(run.RunSelection(), engine::kRunComplete); });
         ASSERT_TRUE(test::FileExists(s.f.Data("RUN30.KRJ")));
       },
       [](SwapFixture& s) { RunOnFamily(s, [](engine::SelectionRun& run) { run.ReprocessRejects(); }); }},
      {"MaintenanceRewrite", {"ABCDEFG"},
       [](SwapFixture& s) {
         s.f.Open("ABCDEFG.KIN", {Record("000000"), Record("000001")});
         ASSERT_TRUE(test::WriteFileBytes(s.f.Data("ABCDEFG.VLN"), "2009NY000001 translated\r\n"));
         ASSERT_TRUE(test::WriteFileBytes(s.f.Data("ABCDEFG.VIN"), "outdated results\r\n"));
       },
       [](SwapFixture& s) { s.f.kivo->SetColumnChar('5', 7); }},
      {"Filter", {"QUERY1", "ABCDEFG"},
       [](SwapFixture& s) {
         s.f.Open("ABCDEFG.KIN", {Record("000001", {{51, 'I'}, {52, '1'}, {53, '0'}}), Record("000002")});
         ASSERT_TRUE(test::WriteFileBytes(s.f.Data("QUERY1.KIN"), "an earlier query\r\n"));
         ASSERT_TRUE(test::WriteFileBytes(s.f.Data("ABCDEFG.QDX"), "an earlier index\r\n"));
       },
       [](SwapFixture& s) {
         s.f.ui.QueueAnswer(mrYes, "exists.  Delete this file?");
         TRecordFilter filter(s.f.kivo->FileName);
         TFilterCriteria criteria;
         criteria.SearchArea = faKinCodes;
         criteria.Operator = foEquals;
         criteria.Value1 = "I10";
         filter.Search(criteria);
       }},
      {"BackupArchive", {"ABCDEFG"},
       [](SwapFixture& s) {
         s.f.Open("ABCDEFG.KIN", {Record("000000"), Record("000001")});
         ASSERT_TRUE(test::WriteFileBytes(s.f.Data("ABCDEFG.VIN"), "vin\r\n"));
         ASSERT_TRUE(test::WriteFileBytes(s.f.dir.File("Backup/ABCDEFG.KBK"), "an earlier archive"));
       },
       [](SwapFixture& s) {
         s.f.ui.QueueAnswer(mrYes, "File exists already. Do you wish to replace?");
         s.f.kivo->FileBackup();
       }},
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

// The files of the folders by the commit that writes them: the family of
// the case whose base name they have, else the case's first (the folder's
// shared work files go with the family's commit).
using FamilyFiles = std::map<std::string, std::map<std::string, std::string>>;
FamilyFiles FilesByFamily(const std::vector<std::string>& folders, const std::vector<std::string>& families) {
  FamilyFiles files;
  for (const std::string& folder : folders) {
    for (const auto& [name, bytes] : FilesOf(folder)) {
      const std::string base = sys::FamilyBaseName(name);
      const auto family = std::find(families.begin(), families.end(), base);
      files[family != families.end() ? *family : families.front()][folder + name] = bytes;
    }
  }
  return files;
}

class StagingSwapTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(StagingSwapTest, AStagingFolderSwappedByAnotherUserReceivesNothing) {
  const SwapCase& c = GetParam();
  SwapFixture s;
  c.prepare(s);
  if (::testing::Test::HasFailure()) return;
  s.f.ui.Clear();
  // The folders before, and after the operation undisturbed with what it
  // said.
  const FamilyFiles before = FilesByFamily(s.folders, c.families);
  const auto restore = [&] {
    for (const std::string& folder : s.folders)
      for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    for (const auto& [family, files] : before)
      for (const auto& [path, bytes] : files) ASSERT_TRUE(test::WriteFileBytes(path, bytes));
    s.Plant(c.families);
    s.GiveFoldersToTheCoder();
  };
  restore();
  const std::string said = s.elsewhere.File("said");
  const std::string counted = s.elsewhere.File("counted");
  ASSERT_TRUE(test::RunAsCoder([&] {
    long steps = 0;
    {
      const Swapper counter(s.folders, 0);
      c.operation(s);
      steps = counter.Count();
    }
    std::string texts;
    for (const std::string& text : s.f.ui.Messages()) texts += text + "\n";
    ASSERT_TRUE(test::WriteFileBytes(said, texts));
    ASSERT_TRUE(test::WriteFileBytes(counted, std::to_string(steps)));
  }));
  const std::string normal = test::ReadFileBytes(said);
  const long steps = std::stol(test::ReadFileBytes(counted));
  const FamilyFiles after = FilesByFamily(s.folders, c.families);
  ASSERT_NE(after, before) << "the operation changes nothing";

  int swapped = 0;
  for (long n = 1; n <= steps && !::testing::Test::HasFailure(); ++n) {
    restore();
    ASSERT_TRUE(test::RunAsCoder([&] {
      std::size_t planted = 0;
      {
        Swapper swapper(s.folders, n);
        c.operation(s);
        swapper.Look();
        EXPECT_EQ(swapper.Written(), "") << "swapped at step " << n << ": the coder wrote into the other user's folder";
        planted = swapper.Planted().size();
      }
      ASSERT_TRUE(test::WriteFileBytes(counted, std::to_string(planted)));
      // Each family's files are all its previous ones (its commit was
      // refused, which is said) or all its new ones.
      const FamilyFiles now = FilesByFamily(s.folders, c.families);
      std::string texts;
      for (const std::string& text : s.f.ui.Messages()) texts += text + "\n";
      bool refused = false;
      for (const std::string& family : c.families) {
        const auto files = [&family](const FamilyFiles& state) {
          const auto found = state.find(family);
          return found == state.end() ? std::map<std::string, std::string>() : found->second;
        };
        if (files(now) == files(after)) continue;
        refused = true;
        EXPECT_EQ(files(now), files(before))
            << "swapped at step " << n << ": " << family << " is neither as it was nor as the operation leaves it";
      }
      if (refused)
        EXPECT_NE(texts, normal) << "swapped at step " << n << ": refused without a word";
      else
        EXPECT_EQ(texts, normal) << "swapped at step " << n;
    }));
    if (test::ReadFileBytes(counted) != "0") ++swapped;
  }
  EXPECT_GT(swapped, 3) << "of " << steps << " steps";
  if (std::getenv("KIVO_SWEEP_COUNT")) std::fprintf(stderr, "swaps: %d of %ld steps\n", swapped, steps);
}

INSTANTIATE_TEST_SUITE_P(Operations, StagingSwapTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo::app
