#pragma once
// Read-only access to dBASE/FoxPro 2.x tables: the .DBF data file and its
// .FPT memo file, as the companion product writes them.
//
// Nothing in a table's folder is ever created or changed. The files are
// opened for reading only; "exclusive" and "shared" access are flock locks
// on the .DBF (after a probe for the record locks of other programs), so a
// table that another program holds gives kResultNoOpen. Index tags are not
// read from the .CDX file: each tag is built in memory from its definition
// the first time it is used, which gives the order a fresh re-index gives.
// Field texts are the stored bytes (Windows-1252), never converted.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::xbase {

// Results of the table operations; a failed Open leaves its result in the
// context's errorCode as well.
inline constexpr int kResultSuccess = 0;
inline constexpr int kResultAfter = 2;      // a seek stopped on a greater key
inline constexpr int kResultEof = 3;        // past the last record or key
inline constexpr int kResultBof = 4;        // a skip ran before the first record
inline constexpr int kResultEntry = 5;      // no record of that number
inline constexpr int kResultNoCreate = 60;  // the .DBF does not exist
inline constexpr int kResultNoOpen = 70;    // held by another program, or not readable
inline constexpr int kErrorMemoOpen = -60;  // the memo file is missing or unreadable
inline constexpr int kErrorData = -200;     // not a dBASE/FoxPro table of a known form
inline constexpr int kErrorFieldName = -210;  // a field name is not in the table

// Unique mode of a tag: a key already in the tag is left out, silently.
inline constexpr int kUniqueContinue = 25;

enum class AccessMode { Exclusive, Shared };

// Settings and the last error, shared by the tables opened through it.
struct Context {
  int errorCode = 0;
  AccessMode accessMode = AccessMode::Exclusive;
};

// One field of a schema (the name, the type letter C, N, M or L, the width
// and the decimals).
struct FieldDefinition {
  std::string_view name;
  char type;
  int width;
  int decimals;
};

// One index tag of a schema. The key expression is one field name (a C field
// is ordered by its bytes, an N field by its value); the filters understood
// are "", ".NOT.DELETED()", "DELETED()" and ".NOT.DELETED().AND.<field>=.T."
// (letter case and blanks ignored). With unique a non-zero mode, a key is in
// the tag only once, for the lowest record number that holds it.
struct TagDefinition {
  std::string_view name;
  std::string_view expression;
  std::string_view filter;
  int unique;
  bool descending;
};

// A field as the table describes it.
struct FieldInfo {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
  int offset = 0;  // from the start of the record, the deletion mark being byte 0
};

class Tag;

class Table {
 public:
  Table();
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Opens the .DBF at path (its name found as FindExistingFile finds it) and,
  // for a table with memo fields, the .FPT of the same base name. tags are the
  // definitions that Tag accessors can bind to. Results: kResultSuccess;
  // kResultNoCreate when there is no such file; kResultNoOpen when another
  // program holds the table or it cannot be read; kErrorMemoOpen when the
  // memo file is missing or unreadable; kErrorData when the file is not a
  // table of version 0x03 or 0xF5. Failures are stored in context.errorCode
  // too, and leave the table closed. A file system without locks (ENOLCK,
  // EOPNOTSUPP) opens unlocked.
  int Open(Context& context, const std::string& path, std::span<const TagDefinition> tags = {});
  bool IsValid() const;
  // Closes the files and releases the lock; nothing is written.
  int Close();

  // Whole records present in the file (the header's count, but never more
  // than the file holds).
  long RecCount() const;
  // The current record: 0 before the table is positioned, RecCount() + 1
  // past the end.
  long RecNo() const;
  // The current record carries the deletion mark "*".
  bool Deleted() const;

  // Positioning in the selected order (a tag, or the record order).
  int Top();
  int Bottom();
  // Moves n records on (n < 0: back). Past the end: kResultEof and RecNo()
  // RecCount() + 1; before the first record: kResultBof, on the first one.
  int Skip(long n = 1);
  // The record of that number, in any order; kResultEntry when there is none
  // (the position is kept).
  int Go(long recNo);
  // Selects a bound tag's order, or the record order for null or an unbound
  // tag. The current record stays current.
  void Select(const Tag* tag);
  // Searches the selected tag (when none is selected, the first of the
  // definitions that could be built): kResultSuccess on the first key that begins with text (for an
  // N key: equals its value), kResultAfter when positioned on the first
  // greater key, kResultEof past the last key.
  int Seek(std::string_view text);

  // The fields as the table describes them, in its order.
  const std::vector<FieldInfo>& Fields() const;
  // The index of the field of that name (ASCII case ignored), -1 when none.
  int FieldIndex(std::string_view name) const;
  // The stored bytes of field index of the current record; empty when the
  // table is not positioned on a record.
  std::string FieldBytes(int index) const;
  // The memo text of a memo field of the current record (empty when the
  // record has none); the stored bytes of any other field.
  std::string MemoText(int index) const;

  // Used by Tag::Init: the index of the tag definition of that name that can
  // be built over this table, -1 when none.
  int TagIndex(std::string_view name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An accessor for one field of the current record. An accessor that is not
// bound reads empty text.
class Field {
 public:
  Field() = default;
  // Binds to the field of that name (ASCII case ignored). A name the table
  // lacks leaves the accessor unbound and sets context.errorCode to
  // kErrorFieldName.
  void Init(Context& context, const Table& table, std::string_view name);
  bool IsBound() const { return table_ != nullptr; }
  // The field's stored bytes, blank-padded as the table holds them.
  std::string Str() const;
  // The memo text for a memo field, the stored bytes for any other.
  std::string MemoStr() const;

 private:
  const Table* table_ = nullptr;
  int index_ = -1;
};

// An accessor for a memo field; reads like Field.
class FieldMemo : public Field {};

// An accessor for one tag of a table. A tag whose definition is missing, or
// whose key or filter field the table lacks, stays unbound.
class Tag {
 public:
  void Init(const Table& table, std::string_view name);
  bool IsBound() const { return table_ != nullptr; }
  const Table* BoundTable() const { return table_; }
  int Index() const { return index_; }

 private:
  const Table* table_ = nullptr;
  int index_ = -1;
};

}  // namespace kivo::xbase
