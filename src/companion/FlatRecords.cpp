/*
 * Fills the flat SuperRecord and PcRecord from the current record of an open certificate table,
 * looking up each field by its name. Each text member goes through Copied, which cuts at the
 * member's limit or at the first zero byte. Numeric members go through AttributeValue, and the
 * super record's AGE is cut to four characters and then passed to DecodeAge. Fields are looked up
 * through RecordClass::Field, so a field the table lacks reads empty text and gives an empty
 * member or 0.
 */
#include "companion/FlatRecords.h"

#include <algorithm>
#include <limits>

#include "engine/RecordLayouts.h"

namespace kivo::companion {

namespace {

// At most limit characters of text, ending at a zero byte as the fixed
// slots of the record do.
std::string Copied(const std::string& text, std::size_t limit) {
  // find gives npos when there is no zero byte, so the min then falls to the limit or the size:
  // "AB\0CD" with limit 4 gives "AB", and "ABCDEF" with limit 4 gives "ABCD".
  const std::size_t zero = text.find('\0');
  return text.substr(0, std::min({limit, zero, text.size()}));
}

std::string Text(const RecordClass& table, std::string_view field, std::size_t limit) {
  return Copied(table.Field(field).Str(), limit);
}

std::string Memo(const RecordClass& table, std::string_view field, std::size_t limit) {
  return Copied(table.Field(field).MemoStr(), limit);
}

// An unbound or blank field reads as 0 through AttributeValue.
std::int32_t Integer(const RecordClass& table, std::string_view field) {
  return AttributeValue(table.Field(field).Str());
}

}  // namespace

std::int32_t AttributeValue(std::string_view text) {
  // Trims every byte up to the blank, control characters included; the cast to unsigned char keeps
  // bytes above 127 from counting as blanks.
  auto trimmed = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  bool negative = false;
  // Only one sign is taken, and only right before the digits: "- 5" stops at the blank and gives
  // 0.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Empty text or a lone sign gives 0.
  if (text.empty()) return 0;
  long long value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (ch - '0');
    // The running value may reach one past INT32_MAX so that "-2147483648" still fits after
    // negation; the loop stops there, so the long long cannot overflow.
    if (value > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  // Only a positive 2147483648 gets through the loop and is refused here.
  if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

void DecodeAge(std::string& Age, std::string& Unit) {
  // Only the first four characters count; t pads shorter text with blanks on the left.
  const std::string age = Age.substr(0, 4);
  std::string t = std::string(4 - age.size(), ' ') + age;  // right-aligned in four
  // The unit comes from age[0], the first character as read, blank or not; empty text gives '\0'
  // and so UNKNOWN.
  switch (age.empty() ? '\0' : age[0]) {
    case '0':
    case '1': Unit = "YEARS"; break;
    case '2': Unit = "MONTHS"; break;
    case '3': Unit = "WEEKS"; break;
    case '4': Unit = "DAYS"; break;
    case '5': Unit = "HOURS"; break;
    case '6': Unit = "MINUTES"; break;
    default: Unit = "UNKNOWN"; break;
  }
  if (Unit == "UNKNOWN") {
    Age = "999";
    return;
  }
  // For "1045", t is "1045"; its '1' is blanked, " 045" goes to engine::StrToLong, and the result
  // is written back as decimal text.
  t[0] = ' ';  // the unit digit is not part of the number
  Age = std::to_string(engine::StrToLong(t));
}

void ReadSuperRecord(const SUPGADRO_TBL& table, SuperRecord& rec) {
  // Reset first, so that AgeUnit and every member the table does not fill start empty or 0 for
  // each record.
  rec = SuperRecord{};
  rec.ACTIVITY = Text(table, "ACTIVITY", 1);
  rec.ATTR_BYTE = Integer(table, "ATTR_BYTE");
  rec.AGE = Text(table, "AGE", 4);
  DecodeAge(rec.AGE, rec.AgeUnit);
  rec.CERT_NMB = Text(table, "CERT_NMB", 6);
  rec.D_OF_DEATH = Text(table, "D_OF_DEATH", 10);
  rec.SEX = Text(table, "SEX", 1);
  rec.TOB_USE = Text(table, "TOB_USE", 1);
  rec.IF_FEMALE = Text(table, "IF_FEMALE", 1);
  rec.MAN_OF_D = Text(table, "MAN_OF_D", 1);
  rec.D_OF_SUR = Text(table, "D_OF_SUR", 10);
  rec.AUT_PERF = Text(table, "AUT_PERF", 1);
  rec.AUT_FIND = Text(table, "AUT_FIND", 1);
  rec.CERTIFIER = Text(table, "CERTIFIER", 30);
  rec.DESCR_LIN1 = Text(table, "DESCR_LIN1", 120);
  rec.DURATION1 = Text(table, "DURATION1", 20);
  rec.DESCR_LIN2 = Memo(table, "DESCR_LIN2", 120);
  rec.DURATION2 = Text(table, "DURATION2", 20);
  rec.DESCR_LIN3 = Memo(table, "DESCR_LIN3", 120);
  rec.DURATION3 = Text(table, "DURATION3", 20);
  rec.DESCR_LIN4 = Memo(table, "DESCR_LIN4", 120);
  rec.DURATION4 = Text(table, "DURATION4", 20);
  rec.DESCR_LIN5 = Text(table, "DESCR_LIN5", 240);
  rec.DURATION5 = Text(table, "DURATION5", 20);
  rec.D_OF_INJ = Text(table, "D_OF_INJ", 10);
  rec.PLAC_OF_IN = Text(table, "PLAC_OF_IN", 50);
  rec.I_PLAC_CD = Text(table, "I_PLAC_CD", 1);
  rec.I_AT_W_CD = Text(table, "I_AT_W_CD", 1);
  rec.INJ_DESCR = Memo(table, "INJ_DESCR", 250);
  rec.TRANS_INJ = Text(table, "TRANS_INJ", 30);
  rec.INJ_TIME = Text(table, "INJ_TIME", 5);
  rec.TIME_UNIT = Text(table, "TIME_UNIT", 1);
  rec.ADDT_INF = Text(table, "ADDT_INF", 30);
  rec.IND = Memo(table, "IND", 120);
  rec.OCC = Memo(table, "OCC", 120);
  rec.ED = Text(table, "ED", 2);
  rec.GAD100 = Memo(table, "GAD100", 360);
  rec.FEMEDIT_F = Text(table, "FEMEDIT_F", 1);
  rec.AUXFILE = Text(table, "AUXFILE", 12);
}

void ReadPcRecord(const PCGADRO_TBL& table, PcRecord& rec) {
  // Reset first; Spare is never read, so it stays empty.
  rec = PcRecord{};
  rec.ACTIVITY = Text(table, "ACTIVITY", 1);
  rec.ATTR_BYTE = Integer(table, "ATTR_BYTE");
  rec.AGE = Text(table, "AGE", 4);
  rec.CERT_NMB = Text(table, "CERT_NMB", 6);
  rec.D_OF_DEATH = Text(table, "D_OF_DEATH", 10);
  rec.SEX = Text(table, "SEX", 1);
  rec.MAN_OF_D = Text(table, "MAN_OF_D", 1);
  rec.D_OF_SURG = Text(table, "D_OF_SURG", 10);
  // Field names are built from the group number, PART_NMB1 to PART_NMB20, and group n fills
  // Causes[n - 1].
  for (int n = 1; n <= 20; ++n) {
    PcCauseGroup& g = rec.Causes[n - 1];
    const std::string k = std::to_string(n);
    g.PART_NMB = Text(table, "PART_NMB" + k, 1);
    g.LINE_CD = Text(table, "LINE_CD" + k, 2);
    g.CAUS_NMB = Text(table, "CAUS_NMB" + k, 2);
    g.RFRNC_CD = Text(table, "RFRNC_CD" + k, 6);
    // DESCRIPT1 and 2 are character fields, the others memos.
    g.DESCRIPT = n <= 2 ? Text(table, "DESCRIPT" + k, 80) : Memo(table, "DESCRIPT" + k, 80);
    g.DURATION = Text(table, "DURATION" + k, 3);
    g.MOD = Integer(table, "MOD" + k);
  }
  rec.D_OF_INJ = Text(table, "D_OF_INJ", 10);
  rec.I_PLAC_CD = Text(table, "I_PLAC_CD", 1);
  rec.I_AT_W_CD = Text(table, "I_AT_W_CD", 1);
  // The four injury groups are read the same way, IPRT_NMB1 to IPRT_NMB4 into Injuries[0] to [3].
  for (int n = 1; n <= 4; ++n) {
    PcInjuryGroup& g = rec.Injuries[n - 1];
    const std::string k = std::to_string(n);
    g.IPRT_NMB = Text(table, "IPRT_NMB" + k, 1);
    g.ILINE_CD = Text(table, "ILINE_CD" + k, 2);
    g.ICAUS_NB = Text(table, "ICAUS_NB" + k, 2);
    g.IRFRNC_CD = Text(table, "IRFRNC_CD" + k, 6);
    g.IDESCRIPT = Memo(table, "IDESCRIPT" + k, 80);
    g.IDURATION = Text(table, "IDURATION" + k, 3);
    g.IMOD = Integer(table, "IMOD" + k);
  }
  rec.ADDT_INF = Text(table, "ADDT_INF", 30);
  rec.GAD100 = Memo(table, "GAD100", 360);  // a character field, read through a memo accessor
}

}  // namespace kivo::companion
