// Zip archives: what the writer makes is a standard archive that other tools
// read back; archives made by another tool extract byte for byte; hostile
// archives are refused whole without touching the target or anything beside
// it; a member or a move failing halfway leaves the target as it was; a
// failing write leaves the previous archive and its kept copy untouched.
#include "platform/zip/ZipArchive.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sys/FileCommit.h"
#include "support/CrashSweep.h"
#include "support/TestFiles.h"

namespace kivo::zip {
namespace {

namespace fs = std::filesystem;

// Runs a command through the shell; its exit status, its standard output in
// output.
int RunCommand(const std::string& command, std::string* output = nullptr) {
  // Appending 2>&1 sends the command's error output into the same pipe, so a failing tool's
  // messages reach the assertion text.
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // When the shell cannot be started, output is left untouched and the caller sees -1.
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
  // pclose gives a wait status, not an exit code; it is decoded below.
  const int status = ::pclose(pipe);
  // The output is handed back whatever the status, so a failing check can print what the tool
  // said.
  if (output != nullptr) *output = text;
  // A command ended by a signal, or one whose wait failed, gives -1 rather than any exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a Python script (the Debian interpreter, with zipfile) in folder.
void RunPython(const test::TempDir& folder, const std::string& script) {
  // The script is written into the folder itself, so the relative file names it opens, such as
  // 'in.zip', land there once the shell has changed into it.
  const std::string file = folder.File("make.py");
  ASSERT_TRUE(test::WriteFileBytes(file, script));
  std::string output;
  // The interpreter runs with the folder as its working directory, so the archive it writes sits
  // beside the files the test later snapshots.
  const int status = RunCommand("cd '" + folder.path() + "' && /usr/bin/python3 make.py", &output);
  ::unlink(file.c_str());
  // The script is already removed before this check, so it never shows in a later snapshot; a
  // fatal failure here returns from this helper only, and the caller goes on.
  ASSERT_EQ(status, 0) << output;
}

// Every entry under root, recursively, with its kind, size and content (or
// link target): equal snapshots mean nothing changed.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Keys are the paths with root's characters cut off, so root must end in a separator: for "dir/"
  // the file "dir/A.KIN" is keyed "A.KIN".
  std::map<std::string, std::string> entries;
  // The iterator does not follow symbolic links by default, so a link to a folder is recorded and
  // not walked into.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    const std::string relative = path.substr(root.size());
    // The link test comes first because is_directory follows the link and would record a link to a
    // folder as a folder.
    if (entry.is_symlink()) {
      entries[relative] = "link " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[relative] = "folder";
    } else {
      const std::string bytes = test::ReadFileBytes(path);
      // Size plus hash keeps the map small; two contents with equal size and hash are taken as
      // unchanged.
      entries[relative] = std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return entries;
}

// Names in the order the archive lists its members, which the tests compare against the order of
// writing.
std::vector<std::string> NamesOf(const ZipArchive& archive) {
  std::vector<std::string> names;
  for (const ZipMemberInfo& member : archive.Members()) names.push_back(member.name);
  return names;
}

// Bytes that deflate well but not trivially.
std::string SampleBytes(std::size_t size, unsigned seed) {
  // The same size and seed always give the same bytes, so a test's expectations are repeatable.
  std::string bytes(size, '\0');
  unsigned value = seed;
  for (std::size_t i = 0; i < size; ++i) {
    // Each step multiplies and adds, so the sequence depends only on the seed.
    value = value * 1103515245u + 12345u;
    // Every seventh byte takes bits from above bit 16 of the running value and the rest cycle
    // through A to Z: i = 0 is pseudo-random, i = 1 is 'B', i = 2 is 'C'; the alphabet repeats
    // well while the scattered bytes keep it from collapsing.
    bytes[i] = (i % 7 == 0) ? static_cast<char>(value >> 16) : static_cast<char>('A' + (i % 26));
  }
  return bytes;
}

class ZipArchiveTest : public testing::Test {
 protected:
  // Hooks one test installs would otherwise stay active for every later test in the process.
  void TearDown() override { TestHooks() = {}; }
};

// ---- names -------------------------------------------------------------------

TEST_F(ZipArchiveTest, MemberNameRule) {
  // Plain names with dots, spaces and digits are accepted.
  for (const char* safe : {"ABCDEFG.KIN", "ABCDEFGA.DBF", "a b.txt", "X", "NY09012.10N"})
    EXPECT_TRUE(IsSafeMemberName(safe)) << safe;
  // Each of these is refused: empty, leading dot, parent reference, either path separator, a drive
  // colon, a trailing slash and control characters.
  for (const char* unsafe : {"", ".hidden", "..", "../evil", "a..b", "/tmp/abs", "sub/x", "..\\x",
                             "a\\b", "C:x", "c:", "dir/", "a\tb", "a\nb", "a\x7f"})
    EXPECT_FALSE(IsSafeMemberName(unsafe)) << unsafe;
}

// ---- writing -----------------------------------------------------------------

TEST_F(ZipArchiveTest, WrittenArchiveIsStandardAndReadsBack) {
  test::TempDir dir;
  const std::map<std::string, std::string> contents = {
      {"ABCDEFG.KIN", SampleBytes(200000, 1)},
      {"ABCDEFG.VIN", "one line\r\n"},
      {"ABCDEFG.KST", ""},
  };
  // The map would sort KST before VIN; this order is the sources' own, so the checks below prove
  // the writer keeps it rather than sorting.
  const std::vector<std::string> order = {"ABCDEFG.KIN", "ABCDEFG.VIN", "ABCDEFG.KST"};
  std::vector<ZipSource> sources;
  for (const std::string& name : order) {
    ASSERT_TRUE(test::WriteFileBytes(dir.File(name), contents.at(name)));
    sources.push_back({name, dir.File(name)});
  }
  // The archive gets a folder of its own, so a single entry there proves no temporary was left
  // beside it.
  fs::create_directory(dir.File("bk"));
  const std::string archive = dir.File("bk/ABCDEFG.KBK");

  const ZipResult written = WriteZipArchive(archive, sources);
  ASSERT_TRUE(written) << written.error;
  EXPECT_EQ(Snapshot(dir.File("bk/")).size(), 1u) << "no temporary is left";

  std::string output;
  // Both tools test every member's CRC, so a passing run means other readers accept the archive.
  EXPECT_EQ(RunCommand("unzip -t '" + archive + "'", &output), 0) << output;
  EXPECT_EQ(RunCommand("/usr/bin/python3 -m zipfile -t '" + archive + "'", &output), 0) << output;
  // -Z1 lists member names one per line, in archive order.
  EXPECT_EQ(RunCommand("unzip -Z1 '" + archive + "'", &output), 0);
  EXPECT_EQ(output, "ABCDEFG.KIN\nABCDEFG.VIN\nABCDEFG.KST\n");
  // Only members with a non-empty size are printed, so the empty KST is skipped and two methods
  // are expected; 8 is the zip method number for deflate.
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"import zipfile,sys; "
                       "print(*[i.compress_type for i in zipfile.ZipFile(sys.argv[1]).infolist() "
                       "if i.file_size], end='')\" '" + archive + "'", &output), 0) << output;
  EXPECT_EQ(output, "8 8") << "deflated";

  fs::create_directory(dir.File("out"));
  // A third-party tool extracts, and every file must match its source byte for byte.
  ASSERT_EQ(RunCommand("unzip -q '" + archive + "' -d '" + dir.File("out") + "'", &output), 0) << output;
  for (const auto& [name, bytes] : contents) EXPECT_EQ(test::ReadFileBytes(dir.File("out/" + name)), bytes) << name;

  // The library's own reader must see the same order, the sizes given and plain, unencrypted
  // members.
  ZipArchive reader;
  ASSERT_TRUE(reader.Open(archive));
  EXPECT_EQ(NamesOf(reader), order);
  for (const ZipMemberInfo& member : reader.Members()) {
    EXPECT_EQ(member.size, contents.at(member.name).size()) << member.name;
    EXPECT_EQ(member.kind, ZipMemberKind::Regular) << member.name;
    EXPECT_FALSE(member.encrypted);
  }
}

// With no commit step given, an existing target makes the write fail; the error names the target,
// and an equal snapshot shows no temporary or lock file remains.
TEST_F(ZipArchiveTest, DefaultCommitNeverReplacesAnExistingArchive) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KIN"), "new"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KBK"), "previous archive"));
  const auto before = Snapshot(dir.path());

  const ZipResult written = WriteZipArchive(dir.File("A.KBK"), {{"A.KIN", dir.File("A.KIN")}});
  EXPECT_FALSE(written);
  EXPECT_NE(written.error.find(dir.File("A.KBK")), std::string::npos) << written.error;
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// An archive whose writing was stopped leaves its temporary only in the
// family's staging folder, which the next archive of the family removes.
TEST_F(ZipArchiveTest, AStoppedWriteLeavesNoTemporaryBeyondTheNextOne) {
  // RunInChild runs the lambda in a child process and returns its exit status; _exit in the hook
  // skips every destructor and cleanup, as if the process had stopped just before the archive was
  // closed.
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KIN"), "content"));
  const int status = test::RunInChild([&dir] {
    TestHooks().beforeClose = [] { ::_exit(86); };
    WriteZipArchive(dir.File("A.KBK"), {{"A.KIN", dir.File("A.KIN")}});
  });
  EXPECT_EQ(status, 86);
  // A write stopped before its close never produces the final name.
  EXPECT_FALSE(fs::exists(dir.File("A.KBK")));
  // The snapshot is recursive, so files inside the staging folder also have keys starting
  // ".kivo-A"; anything else left means the write spilled beside the archive.
  for (const auto& [name, what] : Snapshot(dir.path()))
    EXPECT_TRUE(name == "A.KIN" || name.starts_with(".kivo-A") || name == ".A.lock")
        << name << " left beside the archive";

  // The next write of the same family must clear the stopped one's staging folder and lock,
  // leaving exactly the archive and its source.
  ASSERT_TRUE(WriteZipArchive(dir.File("A.KBK"), {{"A.KIN", dir.File("A.KIN")}}));
  const auto after = Snapshot(dir.path());
  EXPECT_EQ(after.size(), 2u) << "the stopped write's temporary is gone";
  EXPECT_TRUE(after.count("A.KBK") == 1 && after.count("A.KIN") == 1);
}

// The backup's commit: the previous archive becomes the kept copy, in the
// commit that gives the new one its name.
ZipResult RotateToKeptCopy(sys::FileCommit& commit, const std::string& archive, const std::string& final) {
  // The kept copy's name is the final name with its last character replaced by '$': "A.KBK"
  // becomes "A.KB$"; final must not be empty.
  const std::string kept = final.substr(0, final.size() - 1) + "$";
  // Each call runs only if the one before it returned true, so Commit is reached only after both
  // moves were accepted; any false gives the same failure.
  if (!commit.KeepPrevious(final, kept) || !commit.StageScratch(archive, final) || !commit.Commit())
    return ZipResult::Failure("commit failed");
  return ZipResult::Success();
}

// After the rotation the previous archive is the kept copy, the older kept copy is gone, and three
// entries mean nothing temporary stayed.
TEST_F(ZipArchiveTest, CommitStepKeepsThePreviousArchive) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KIN"), "new content"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KBK"), "previous archive"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KB$"), "older archive"));

  const ZipResult written = WriteZipArchive(dir.File("A.KBK"), {{"A.KIN", dir.File("A.KIN")}}, RotateToKeptCopy);
  ASSERT_TRUE(written) << written.error;
  EXPECT_EQ(test::ReadFileBytes(dir.File("A.KB$")), "previous archive");
  ZipArchive reader;
  ASSERT_TRUE(reader.Open(dir.File("A.KBK")));
  EXPECT_EQ(NamesOf(reader), std::vector<std::string>{"A.KIN"});
  EXPECT_EQ(Snapshot(dir.path()).size(), 3u) << "no temporary is left";
}

// Every case starts from the same four files, and a failure of any kind must leave all of them,
// including the kept copy, exactly as they were.
TEST_F(ZipArchiveTest, FailedWriteLeavesThePreviousArchiveAndItsKeptCopy) {
  struct Case {
    std::string label;
    std::string archive;  // relative to the folder
    std::vector<ZipSource> sources;  // paths relative to the folder
    std::function<void(const std::string& folder)> prepare;
    std::string errorPart;
  };
  const std::vector<Case> cases = {
      {"source cut before the close", "A.KBK", {{"A.KIN", "A.KIN"}, {"A.VIN", "A.VIN"}},
       [](const std::string& folder) {
         // Folder ends in a separator, so this names the second source; cutting it to zero bytes
         // while the archive is still open must make the writer reject that member, which the
         // error names.
         TestHooks().beforeClose = [folder] { ASSERT_EQ(::truncate((folder + "A.VIN").c_str(), 0), 0); };
       },
       "A.KBK: A.VIN: "},
      {"target folder that cannot exist", "A.KIN/sub/A.KBK", {{"A.KIN", "A.KIN"}}, nullptr, "A.KBK"},
      {"damaged temporary", "A.KBK", {{"A.KIN", "A.KIN"}},
       [](const std::string&) {
         // The hook gets the path of the closed temporary, so the damage comes after writing and
         // before the commit, where the writer must catch it.
         TestHooks().afterClose = [](const std::string& temporary) {
           std::string bytes = test::ReadFileBytes(temporary);
           // The first member's data begins after its local header.
           const std::size_t nameLength = static_cast<unsigned char>(bytes[26]) | (static_cast<unsigned char>(bytes[27]) << 8);
           const std::size_t extraLength = static_cast<unsigned char>(bytes[28]) | (static_cast<unsigned char>(bytes[29]) << 8);
           // The header is 30 bytes, so the data starts at 30 + name + extra: for "A.KIN" with no
           // extra field the flipped byte is at offset 38, inside the compressed data.
           bytes[30 + nameLength + extraLength + 3] ^= 0x55;
           ASSERT_TRUE(test::WriteFileBytes(temporary, bytes));
         };
       },
       "A.KIN"},
      {"no member", "A.KBK", {}, nullptr, "A.KBK"},
      {"unsafe member name", "A.KBK", {{"../A.KIN", "A.KIN"}}, nullptr, "../A.KIN"},
      {"a member twice", "A.KBK", {{"A.KIN", "A.KIN"}, {"a.kin", "A.VIN"}}, nullptr, "a.kin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KIN"), SampleBytes(5000, 2)));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("A.VIN"), SampleBytes(3000, 3)));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KBK"), "previous archive"));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("A.KB$"), "older archive"));
    // Hooks are installed before the first snapshot; installing them changes no file.
    if (c.prepare) c.prepare(dir.path());
    auto before = Snapshot(dir.path());
    std::vector<ZipSource> sources;
    // Member names stay as given; only the source paths are made absolute within the case's
    // folder.
    for (const ZipSource& source : c.sources) sources.push_back({source.member, dir.File(source.path)});

    const ZipResult written = WriteZipArchive(dir.File(c.archive), sources, RotateToKeptCopy);
    EXPECT_FALSE(written);
    EXPECT_NE(written.error.find(c.errorPart), std::string::npos) << written.error;
    // Clearing here keeps one case's hook out of the next case, since TearDown runs only after the
    // whole loop.
    TestHooks() = {};
    auto after = Snapshot(dir.path());
    // The truncation is the hook's own change, not the writer's, so that one file is left out of
    // both snapshots.
    if (c.label == "source cut before the close") {
      before.erase("A.VIN");
      after.erase("A.VIN");
    }
    EXPECT_EQ(after, before);
  }
}

// ---- extracting --------------------------------------------------------------

TEST_F(ZipArchiveTest, ArchivesOfAnotherToolExtractByteForByte) {
  // Both the stored and the deflated method must extract identically.
  for (const char* method : {"ZIP_STORED", "ZIP_DEFLATED"}) {
    SCOPED_TRACE(method);
    test::TempDir dir;
    fs::create_directory(dir.File("data"));
    // A lower-case name of the family already present must be replaced by the archive's upper-case
    // member rather than kept beside it.
    ASSERT_TRUE(test::WriteFileBytes(dir.File("data/fam.kin"), "old lower-case"));
    // FAM.KST is in the deletion list and must go; FAM.XXX is listed but absent, which must not
    // fail the extraction.
    ASSERT_TRUE(test::WriteFileBytes(dir.File("data/FAM.KST"), "old statistics"));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("data/OTHER.KIN"), "other family"));
    // FAM.KIN is marked as made on Unix with mode 0777 in the upper 16 bits of its external
    // attributes; its content is bytes 0 to 255 repeated 300 times; FAM.EMP is empty.
    RunPython(dir, std::string("import zipfile\n"
                               "z = zipfile.ZipFile('in.zip', 'w', zipfile.") + method + ")\n"
              "i = zipfile.ZipInfo('FAM.KIN'); i.create_system = 3; i.external_attr = 0o100777 << 16\n"
              "z.writestr(i, bytes(range(256)) * 300)\n"
              "z.writestr('FAM.VIN', b'result\\r\\n')\n"
              "z.writestr('FAM.EMP', b'')\n"
              "z.close()\n");
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(dir.File("in.zip")));
    // Extract takes the members to write, the target folder and the names to delete there.
    const ZipResult extracted = archive.Extract(NamesOf(archive), dir.File("data"), {"FAM.KST", "FAM.XXX"});
    ASSERT_TRUE(extracted) << extracted.error;

    // 300 runs of 256 bytes: 76,800 bytes, matching what the script wrote.
    std::string expected;
    for (int i = 0; i < 300; ++i)
      for (int b = 0; b < 256; ++b) expected += static_cast<char>(b);
    EXPECT_EQ(test::ReadFileBytes(dir.File("data/FAM.KIN")), expected);
    EXPECT_EQ(test::ReadFileBytes(dir.File("data/FAM.VIN")), "result\r\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("data/OTHER.KIN")), "other family");
    // fam.kin was replaced by FAM.KIN, FAM.KST deleted; nothing else stays.
    const std::map<std::string, std::string> after = Snapshot(dir.File("data/"));
    std::vector<std::string> names;
    for (const auto& [name, what] : after) names.push_back(name);
    // The map is sorted, so this exact list shows fam.kin and FAM.KST are gone and OTHER.KIN is
    // untouched.
    EXPECT_EQ(names, (std::vector<std::string>{"FAM.EMP", "FAM.KIN", "FAM.VIN", "OTHER.KIN"}));

    // The archive's mode bits are ignored.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("data/FAM.KIN").c_str(), &info), 0);
    // The umask is read by setting it and putting it back; with umask 022 the file must be 0644,
    // not the archive's 0777.
    EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask);  // a new file of the family
  }
}

TEST_F(ZipArchiveTest, HostileArchivesAreRefusedWhole) {
  // The process id keeps the absolute path apart between concurrent runs; the path must not exist
  // before or after.
  const std::string absolute = "/tmp/kivo-zip-abs-" + std::to_string(::getpid());
  struct Case {
    std::string label;
    std::string python;  // adds members to z after GOOD.KIN
    std::string member;  // the member the refusal names
    // Any other value is returned by the free-space query installed below in place of the real
    // one.
    long long freeBytes = -2;  // the seam's free space; -2: the real one
  };
  // Each case adds one hostile member after a good one; the refusal must be whole, so even
  // GOOD.KIN is not written.
  const std::vector<Case> cases = {
      {"parent folder", "z.writestr('../evil', b'evil')", "../evil"},
      {"absolute", "z.writestr('" + absolute + "', b'evil')", absolute},
      {"sub-folder", "z.writestr('sub/x', b'evil')", "sub/x"},
      {"backslash", "z.writestr('..\\\\x', b'evil')", "..\\x"},
      {"drive", "z.writestr('C:x', b'evil')", "C:x"},
      {"folder entry",
       "i = zipfile.ZipInfo('dir/'); i.create_system = 3; i.external_attr = (0o40755 << 16) | 0x10\n"
       "z.writestr(i, b'')",
       "dir/"},
      {"symbolic link",
       "i = zipfile.ZipInfo('LINK.KIN'); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
       "z.writestr(i, b'../sibling/S.KIN')",
       "LINK.KIN"},
      {"names differing in case", "z.writestr('A.KIN', b'upper')\nz.writestr('a.kin', b'lower')", "A.KIN"},
      {"encrypted", "z.writestr('SECRET.KIN', b'secret')\nencrypt = 'SECRET.KIN'", "SECRET.KIN"},
      {"larger than the free space", "z.writestr('BIG.KIN', b'x' * 100)", "", 50},
      // A few bytes that declare 3.5 GB, on a disk with 3 GB free: more
      // than the 2 GB that the free-space figure shows.
      {"declared beyond a free space above 2 GB",
       "z.writestr('HUGE.KIN', b'x' * 100)\ndeclare = ('HUGE.KIN', 3500000000)", "", 3000000000LL},
      {"inflating past its declared size",
       "z.writestr('BOMB.KIN', b'x' * 200000)\ndeclare = ('BOMB.KIN', 10)", "BOMB.KIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir root;
    fs::create_directory(root.File("target"));
    fs::create_directory(root.File("sibling"));
    // Every target file a member could reach already exists with known content, so any write or
    // deletion shows in the snapshot.
    for (const char* name : {"GOOD.KIN", "evil", "x", "LINK.KIN", "A.KIN", "SECRET.KIN", "BIG.KIN", "BOMB.KIN"})
      ASSERT_TRUE(test::WriteFileBytes(root.File(std::string("target/") + name), std::string("old ") + name));
    ASSERT_TRUE(test::WriteFileBytes(root.File("sibling/S.KIN"), "sibling"));
    // A file named "evil" beside the target catches a parent-folder member that would escape.
    ASSERT_TRUE(test::WriteFileBytes(root.File("evil"), "beside"));
    // For encrypt the script sets flag bit 0 at offset 6 of the local header and at offset 8 of
    // each central header whose name, at offset 46, matches; for declare it writes the 32-bit size
    // at local offset 22 and central offset 24.
    RunPython(root, "import struct, zipfile\n"
                    "encrypt = None\n"
                    "declare = None\n"
                    "z = zipfile.ZipFile('hostile.zip', 'w', zipfile.ZIP_DEFLATED)\n"
                    "z.writestr('GOOD.KIN', b'good')\n" +
                        c.python + "\n"
                    "z.close()\n"
                    "if encrypt:\n"
                    "    # mark the member encrypted in its local and central headers\n"
                    "    b = bytearray(open('hostile.zip', 'rb').read())\n"
                    "    info = zipfile.ZipFile('hostile.zip').getinfo(encrypt)\n"
                    "    b[info.header_offset + 6] |= 1\n"
                    "    name = encrypt.encode()\n"
                    "    at = b.find(b'PK\\x01\\x02', 0)\n"
                    "    while at >= 0:\n"
                    "        if b[at + 46:at + 46 + len(name)] == name: b[at + 8] |= 1\n"
                    "        at = b.find(b'PK\\x01\\x02', at + 4)\n"
                    "    open('hostile.zip', 'wb').write(b)\n"
                    "if declare:\n"
                    "    # another uncompressed size in its local and central headers\n"
                    "    name, size = declare\n"
                    "    b = bytearray(open('hostile.zip', 'rb').read())\n"
                    "    info = zipfile.ZipFile('hostile.zip').getinfo(name)\n"
                    "    struct.pack_into('<I', b, info.header_offset + 22, size)\n"
                    "    at = b.find(b'PK\\x01\\x02', 0)\n"
                    "    while at >= 0:\n"
                    "        if b[at + 46:at + 46 + len(name)] == name.encode(): struct.pack_into('<I', b, at + 24, size)\n"
                    "        at = b.find(b'PK\\x01\\x02', at + 4)\n"
                    "    open('hostile.zip', 'wb').write(b)\n");
    // Taken after the archive is made, so the snapshot includes hostile.zip and any later change
    // anywhere under root is seen.
    const auto before = Snapshot(root.path());
    ASSERT_FALSE(fs::exists(absolute));

    ZipArchive archive;
    // The lambda holds c by reference; c outlives archive, which ends with each pass of the loop.
    if (c.freeBytes != -2) archive.SetFreeSpaceQuery([&c](const std::string&) { return c.freeBytes; });
    const ZipResult opened = archive.Open(root.File("hostile.zip"));
    ASSERT_TRUE(opened) << opened.error;
    const ZipResult extracted = archive.Extract(NamesOf(archive), root.File("target"), {"GOOD.KIN"});
    EXPECT_FALSE(extracted);
    EXPECT_NE(extracted.error.find(root.File("hostile.zip")), std::string::npos) << extracted.error;
    // A refusal for the space names no member: it comes before anything is
    // read or written.
    EXPECT_NE(extracted.error.find(c.member.empty() ? std::string("the members need") : c.member + ": "),
              std::string::npos)
        << extracted.error;
    EXPECT_EQ(Snapshot(root.path()), before) << "target and sibling unchanged, no staging folder";
    EXPECT_FALSE(fs::exists(absolute));
  }
}

// Kind comes from the attributes: 'dir/' carries the DOS folder bit 0x10, FIFO carries a Unix FIFO
// mode in the upper 16 bits, and A.KIN has neither.
TEST_F(ZipArchiveTest, MemberKindsComeFromTheirAttributes) {
  test::TempDir dir;
  RunPython(dir, "import zipfile\n"
                 "z = zipfile.ZipFile('in.zip', 'w')\n"
                 "z.writestr('A.KIN', b'a')\n"
                 "i = zipfile.ZipInfo('dir/'); i.external_attr = 0x10\n"
                 "z.writestr(i, b'')\n"
                 "i = zipfile.ZipInfo('FIFO'); i.create_system = 3; i.external_attr = 0o10644 << 16\n"
                 "z.writestr(i, b'')\n"
                 "z.close()\n");
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir.File("in.zip")));
  ASSERT_EQ(archive.Members().size(), 3u);
  EXPECT_EQ(archive.Members()[0].kind, ZipMemberKind::Regular);
  EXPECT_EQ(archive.Members()[1].kind, ZipMemberKind::Directory);
  EXPECT_EQ(archive.Members()[2].kind, ZipMemberKind::Other);
}

// Every backup made on Windows is such an archive: "made by" 0 (MS-DOS) and
// only the archive bit (0x20) among the attributes.
TEST_F(ZipArchiveTest, AMemberMadeOnWindowsExtractsAsAFile) {
  test::TempDir dir;
  fs::create_directory(dir.File("data"));
  RunPython(dir, "import zipfile\n"
                 "z = zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED)\n"
                 "i = zipfile.ZipInfo('FAM.KIN'); i.create_system = 0; i.external_attr = 0x20\n"
                 "z.writestr(i, b'2009NY000001\\r\\n')\n"
                 "z.close()\n");
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir.File("in.zip")));
  ASSERT_EQ(archive.Members().size(), 1u);
  EXPECT_EQ(archive.Members()[0].kind, ZipMemberKind::Regular);
  // An empty deletion list deletes nothing in the target.
  const ZipResult extracted = archive.Extract(NamesOf(archive), dir.File("data"), {});
  ASSERT_TRUE(extracted) << extracted.error;
  EXPECT_EQ(test::ReadFileBytes(dir.File("data/FAM.KIN")), "2009NY000001\r\n");
  EXPECT_TRUE(fs::is_regular_file(dir.File("data/FAM.KIN")));
}

// Three members over three existing files, and a file to delete.
class ZipExtractFailureTest : public ZipArchiveTest {
 protected:
  // KEEP.TXT is in every extraction's deletion list, so it shows whether deletions happened.
  void SetUp() override {
    fs::create_directory(root.File("target"));
    for (const char* name : {"ONE.KIN", "TWO.KIN", "THREE.KIN", "KEEP.TXT"})
      ASSERT_TRUE(test::WriteFileBytes(root.File(std::string("target/") + name), std::string("old ") + name));
  }

  // Extracts every member of archive; expects a refusal naming part and the
  // target as it was.
  void ExpectExtractionFails(const std::string& archivePath, const std::string& part) {
    // Taken after MakeArchive, so the archive file is part of the comparison too.
    const auto before = Snapshot(root.path());
    ZipArchive archive;
    const ZipResult opened = archive.Open(archivePath);
    ASSERT_TRUE(opened) << opened.error;
    // On failure nothing may be written, replaced or deleted, KEEP.TXT included.
    const ZipResult extracted = archive.Extract(NamesOf(archive), root.File("target"), {"KEEP.TXT"});
    EXPECT_FALSE(extracted);
    EXPECT_NE(extracted.error.find(part), std::string::npos) << extracted.error;
    EXPECT_EQ(Snapshot(root.path()), before);
  }

  void MakeArchive(bool flipSecond) {
    // Stored, so member data sits raw in the file: each member is its name plus " new " 1000
    // times, 12,000 bytes for TWO.KIN.
    RunPython(root, std::string("import zipfile\n"
                                "z = zipfile.ZipFile('three.zip', 'w', zipfile.ZIP_STORED)\n"
                                "for name in ('ONE.KIN', 'TWO.KIN', 'THREE.KIN'):\n"
                                "    z.writestr(name, (name + ' new ') * 1000)\n"
                                "z.close()\n") +
                        (flipSecond ? "b = bytearray(open('three.zip', 'rb').read())\n"
                                      "i = zipfile.ZipFile('three.zip').getinfo('TWO.KIN')\n"
                                      "b[i.header_offset + 30 + len('TWO.KIN') + 2000] ^= 1\n"
                                      "open('three.zip', 'wb').write(b)\n"
                                    : ""));
  }

  // Declared after the methods but constructed before SetUp runs.
  test::TempDir root;
};

TEST_F(ZipExtractFailureTest, MemberWithABadCrc) {
  MakeArchive(true);
  // ONE.KIN comes first and is valid, so an unchanged target shows members are not written in
  // place one by one.
  ExpectExtractionFails(root.File("three.zip"), "TWO.KIN: CRC error");
}

TEST_F(ZipExtractFailureTest, FailingWrite) {
  MakeArchive(false);
  // The hook is asked per member and makes only TWO.KIN's write fail.
  TestHooks().failWrite = [](const std::string& member) { return member == "TWO.KIN"; };
  ExpectExtractionFails(root.File("three.zip"), "TWO.KIN: cannot write");
}

// The extraction stopped at each of its file operations (the members'
// writes, the journal, the renames and deletions): the target holds the old
// files or the new ones, never a mix, and the extraction run again gives
// the new ones with nothing of the stopped one left.
TEST_F(ZipExtractFailureTest, ExtractionStoppedAtAnyStepLeavesTheOldOrTheNewFiles) {
  MakeArchive(false);
  // Results are ignored: the sweep stops this at each file operation and checks the folder itself.
  const auto operation = [this] {
    ZipArchive archive;
    if (archive.Open(root.File("three.zip"))) archive.Extract(NamesOf(archive), root.File("target"), {"KEEP.TXT"});
  };
  const int stops = test::SweepCrashes({root.File("target/"), operation, nullptr});
  EXPECT_GE(stops, 9);  // three writes, the journal, its rename, four steps
}

// The same archive with no hook and no damage replaces all three members and deletes KEEP.TXT.
TEST_F(ZipExtractFailureTest, SameArchiveWithoutFaultsReplacesAndDeletes) {
  MakeArchive(false);
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(root.File("three.zip")));
  const ZipResult extracted = archive.Extract(NamesOf(archive), root.File("target"), {"KEEP.TXT"});
  ASSERT_TRUE(extracted) << extracted.error;
  std::string two;
  for (int i = 0; i < 1000; ++i) two += "TWO.KIN new ";
  EXPECT_EQ(test::ReadFileBytes(root.File("target/TWO.KIN")), two);
  EXPECT_FALSE(fs::exists(root.File("target/KEEP.TXT")));
  // Three entries are the three members, so KEEP.TXT and any staging folder are gone.
  EXPECT_EQ(Snapshot(root.File("target/")).size(), 3u) << "no staging folder is left";
}

}  // namespace
}  // namespace kivo::zip
