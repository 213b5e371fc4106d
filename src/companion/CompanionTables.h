#pragma once
// The record classes of the companion product's tables: for each kind of
// table its schema (field and tag definitions), the open table, one accessor
// per field and one per tag in schema order, and its opener.
//
// The tables are only read: an opener never creates a missing table or its
// production index (the tags are built in memory by the xBase layer), so a
// table that does not open returns the layer's result and stays closed.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/XbaseTable.h"

namespace kivo::companion {

// A field of the certificate table's new format is missing: the table has
// the companion's old format (version 2002.03 or earlier).
inline constexpr int ErrOldFormat = -211;

// A table with its accessors over a schema. Every accessor starts unbound;
// the opener binds them. An accessor that is not bound reads empty text.
class RecordClass {
 public:
  RecordClass(std::span<const xbase::FieldDefinition> fields, std::span<const xbase::TagDefinition> tags);
  ~RecordClass() = default;
  RecordClass(const RecordClass&) = delete;
  RecordClass& operator=(const RecordClass&) = delete;

  std::span<const xbase::FieldDefinition> FieldDefinitions() const { return fieldDefinitions_; }
  std::span<const xbase::TagDefinition> TagDefinitions() const { return tagDefinitions_; }

  // The accessor of the schema's field of that name (ASCII case ignored); a
  // name outside the schema gives an accessor that is never bound.
  const xbase::Field& Field(std::string_view name) const;
  const xbase::Field& FieldAt(std::size_t index) const { return fields_[index]; }
  // The accessor of the schema's tag of that name; null outside the schema.
  const xbase::Tag* Tag(std::string_view name) const;

  xbase::Table Data;

 protected:
  // Opens the table with the schema's tags in the given access mode, and
  // closes it again unless both the open and the context's errorCode
  // afterwards are 0. Returns that code (0 when open).
  int OpenTable(xbase::Context& context, const std::string& fileName, xbase::AccessMode mode);
  // Binds field index; true when the context's errorCode is still 0.
  bool BindField(xbase::Context& context, std::size_t index);
  void BindTags();

 private:
  std::span<const xbase::FieldDefinition> fieldDefinitions_;
  std::span<const xbase::TagDefinition> tagDefinitions_;
  std::vector<xbase::Field> fields_;
  std::vector<xbase::Tag> tags_;
};

// The certificate table of the super edition, which also serves its
// additional-information table.
class SUPGADRO_TBL : public RecordClass {
 public:
  static const xbase::FieldDefinition kFields[39];
  static const xbase::TagDefinition kTags[3];
  SUPGADRO_TBL() : RecordClass(kFields, kTags) {}

  // Opens FileName (the full path of the .DBF) exclusively. With BindFields
  // every field accessor is bound and tested in schema order: the first
  // missing field decides, ErrOldFormat for one of the new format's fields
  // (D_OF_SUR, TOB_USE to AUXFILE), -210 for any other; without it only the
  // tags are bound. A table that does not open returns the layer's result
  // (60, 70, -60, -200). Every failure closes the table and stays in the
  // context's errorCode.
  int Open(xbase::Context& Context, const std::string& FileName, bool BindFields);
};

// The certificate table of the PC edition.
class PCGADRO_TBL : public RecordClass {
 public:
  static const xbase::FieldDefinition kFields[184];
  static const xbase::TagDefinition kTags[3];
  PCGADRO_TBL() : RecordClass(kFields, kTags) {}
  // Opens exclusively; the first nine fields (ACTIVITY to PART_NMB1) must be
  // there (else -210), the others are bound as far as the table has them.
  int Open(xbase::Context& Context, const std::string& FileName);
};

// The small tables of the companion product: their openers bind every field
// and tag that the table has, without testing.
class SmallTable : public RecordClass {
 public:
  SmallTable(std::span<const xbase::FieldDefinition> fields, std::span<const xbase::TagDefinition> tags,
             xbase::AccessMode mode)
      : RecordClass(fields, tags), mode_(mode) {}
  int Open(xbase::Context& Context, const std::string& FileName);

 private:
  xbase::AccessMode mode_;
};

class BBD_TBL : public SmallTable {
 public:
  static const xbase::FieldDefinition kFields[4];
  static const xbase::TagDefinition kTags[1];
  BBD_TBL() : SmallTable(kFields, kTags, xbase::AccessMode::Shared) {}
};

class DICT_TBL : public SmallTable {
 public:
  static const xbase::FieldDefinition kFields[6];
  static const xbase::TagDefinition kTags[1];
  DICT_TBL() : SmallTable(kFields, kTags, xbase::AccessMode::Exclusive) {}
};

class ERN_TBL : public SmallTable {
 public:
  static const xbase::FieldDefinition kFields[2];
  static const xbase::TagDefinition kTags[1];
  ERN_TBL() : SmallTable(kFields, kTags, xbase::AccessMode::Shared) {}
};

class EXT_ERN_TBL : public SmallTable {
 public:
  static const xbase::FieldDefinition kFields[1];
  static const xbase::TagDefinition kTags[1];
  EXT_ERN_TBL() : SmallTable(kFields, kTags, xbase::AccessMode::Exclusive) {}
};

class RULE_TBL : public SmallTable {
 public:
  static const xbase::FieldDefinition kFields[2];
  static const xbase::TagDefinition kTags[1];
  RULE_TBL() : SmallTable(kFields, kTags, xbase::AccessMode::Exclusive) {}
};

class STATE_TBL : public SmallTable {
 public:
  static const xbase::FieldDefinition kFields[3];
  static const xbase::TagDefinition kTags[3];
  STATE_TBL() : SmallTable(kFields, kTags, xbase::AccessMode::Exclusive) {}
};

// The thesaurus has the fields and the tag of the dictionary.
class THESAUR_TBL : public SmallTable {
 public:
  THESAUR_TBL() : SmallTable(DICT_TBL::kFields, DICT_TBL::kTags, xbase::AccessMode::Exclusive) {}
};

class GADTIME_TBL : public SmallTable {
 public:
  static const xbase::FieldDefinition kFields[6];
  static const xbase::TagDefinition kTags[1];
  GADTIME_TBL() : SmallTable(kFields, kTags, xbase::AccessMode::Exclusive) {}
};

}  // namespace kivo::companion
