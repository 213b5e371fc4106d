#pragma once
// The names of the current run's files and the engine's run-file streams.
//
// One RunFiles object holds the run-file family of the current input file;
// the selection run and the record editor share it (SharedRunFiles()).
// Record files are written with CR LF after each record; every write is
// checked, and a failed write is reported by the result, never as success.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/RecordLayouts.h"
#include "engine/RunStatistics.h"
#include "platform/sys/FileCommit.h"
#include "shared/TextUtil.h"

namespace kivo::sys {
class FileCommit;
}

namespace kivo::engine {

// The names of the files of the current run: all share the input file's base
// name and differ by extension.
struct RunFileNames {
  std::string Directory;  // folder of the input file, ending with "/" (empty: current folder)
  std::string TablesDir;  // the tables directory, as handed over
  std::string InputName;  // name.KIN
  std::string OutputName;  // name.VIN
  std::string MessageName;  // name.KMS
  std::string RejectName;  // name.KRJ
  std::string StatsName;  // name.KST
  std::string GadroRejectName;  // name.GRJ
  std::string VlnName;  // name.VLN
  std::string VstName;  // name.VST

  // The base name shared by the family (InputName without ".KIN").
  std::string BaseName() const;
  // Directory followed by name.
  std::string PathOf(const std::string& name) const { return Directory + name; }
};

// Splits path into folder and base name and names the run's files after it.
// The path's own extension is not used. A base name longer than eight
// characters is kept whole.
RunFileNames MakeRunFileNames(const std::string& path, const std::string& tablesDir);

// The previous rejects after a reprocessing, in the input's folder: the
// reject list that the reprocessing reads by default.
inline constexpr const char* kPreviousRejectsName = "TEMP$$$.KRJ";

struct FileCloser {
  void operator()(std::FILE* f) const;
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

class RunFiles {
 public:
  RunFiles();
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // ---- names ----
  void SetRunFileNames(const std::string& path, const std::string& tablesDir);
  // Takes names as they are (for callers that build the names themselves).
  void SetNames(const RunFileNames& names) { names_ = names; }
  const RunFileNames& Names() const { return names_; }
  const std::string& GetTablesDir() const { return names_.TablesDir; }

  // ---- run flags ----
  // True while the program runs files named on its command line.
  bool CommandLineMode = false;
  // In command-line mode: rejected records go to the .KRJ file (else their
  // selection record goes to .VIN).
  bool BatchRejectsApart = false;
  // The counters that the writers raise (ArjRecordCount,
  // RareCauseRecordCount); none are counted when null.
  SelectionRunStatistics* Statistics = nullptr;
  // Writes the current record's selection record to .VIN; called by
  // WriteRejectLine in command-line mode without BatchRejectsApart.
  std::function<bool()> AcceptedRecordWriter;
  // Decides CommandLineMode when the input file opens; by default it keeps
  // the flag as it is.
  std::function<bool()> CommandLineModeSource;
  // Message, reject and rare-cause lines are flushed one by one, so that
  // each is on the disk when its write returns. While BufferLines is set
  // (the selection run's record loop), only a file's first line is flushed
  // at once, so that a file that takes no data at all stops the run at its
  // first record; the lines after it are written buffer by buffer, and a
  // failed write shows at a later write or when the file is closed.
  bool BufferLines = false;
  // The commit that the run's files belong to: while set, the output,
  // message, reject and rare-cause files are written under its temporary
  // names (a file already there that is read-only or a folder refuses the
  // open) and take their real names only when it commits. Null: the files
  // are written under their real names.
  sys::FileCommit* Commit = nullptr;
  // The reject list that the reprocessing reads; empty: TEMP$$$.KRJ in the
  // input's folder.
  std::string RejectListPath;

  // ---- input ----
  // Opens path for reading. Already open on the same path: success and
  // nothing else; open on another path: closed and path opened.
  bool OpenInputFile(const std::string& path);
  void CloseInputFile();
  bool InputOpen() const { return input_.handle != nullptr; }
  // Reads the next record: 0 at the end (or a line beginning with Ctrl-Z,
  // the record then holds 261 zero bytes), -1 on a read error, else the
  // line's length without CR and LF plus 1; the record holds the line cut
  // or blank-padded to 261 characters.
  int ReadInputRecord(CertificateRecord& record);

  // ---- messages (.KMS) ----
  // The open operations below create (or open) the file that the current
  // names give. Already open on that path: success and nothing else; open
  // on another path (the names changed): closed and the new path opened.
  bool OpenMessageFile();
  bool CloseMessageFile();  // false when the close reported a write error
  // Writes the 261 characters and CR LF and flushes (see BufferLines);
  // false without an open message file or when the write failed.
  bool WriteMessageRecord(const MessageRecord& record);

  // ---- rejects (.KRJ) ----
  bool OpenRejectFile();
  // Closes the reject file and deletes it (the file it was opened on) when
  // it is empty; under a commit, the real file then goes at the commit.
  bool CloseRejectFile();
  bool WriteRejectLine(const RejectLine& line);

  // ---- the reject list TEMP$$$.KRJ of the reprocessing ----
  // The reject list's path: RejectListPath, else TEMP$$$.KRJ in the input's folder.
  std::string RejectList() const;
  bool OpenRejectList();
  void CloseRejectList();
  // One line of at most 75 characters without trailing blanks; the result is
  // the line's length before the blanks were removed plus 1, 0 at the end,
  // -1 on a read error.
  int ReadRejectListLine(std::string& line);
  long long RejectListSize() const;

  // ---- output (.VIN) ----
  bool OpenOutputFile();
  bool CloseOutputFile();
  bool WriteOutputRecord(const SelectionRecord& record);

  // ---- rare causes (.RAR), opened at the first record and kept open ----
  // The rare-cause file of the current names (an existing one found
  // without regard to case).
  std::string RareCausePath() const;
  // Appends to RareCausePath (under a commit, its temporary, staged here).
  bool AppendRareCauseRecord(const CertificateRecord& record);
  // Appends to the rare-cause file real: under the commit, to its temporary
  // (which the caller staged), opened through the commit's staging folder
  // and made at the first record; else to real itself. A failure names
  // real. A run finds real once, not at every rare-cause record.
  bool AppendRareCauseRecord(const CertificateRecord& record, const std::string& real);
  // Closes the rare-cause file (before its commit); false, noted as a
  // failed write of the real file, when the close reported a write error.
  bool CloseRareCauseFile();

  // Closes every stream (at the end of a run).
  bool CloseAll();

  // True once a write to an open run file failed (the rare-cause file
  // included), until ClearWriteFailure: the run checks it after each
  // record, since the trace and reject writers go on without a result.
  bool WriteFailed() const { return writeFailed_; }
  void ClearWriteFailure() {
    writeFailed_ = false;
    failedPath_.clear();
    failedError_ = 0;
  }
  // The file of the first failed write since ClearWriteFailure, and the
  // system's error code of that failure (0 when it is not known).
  const std::string& FailedWritePath() const { return failedPath_; }
  int FailedWriteError() const { return failedError_; }

 private:
  // A run-file stream and the path it was opened on.
  struct Stream {
    std::unique_ptr<char[]> buffer;  // the write buffer (outlives the handle)
    FileHandle handle;
    std::string path;
    // The commit whose temporary of path the stream writes (opened through
    // its staging folder, never by a path); null: path itself.
    sys::FileCommit* commit = nullptr;
    bool written = false;  // a line was written since the file was opened
    sys::WriteBackStepper writeBack;  // the bytes written since the file was opened
  };
  // True when stream is open on path.
  static bool IsOpenOn(const Stream& stream, const std::string& path);
  // Opens path with mode into a closed stream.
  static bool OpenOn(Stream& stream, const std::string& path, const char* mode);
  // Makes handle (standing for path, the temporary of commit when commit
  // is given; may be null) the stream's, with the stream's buffer; false
  // when handle is null.
  static bool Adopt(Stream& stream, std::FILE* handle, const std::string& path, sys::FileCommit* commit);
  // Counts bytes written to stream (see sys::WriteBackStepper).
  static void Wrote(Stream& stream, std::size_t bytes);
  // Creates path (under a commit, its temporary) for writing unless the
  // stream is already open on it; a stream open on another path is closed
  // first.
  bool OpenForWriting(Stream& stream, const std::string& path);
  // Opens stream on path for writing: path itself, or under the commit its
  // temporary, made anew there.
  bool OpenWriteTarget(Stream& stream, const std::string& path);
  // Closes the stream; false when the close reported a write error.
  static bool CloseStream(Stream& stream);
  // Writes record and CR LF to a message or reject stream and flushes as
  // BufferLines says.
  bool WriteLine(Stream& stream, std::string_view record);

  // Notes a failed write to the file at path; gives ok back.
  bool Checked(bool ok, const std::string& path);

  RunFileNames names_;
  bool writeFailed_ = false;
  std::string failedPath_;
  int failedError_ = 0;
  Stream input_;
  BlockLineReader inputLines_;  // the lines of input_
  Stream message_;
  Stream reject_;
  Stream rejectList_;
  Stream output_;
  Stream rare_;  // the rare-cause file: path is the real file
};

// The run files that the selection run and the record editor share.
RunFiles& SharedRunFiles();

}  // namespace kivo::engine
