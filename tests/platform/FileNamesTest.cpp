// The platform file helpers: case-insensitive lookup of an existing file,
// splitting paths, renaming without replacing, the checked writes and closes,
// the writer that replaces a file only when it commits, and the permissions
// of a new file.
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sys/FileCommit.h"
#include "support/TestFiles.h"

namespace kivo::sys {
namespace {

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

mode_t PermissionsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(FileNamesTest, FindExistingFileMatchesTheCaseOfAUniqueEntry) {
  test::TempDir dir;
  for (const char* name : {"RUN.KIN", "AB.txt", "ab.TXT"})
    ASSERT_TRUE(test::WriteFileBytes(dir.File(name), name));

  struct Case {
    std::string asked;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {dir.File("RUN.KIN"), dir.File("RUN.KIN")},
      {dir.File("run.kin"), dir.File("RUN.KIN")},
      {dir.File("Run.Kin"), dir.File("RUN.KIN")},
      {dir.File("AB.txt"), dir.File("AB.txt")},  // the exact name wins
      {dir.File("ab.txt"), std::nullopt},        // two entries match
      {dir.File("RUN.KI"), std::nullopt},
      {dir.File("missing/RUN.KIN"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FindExistingFile(c.asked), c.found) << c.asked;

  EXPECT_EQ(ResolveExistingPath(dir.File("run.KIN")), dir.File("RUN.KIN"));
  EXPECT_EQ(ResolveExistingPath(dir.File("new.kin")), dir.File("new.kin"));
}

TEST(FileNamesTest, DirectoryAndFileNameOfAPath) {
  struct Case {
    std::string path, directory, name;
  };
  const std::vector<Case> cases = {
      {"/a/b/C.KIN", "/a/b/", "C.KIN"},
      {"C.KIN", "", "C.KIN"},
      {"/a/b/", "/a/b/", ""},
      {"/C.KIN", "/", "C.KIN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
  }
}

TEST(FileNamesTest, RenameNoReplaceRefusesAnExistingTarget) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KIN"), "source"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("B.KIN"), "target"));

  errno = 0;
  EXPECT_FALSE(RenameNoReplace(dir.File("A.KIN"), dir.File("B.KIN")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(test::ReadFileBytes(dir.File("A.KIN")), "source");
  EXPECT_EQ(test::ReadFileBytes(dir.File("B.KIN")), "target");

  EXPECT_TRUE(RenameNoReplace(dir.File("A.KIN"), dir.File("C.KIN")));
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"B.KIN", "C.KIN"}));
  EXPECT_EQ(test::ReadFileBytes(dir.File("C.KIN")), "source");

  EXPECT_FALSE(RenameNoReplace(dir.File("A.KIN"), dir.File("D.KIN")));
}

// Only a regular file is opened for reading, and the open never waits: a
// FIFO without a writer, a device and a folder are refused at once with
// their reason; a regular file reads as usual (in blocking mode).
TEST(FileNamesTest, OnlyRegularFilesAreOpenedForReadingWithoutWaiting) {
  test::TempDir dir;
  const std::string fifo = dir.File("FIFO");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.File("ZERO");
  std::filesystem::create_symlink("/dev/zero", zero);
  struct Case {
    std::string path;
    int error;
    const char* text;
  };
  for (const Case& c : {Case{fifo, kNotRegularFile, "not a regular file"},
                        Case{zero, kNotRegularFile, "not a regular file"}, Case{dir.path(), EISDIR, nullptr},
                        Case{dir.File("NONE"), ENOENT, nullptr}}) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(OpenRegularFile(c.path), -1);
    EXPECT_EQ(errno, c.error);
    errno = 0;
    EXPECT_EQ(OpenRegularStream(c.path), nullptr);
    EXPECT_EQ(errno, c.error);
    if (c.text != nullptr) {
      EXPECT_EQ(OpenErrorText(c.error), c.text);
    }
  }

  ASSERT_TRUE(test::WriteFileBytes(dir.File("FILE"), "content"));
  std::FILE* stream = OpenRegularStream(dir.File("FILE"));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(::fcntl(::fileno(stream), F_GETFL) & O_NONBLOCK, 0);
  char buffer[16] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, stream), 7u);
  EXPECT_STREQ(buffer, "content");
  std::fclose(stream);
}

// A file opened for appending (the batch log, the rare causes) is never
// waited on nor written through: a FIFO, with or without a reader, and a
// folder are refused at once and left as they are; a link is replaced by a
// new file and its target left alone; a regular file is appended to.
TEST(FileNamesTest, OnlyRegularFilesAreAppendedToWithoutWaiting) {
  test::TempDir dir;
  const std::string fifo = dir.File("FIFO");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string read = dir.File("READ");
  ASSERT_EQ(::mkfifo(read.c_str(), 0600), 0);
  const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct Case {
    std::string path;
    int error;
  };
  for (const Case& c : {Case{fifo, kNotRegularFile}, Case{read, kNotRegularFile}, Case{dir.File("SUB"), EISDIR}}) {
    SCOPED_TRACE(c.path);
    if (c.error == EISDIR) std::filesystem::create_directory(c.path);
    const auto before = std::filesystem::symlink_status(c.path).type();
    errno = 0;
    EXPECT_EQ(OpenForAppending(c.path), nullptr);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(std::filesystem::symlink_status(c.path).type(), before);
  }
  ::close(reader);

  test::TempDir outside;
  ASSERT_TRUE(test::WriteFileBytes(outside.File("target"), "outside\r\n"));
  std::filesystem::create_symlink(outside.File("target"), dir.File("LINK.LOG"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("FILE.LOG"), "first\r\n"));
  for (const char* name : {"LINK.LOG", "FILE.LOG"}) {
    std::FILE* stream = OpenForAppending(dir.File(name));
    ASSERT_NE(stream, nullptr) << name;
    EXPECT_EQ(::fcntl(::fileno(stream), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(WriteAll(stream, "next\r\n"));
    EXPECT_TRUE(CloseChecked(stream));
  }
  EXPECT_EQ(test::ReadFileBytes(outside.File("target")), "outside\r\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.File("LINK.LOG"))));
  EXPECT_EQ(test::ReadFileBytes(dir.File("LINK.LOG")), "next\r\n");
  EXPECT_EQ(test::ReadFileBytes(dir.File("FILE.LOG")), "first\r\nnext\r\n");
}

TEST(FileNamesTest, ChecksOfWritesAndCloses) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("R.TXT"), "x"));
  std::FILE* readOnly = std::fopen(dir.File("R.TXT").c_str(), "r");
  ASSERT_NE(readOnly, nullptr);
  EXPECT_FALSE(WriteAll(readOnly, "abc"));
  std::fclose(readOnly);

  EXPECT_TRUE(CloseChecked(nullptr));

  // A full disk shows at the latest when the buffered bytes are flushed.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(WriteAll(full, "abc"));
  EXPECT_FALSE(CloseChecked(full));

  std::FILE* good = std::fopen(dir.File("W.TXT").c_str(), "w");
  ASSERT_NE(good, nullptr);
  EXPECT_TRUE(WriteAll(good, "line\r\n"));
  EXPECT_TRUE(CloseChecked(good));
  EXPECT_EQ(test::ReadFileBytes(dir.File("W.TXT")), "line\r\n");
}

TEST(FileNamesTest, ReplacingFileWriterTouchesTheTargetOnlyAtCommit) {
  test::TempDir dir;
  const std::string target = dir.File("DATA.KIN");
  ASSERT_TRUE(test::WriteFileBytes(target, "old\r\n"));
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  {
    ReplacingFileWriter writer(target);
    ASSERT_TRUE(writer.Open());
    EXPECT_TRUE(writer.Write("new\r\n"));
    EXPECT_EQ(test::ReadFileBytes(target), "old\r\n");
  }  // no Commit
  EXPECT_EQ(test::ReadFileBytes(target), "old\r\n");
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"DATA.KIN"});

  ReplacingFileWriter writer(target);
  ASSERT_TRUE(writer.Open());
  EXPECT_TRUE(writer.Write("new\r\n"));
  std::fputs("more\r\n", writer.Stream());
  EXPECT_TRUE(writer.Commit());
  EXPECT_EQ(test::ReadFileBytes(target), "new\r\nmore\r\n");
  EXPECT_EQ(PermissionsOf(target), 0600u);
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"DATA.KIN"});
  EXPECT_FALSE(writer.Commit());
}

// The buffer given to the writer is the one its writes fill: nothing
// reaches the temporary before the buffer is full (a size that the C
// library ignored would leave its 4 KiB default in place).
TEST(FileNamesTest, ReplacingFileWriterWritesThroughTheBufferItIsGiven) {
  test::TempDir dir;
  const std::string target = dir.File("DATA.KIN");
  const std::string content(20000, 'x');
  FileCommit commit(target);
  ReplacingFileWriter writer(target, commit);
  ASSERT_TRUE(writer.Open());
  writer.SetBuffer(1 << 16);
  EXPECT_TRUE(writer.Write(content));
  EXPECT_EQ(test::ReadFileBytes(commit.StagedPath(target)), "");
  EXPECT_TRUE(writer.Commit());
  EXPECT_TRUE(commit.Commit());
  EXPECT_EQ(test::ReadFileBytes(target), content);
}

TEST(FileNamesTest, ReplaceFileContentsCreatesOrReplaces) {
  test::TempDir dir;
  const mode_t mask = ::umask(0022);
  EXPECT_TRUE(ReplaceFileContents(dir.File("NEW.TXT"), "a\r\n"));
  ::umask(mask);
  EXPECT_EQ(test::ReadFileBytes(dir.File("NEW.TXT")), "a\r\n");
  EXPECT_EQ(PermissionsOf(dir.File("NEW.TXT")), 0644u);

  EXPECT_TRUE(ReplaceFileContents(dir.File("NEW.TXT"), "b"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("NEW.TXT")), "b");

  // A folder that does not exist cannot take the temporary file.
  ReplacingFileWriter writer(dir.File("missing/NEW.TXT"));
  EXPECT_FALSE(writer.Open());
  EXPECT_FALSE(writer.Write("x"));
  EXPECT_FALSE(writer.Commit());
  EXPECT_FALSE(ReplaceFileContents(dir.File("missing/NEW.TXT"), "x"));
}

// A new file is made 0644 as far as the umask allows: umasks that leave the
// group's or others' write bit open tell 0644 from the 0666 of a plain open.
// As every program makes a file: the umask says who else may write it (002
// in a group folder: the group too).
TEST(FileNamesTest, ANewFileGets0666WithinTheUmask) {
  struct Case {
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {{0000, 0666}, {0002, 0664}, {0022, 0644}, {0027, 0640}, {0077, 0600}};
  for (const Case& c : cases) {
    test::TempDir dir;
    const mode_t previous = ::umask(c.umask);
    const bool written = ReplaceFileContents(dir.File("NEW.TXT"), "a\r\n");
    ::umask(previous);
    ASSERT_TRUE(written) << std::oct << c.umask;
    EXPECT_EQ(PermissionsOf(dir.File("NEW.TXT")), c.expected) << "umask " << std::oct << c.umask;
  }
}

}  // namespace
}  // namespace kivo::sys
