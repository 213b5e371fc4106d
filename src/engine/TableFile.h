#pragma once
// Access to one decision-table file: sorted fixed-length records without
// separators. Every table read of the engine goes through this class, so the
// way table files are read can change in this one place.
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::engine {

class TableFile {
 public:
  // path is used as given when it exists, else the unique case-insensitive
  // match in its folder.
  TableFile(const std::string& path, std::size_t recordLength);
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens the file for reading; false (errno set) when it cannot be opened.
  bool Open();
  bool IsOpen() const;
  const std::string& Path() const { return path_; }
  std::size_t RecordLength() const { return recordLength_; }
  // The number of whole records.
  long long RecordCount() const;
  // The first record whose first key.size() bytes equal key (byte order,
  // unsigned): its byte offset, or -1.
  long long Search(std::string_view key);
  // Reads the record at the byte offset; false past the end.
  bool ReadAt(long long offset, std::string& record);

 private:
  std::string path_;
  std::size_t recordLength_;
  long long size_ = 0;
  int fd_ = -1;  // the open file; reads are positioned (pread), so no stream buffer is refilled per probe
};

// True when the file at path (exact or case-insensitive name) exists.
bool TableExists(const std::string& path);

}  // namespace kivo::engine
