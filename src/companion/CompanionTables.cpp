/*
 * Defines the xbase field and tag schemas of the companion tables as static arrays, and the
 * RecordClass machinery that binds them. A RecordClass holds a schema with one Field and one Tag
 * object per definition, indexed in parallel and looked up by case-insensitive name. Every Open
 * first opens the table through OpenTable, then binds fields by index, then binds tags. The Open
 * variants differ in which missing fields end the open: every field for the certificate table, the
 * first nine for the PC table, and none for the small tables.
 */
#include "companion/CompanionTables.h"

#include <algorithm>

#include "platform/sys/FileNames.h"

namespace kivo::companion {

using xbase::AccessMode;
using xbase::Context;
using xbase::FieldDefinition;
using xbase::kUniqueContinue;
using xbase::TagDefinition;

// ---- schemas ------------------------------------------------------------------

const FieldDefinition SUPGADRO_TBL::kFields[39] = {
    {"ACTIVITY", 'C', 2, 0},    {"ATTR_BYTE", 'N', 9, 0},   {"AGE", 'C', 5, 0},
    {"CERT_NMB", 'C', 7, 0},    {"D_OF_DEATH", 'C', 11, 0}, {"SEX", 'C', 2, 0},
    {"MAN_OF_D", 'C', 2, 0},    {"D_OF_SUR", 'C', 11, 0},   {"DESCR_LIN1", 'C', 121, 0},
    {"DURATION1", 'C', 21, 0},  {"DESCR_LIN2", 'M', 10, 0}, {"DURATION2", 'C', 21, 0},
    {"DESCR_LIN3", 'M', 10, 0}, {"DURATION3", 'C', 21, 0},  {"DESCR_LIN4", 'M', 10, 0},
    {"DURATION4", 'C', 21, 0},  {"DESCR_LIN5", 'C', 241, 0}, {"DURATION5", 'C', 21, 0},
    {"D_OF_INJ", 'C', 11, 0},   {"PLAC_OF_IN", 'C', 51, 0}, {"I_PLAC_CD", 'C', 2, 0},
    {"I_AT_W_CD", 'C', 2, 0},   {"INJ_DESCR", 'M', 10, 0},  {"ADDT_INF", 'C', 31, 0},
    {"IND", 'M', 10, 0},        {"OCC", 'M', 10, 0},        {"ED", 'C', 3, 0},
    {"GAD100", 'M', 10, 0},     {"REJECTS", 'L', 1, 0},     {"TOB_USE", 'C', 2, 0},
    {"IF_FEMALE", 'C', 2, 0},   {"TRANS_INJ", 'C', 31, 0},  {"AUT_PERF", 'C', 2, 0},
    {"AUT_FIND", 'C', 2, 0},    {"CERTIFIER", 'C', 31, 0},  {"TIME_UNIT", 'C', 2, 0},
    {"INJ_TIME", 'C', 6, 0},    {"FEMEDIT_F", 'C', 2, 0},   {"AUXFILE", 'C', 13, 0},
};

// All three tags key on cert_nmb: records not deleted, deleted records, and records not deleted
// with rejects true.
const TagDefinition SUPGADRO_TBL::kTags[3] = {
    {"CERT_TAG", "cert_nmb", ".NOT.DELETED()", kUniqueContinue, false},
    {"DEL_TAG", "cert_nmb", "DELETED()", kUniqueContinue, false},
    {"REJ_TAG", "cert_nmb", ".NOT.DELETED().AND.rejects=.T.", kUniqueContinue, false},
};

// The loops in the Open methods run to std::size(kFields), so the declared count sets how many
// definitions are bound. The nine fields up to PART_NMB1 are the ones that must exist.
const FieldDefinition PCGADRO_TBL::kFields[184] = {
    {"ACTIVITY", 'C', 1, 0}, {"ATTR_BYTE", 'N', 5, 0}, {"AGE", 'C', 4, 0}, {"CERT_NMB", 'C', 7, 0},
    {"D_OF_DEATH", 'C', 11, 0}, {"SEX", 'C', 2, 0}, {"MAN_OF_D", 'C', 2, 0},
    {"D_OF_SURG", 'C', 11, 0}, {"PART_NMB1", 'C', 2, 0}, {"LINE_CD1", 'C', 3, 0},
    {"CAUS_NMB1", 'C', 3, 0}, {"RFRNC_CD1", 'C', 7, 0}, {"DESCRIPT1", 'C', 81, 0},
    {"DURATION1", 'C', 4, 0}, {"MOD1", 'N', 1, 0}, {"PART_NMB2", 'C', 2, 0},
    {"LINE_CD2", 'C', 3, 0}, {"CAUS_NMB2", 'C', 3, 0}, {"RFRNC_CD2", 'C', 7, 0},
    {"DESCRIPT2", 'C', 81, 0}, {"DURATION2", 'C', 4, 0}, {"MOD2", 'N', 1, 0},
    {"PART_NMB3", 'C', 2, 0}, {"LINE_CD3", 'C', 3, 0}, {"CAUS_NMB3", 'C', 3, 0},
    {"RFRNC_CD3", 'C', 7, 0}, {"DESCRIPT3", 'M', 10, 0}, {"DURATION3", 'C', 4, 0},
    {"MOD3", 'N', 1, 0}, {"PART_NMB4", 'C', 2, 0}, {"LINE_CD4", 'C', 3, 0},
    {"CAUS_NMB4", 'C', 3, 0}, {"RFRNC_CD4", 'C', 7, 0}, {"DESCRIPT4", 'M', 10, 0},
    {"DURATION4", 'C', 4, 0}, {"MOD4", 'N', 1, 0}, {"PART_NMB5", 'C', 2, 0},
    {"LINE_CD5", 'C', 3, 0}, {"CAUS_NMB5", 'C', 3, 0}, {"RFRNC_CD5", 'C', 7, 0},
    {"DESCRIPT5", 'M', 10, 0}, {"DURATION5", 'C', 4, 0}, {"MOD5", 'N', 1, 0},
    {"PART_NMB6", 'C', 2, 0}, {"LINE_CD6", 'C', 3, 0}, {"CAUS_NMB6", 'C', 3, 0},
    {"RFRNC_CD6", 'C', 7, 0}, {"DESCRIPT6", 'M', 10, 0}, {"DURATION6", 'C', 4, 0},
    {"MOD6", 'N', 1, 0}, {"PART_NMB7", 'C', 2, 0}, {"LINE_CD7", 'C', 3, 0},
    {"CAUS_NMB7", 'C', 3, 0}, {"RFRNC_CD7", 'C', 7, 0}, {"DESCRIPT7", 'M', 10, 0},
    {"DURATION7", 'C', 4, 0}, {"MOD7", 'N', 1, 0}, {"PART_NMB8", 'C', 2, 0},
    {"LINE_CD8", 'C', 3, 0}, {"CAUS_NMB8", 'C', 3, 0}, {"RFRNC_CD8", 'C', 7, 0},
    {"DESCRIPT8", 'M', 10, 0}, {"DURATION8", 'C', 4, 0}, {"MOD8", 'N', 1, 0},
    {"PART_NMB9", 'C', 2, 0}, {"LINE_CD9", 'C', 3, 0}, {"CAUS_NMB9", 'C', 3, 0},
    {"RFRNC_CD9", 'C', 7, 0}, {"DESCRIPT9", 'M', 10, 0}, {"DURATION9", 'C', 4, 0},
    {"MOD9", 'N', 1, 0}, {"PART_NMB10", 'C', 2, 0}, {"LINE_CD10", 'C', 3, 0},
    {"CAUS_NMB10", 'C', 3, 0}, {"RFRNC_CD10", 'C', 7, 0}, {"DESCRIPT10", 'M', 10, 0},
    {"DURATION10", 'C', 4, 0}, {"MOD10", 'N', 1, 0}, {"PART_NMB11", 'C', 2, 0},
    {"LINE_CD11", 'C', 3, 0}, {"CAUS_NMB11", 'C', 3, 0}, {"RFRNC_CD11", 'C', 7, 0},
    {"DESCRIPT11", 'M', 10, 0}, {"DURATION11", 'C', 4, 0}, {"MOD11", 'N', 1, 0},
    {"PART_NMB12", 'C', 2, 0}, {"LINE_CD12", 'C', 3, 0}, {"CAUS_NMB12", 'C', 3, 0},
    {"RFRNC_CD12", 'C', 7, 0}, {"DESCRIPT12", 'M', 10, 0}, {"DURATION12", 'C', 4, 0},
    {"MOD12", 'N', 1, 0}, {"PART_NMB13", 'C', 2, 0}, {"LINE_CD13", 'C', 3, 0},
    {"CAUS_NMB13", 'C', 3, 0}, {"RFRNC_CD13", 'C', 7, 0}, {"DESCRIPT13", 'M', 10, 0},
    {"DURATION13", 'C', 4, 0}, {"MOD13", 'N', 1, 0}, {"PART_NMB14", 'C', 2, 0},
    {"LINE_CD14", 'C', 3, 0}, {"CAUS_NMB14", 'C', 3, 0}, {"RFRNC_CD14", 'C', 7, 0},
    {"DESCRIPT14", 'M', 10, 0}, {"DURATION14", 'C', 4, 0}, {"MOD14", 'N', 1, 0},
    {"PART_NMB15", 'C', 2, 0}, {"LINE_CD15", 'C', 3, 0}, {"CAUS_NMB15", 'C', 3, 0},
    {"RFRNC_CD15", 'C', 7, 0}, {"DESCRIPT15", 'M', 10, 0}, {"DURATION15", 'C', 4, 0},
    {"MOD15", 'N', 1, 0}, {"PART_NMB16", 'C', 2, 0}, {"LINE_CD16", 'C', 3, 0},
    {"CAUS_NMB16", 'C', 3, 0}, {"RFRNC_CD16", 'C', 7, 0}, {"DESCRIPT16", 'M', 10, 0},
    {"DURATION16", 'C', 4, 0}, {"MOD16", 'N', 1, 0}, {"PART_NMB17", 'C', 2, 0},
    {"LINE_CD17", 'C', 3, 0}, {"CAUS_NMB17", 'C', 3, 0}, {"RFRNC_CD17", 'C', 7, 0},
    {"DESCRIPT17", 'M', 10, 0}, {"DURATION17", 'C', 4, 0}, {"MOD17", 'N', 1, 0},
    {"PART_NMB18", 'C', 2, 0}, {"LINE_CD18", 'C', 3, 0}, {"CAUS_NMB18", 'C', 3, 0},
    {"RFRNC_CD18", 'C', 7, 0}, {"DESCRIPT18", 'M', 10, 0}, {"DURATION18", 'C', 4, 0},
    {"MOD18", 'N', 1, 0}, {"PART_NMB19", 'C', 2, 0}, {"LINE_CD19", 'C', 3, 0},
    {"CAUS_NMB19", 'C', 3, 0}, {"RFRNC_CD19", 'C', 7, 0}, {"DESCRIPT19", 'M', 10, 0},
    {"DURATION19", 'C', 4, 0}, {"MOD19", 'N', 1, 0}, {"PART_NMB20", 'C', 2, 0},
    {"LINE_CD20", 'C', 3, 0}, {"CAUS_NMB20", 'C', 3, 0}, {"RFRNC_CD20", 'C', 7, 0},
    {"DESCRIPT20", 'M', 10, 0}, {"DURATION20", 'C', 4, 0}, {"MOD20", 'N', 1, 0},
    {"D_OF_INJ", 'C', 12, 0}, {"I_PLAC_CD", 'C', 3, 0}, {"I_AT_W_CD", 'C', 3, 0},
    {"IPRT_NMB1", 'C', 2, 0}, {"ILINE_CD1", 'C', 3, 0}, {"ICAUS_NB1", 'C', 3, 0},
    {"IRFRNC_CD1", 'C', 7, 0}, {"IDESCRIPT1", 'M', 10, 0}, {"IDURATION1", 'C', 4, 0},
    {"IMOD1", 'N', 1, 0}, {"IPRT_NMB2", 'C', 2, 0}, {"ILINE_CD2", 'C', 3, 0},
    {"ICAUS_NB2", 'C', 3, 0}, {"IRFRNC_CD2", 'C', 7, 0}, {"IDESCRIPT2", 'M', 10, 0},
    {"IDURATION2", 'C', 4, 0}, {"IMOD2", 'N', 1, 0}, {"IPRT_NMB3", 'C', 2, 0},
    {"ILINE_CD3", 'C', 3, 0}, {"ICAUS_NB3", 'C', 3, 0}, {"IRFRNC_CD3", 'C', 7, 0},
    {"IDESCRIPT3", 'M', 10, 0}, {"IDURATION3", 'C', 4, 0}, {"IMOD3", 'N', 1, 0},
    {"IPRT_NMB4", 'C', 2, 0}, {"ILINE_CD4", 'C', 3, 0}, {"ICAUS_NB4", 'C', 3, 0},
    {"IRFRNC_CD4", 'C', 7, 0}, {"IDESCRIPT4", 'M', 10, 0}, {"IDURATION4", 'C', 4, 0},
    {"IMOD4", 'N', 1, 0}, {"ADDT_INF", 'C', 30, 0}, {"GAD100", 'C', 361, 0}, {"REJECTS", 'L', 1, 0},
    {"I_P_OUT", 'C', 1, 0}, {"PRESENT", 'C', 10, 0},
};

// These are the same three filters as the certificate table's, with the field names in upper case.
const TagDefinition PCGADRO_TBL::kTags[3] = {
    {"CERT_TAG", "CERT_NMB", ".NOT.DELETED()", kUniqueContinue, false},
    {"DEL_TAG", "CERT_NMB", "DELETED()", kUniqueContinue, false},
    {"REJ_TAG", "CERT_NMB", ".NOT.DELETED() .AND. REJECTS = .T.", kUniqueContinue, false},
};

const FieldDefinition BBD_TBL::kFields[4] = {
    {"ERN", 'C', 6, 0}, {"ATTRIB", 'C', 1, 0}, {"QRYLEVEL", 'N', 6, 0}, {"KEYTXT", 'C', 80, 0}};
// An empty filter string goes with each single-tag schema here.
const TagDefinition BBD_TBL::kTags[1] = {{"KEYTXT_TAG", "KEYTXT", "", kUniqueContinue, false}};

const FieldDefinition DICT_TBL::kFields[6] = {
    {"SUBDICT", 'C', 33, 0}, {"LITERAL", 'C', 34, 0}, {"CATEGORY", 'N', 4, 0},
    {"ATTRIB", 'N', 4, 0},   {"RULE1", 'N', 4, 0},    {"RULE2", 'N', 4, 0}};
const TagDefinition DICT_TBL::kTags[1] = {{"SUBDICT", "SUBDICT", "", kUniqueContinue, false}};

const FieldDefinition ERN_TBL::kFields[2] = {{"ERN", 'N', 6, 0}, {"TERM", 'C', 80, 0}};
const TagDefinition ERN_TBL::kTags[1] = {{"ERN", "ern", "", kUniqueContinue, false}};

const FieldDefinition EXT_ERN_TBL::kFields[1] = {{"ERN", 'N', 6, 0}};
const TagDefinition EXT_ERN_TBL::kTags[1] = {{"ERN", "ERN", "", kUniqueContinue, false}};

const FieldDefinition RULE_TBL::kFields[2] = {{"KEY", 'C', 35, 0}, {"RULE", 'C', 120, 0}};
const TagDefinition RULE_TBL::kTags[1] = {{"KEY", "KEY", "", kUniqueContinue, false}};

const FieldDefinition STATE_TBL::kFields[3] = {
    {"ABBREV", 'C', 2, 0}, {"STATE_CODE", 'C', 2, 0}, {"STATE_NAME", 'C', 80, 0}};
// The state tags pass 0 where the other schemas pass kUniqueContinue.
const TagDefinition STATE_TBL::kTags[3] = {
    {"ABBREV", "abbrev", "", 0, false},
    {"STATE_CODE", "state_code", "", 0, false},
    {"STATE_NAME", "state_name", "", 0, false},
};

const FieldDefinition GADTIME_TBL::kFields[6] = {
    {"CODERID", 'C', 8, 0}, {"DATE", 'C', 8, 0}, {"MINUTES", 'N', 8, 0},
    {"RECORDS", 'N', 8, 0}, {"MODE", 'C', 1, 0}, {"CODERST", 'N', 1, 0}};
// The date tag covers only records not deleted and passes 0 where most others pass
// kUniqueContinue.
const TagDefinition GADTIME_TBL::kTags[1] = {{"DATE_TAG", "DATE", ".NOT.DELETED()", 0, false}};

// ---- the record classes ---------------------------------------------------------

namespace {

using sys::EqualIgnoringAsciiCase;

// The fields of the new format of the certificate table.
bool IsNewFormatField(std::string_view name) {
  // These names belong to the new format only; a table lacking one of them is reported as the old
  // format.
  static constexpr std::string_view kNew[] = {"D_OF_SUR",  "TOB_USE",  "IF_FEMALE", "TRANS_INJ",
                                              "AUT_PERF",  "AUT_FIND", "CERTIFIER", "TIME_UNIT",
                                              "INJ_TIME",  "FEMEDIT_F", "AUXFILE"};
  // The match is exact and case-sensitive, unlike the lookups by name in RecordClass.
  return std::find(std::begin(kNew), std::end(kNew), name) != std::end(kNew);
}

// The number of leading fields of the PC edition's table that must be there.
constexpr std::size_t kPcTestedFields = 9;

}  // namespace

// fields_ and tags_ get one default entry per definition, so index i of each matches definition i.
RecordClass::RecordClass(std::span<const FieldDefinition> fields, std::span<const TagDefinition> tags)
    : fieldDefinitions_(fields), tagDefinitions_(tags), fields_(fields.size()), tags_(tags.size()) {}

const xbase::Field& RecordClass::Field(std::string_view name) const {
  // A single unbound field is shared by all unknown names; callers get it instead of an error.
  static const xbase::Field kUnbound;
  for (std::size_t i = 0; i < fieldDefinitions_.size(); ++i)
    if (EqualIgnoringAsciiCase(fieldDefinitions_[i].name, name)) return fields_[i];
  return kUnbound;
}

const xbase::Tag* RecordClass::Tag(std::string_view name) const {
  for (std::size_t i = 0; i < tagDefinitions_.size(); ++i)
    if (EqualIgnoringAsciiCase(tagDefinitions_[i].name, name)) return &tags_[i];
  // An unknown tag name gives nullptr.
  return nullptr;
}

int RecordClass::OpenTable(Context& context, const std::string& fileName, AccessMode mode) {
  // The access mode is passed through the context, so it must be set before Data.Open.
  context.accessMode = mode;
  const int result = Data.Open(context, fileName, tagDefinitions_);
  if (result != xbase::kResultSuccess) return result;  // the layer closed it
  // A successful open can still leave an error in the context; the table is then closed and that
  // code returned.
  if (context.errorCode != 0) {
    Data.Close();
    return context.errorCode;
  }
  return 0;
}

bool RecordClass::BindField(Context& context, std::size_t index) {
  // The field is bound by its definition's name; success is read from context.errorCode.
  fields_[index].Init(context, Data, fieldDefinitions_[index].name);
  return context.errorCode == 0;
}

void RecordClass::BindTags() {
  // Tags are bound only after the fields, each by its definition's name.
  for (std::size_t i = 0; i < tags_.size(); ++i) tags_[i].Init(Data, tagDefinitions_[i].name);
}

int SUPGADRO_TBL::Open(Context& Context, const std::string& FileName, bool BindFields) {
  // Cleared first because OpenTable treats any non-zero errorCode left after the open as a
  // failure.
  Context.errorCode = 0;
  const int opened = OpenTable(Context, FileName, AccessMode::Exclusive);
  if (opened != 0) return opened;
  Context.errorCode = 0;
  // With BindFields false, no field is bound, and only the tags are set up.
  if (BindFields) {
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      if (BindField(Context, i)) continue;
      Data.Close();
      // A missing new-format field turns kErrorFieldName into ErrOldFormat: a missing TOB_USE
      // returns ErrOldFormat, while a missing AGE returns kErrorFieldName as it is. Any failure
      // closes the table first.
      if (Context.errorCode == xbase::kErrorFieldName && IsNewFormatField(kFields[i].name))
        Context.errorCode = ErrOldFormat;
      return Context.errorCode;
    }
  }
  BindTags();
  return 0;
}

int PCGADRO_TBL::Open(Context& Context, const std::string& FileName) {
  const int opened = OpenTable(Context, FileName, AccessMode::Exclusive);
  if (opened != 0) return opened;
  Context.errorCode = 0;
  // A failure among the first nine fields closes the table and returns the context's code.
  for (std::size_t i = 0; i < kPcTestedFields; ++i) {
    if (BindField(Context, i)) continue;
    Data.Close();
    return Context.errorCode;
  }
  // The results are ignored, so a field the table lacks stays unbound.
  for (std::size_t i = kPcTestedFields; i < std::size(kFields); ++i) BindField(Context, i);
  BindTags();
  Context.errorCode = 0;  // a later field the table lacks only stays unbound
  return 0;
}

int SmallTable::Open(Context& Context, const std::string& FileName) {
  // The access mode comes from mode_ rather than being fixed to exclusive.
  const int opened = OpenTable(Context, FileName, mode_);
  if (opened != 0) return opened;
  // Every field is optional here; failures are not checked.
  for (std::size_t i = 0; i < FieldDefinitions().size(); ++i) BindField(Context, i);
  BindTags();
  Context.errorCode = 0;  // a field the table lacks only stays unbound
  return 0;
}

}  // namespace kivo::companion
