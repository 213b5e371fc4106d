#pragma once
// A sequential source of record lines for the certificate sequence check:
// the record file is read line by line and each line's certificate text
// (columns 7-12) and number are kept.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::app {

// Reads the lines of a record file a block at a time (a character at a time
// costs a call, and with other threads running a lock, per byte). A line
// ends at its LF or at the end of the stream; it keeps at most max
// characters, the rest of a longer line being read and dropped so that it
// never passes for a line of its own, and then loses the CRs at its end.
class RecordLineReader {
 public:
  explicit RecordLineReader(std::size_t max);
  // Starts over on stream (null: there are no lines).
  void Reset(std::FILE* stream);
  // The next line into line; false at the end of the stream, or at a read
  // error, when nothing was read (the stream's error flag then tells which).
  bool Next(std::string& line);

 private:
  // Reads the next block; false when the stream gave nothing.
  bool Fill();

  std::size_t max_;
  std::FILE* stream_ = nullptr;
  std::vector<char> buffer_;  // the unread bytes are [begin_, end_)
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;  // the stream gave fewer bytes than asked for
};

class TDataWrapper {
 public:
  // The record buffer holds 512 characters: a line keeps at most 511.
  static constexpr std::size_t kMaxLine = 511;

  // appCode names the application the source serves ("Kivo"); a text file
  // needs no more than its name.
  TDataWrapper(std::string fileName, const std::string& appCode);
  ~TDataWrapper();
  TDataWrapper(const TDataWrapper&) = delete;
  TDataWrapper& operator=(const TDataWrapper&) = delete;

  // Empties the record buffer and opens the file; when it cannot be opened,
  // "File <name>, could not be opened." and false.
  bool Open();
  // Reads the file's first line again (the file is reopened, with Open's
  // message on failure); false at the end of the file.
  bool First();
  // Reads the next line; false at the end of the file (the record buffer
  // then keeps the line before).
  bool Next();
  bool NextToEnd() { return Next(); }

  // The certificate text of the record buffer read as a number.
  unsigned ReadCertNumber() const;
  // The certificate text (columns 7-12) and number of the line read last.
  const std::string& GetCertText() const { return certText_; }
  unsigned CertNumber() const { return certNumber_; }
  bool AtEnd() const { return endMarker_ == -1; }
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& FileName() const { return fileName_; }

  // The decimal number that text begins with; 0 when it does not begin
  // with a digit.
  static unsigned ToNumber(std::string_view text);

 private:
  bool ReadLine();
  void Close();

  std::string fileName_;
  std::FILE* file_ = nullptr;
  RecordLineReader lines_{kMaxLine};
  std::string line_;  // the line being read
  std::string record_;
  std::string certText_;
  unsigned certNumber_ = 0;
  int endMarker_ = 0;
};

}  // namespace kivo::app
