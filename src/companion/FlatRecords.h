#pragma once
// The flat companion records: one certificate of the super edition's table
// (SuperRecord) or of the PC edition's table (PcRecord) in text slots, and
// the readers that fill them from the current record of an open table.
//
// Each text member holds at most the number of characters its comment gives
// (the slot of the record layout the rest of the system relies on); text is
// copied as the table holds it, trailing blanks included. Integer members are
// 32-bit.
#include <cstdint>
#include <string>
#include <string_view>

#include "companion/CompanionTables.h"

namespace kivo::companion {

struct SuperRecord {
  std::string ACTIVITY;    // 1
  std::int32_t ATTR_BYTE = 0;
  std::string AGE;         // 4; the age number once decoded
  std::string AgeUnit;     // 10
  std::string CERT_NMB;    // 6
  std::string D_OF_DEATH;  // 10
  std::string SEX;         // 1
  std::string TOB_USE;     // 1
  std::string IF_FEMALE;   // 1
  std::string MAN_OF_D;    // 1
  std::string D_OF_SUR;    // 10
  std::string AUT_PERF;    // 1
  std::string AUT_FIND;    // 1
  std::string CERTIFIER;   // 30
  std::string DESCR_LIN1;  // 240
  std::string DURATION1;   // 20
  std::string DESCR_LIN2;  // 240
  std::string DURATION2;   // 20
  std::string DESCR_LIN3;  // 240
  std::string DURATION3;   // 20
  std::string DESCR_LIN4;  // 240
  std::string DURATION4;   // 20
  std::string DESCR_LIN5;  // 240
  std::string DURATION5;   // 20
  std::string D_OF_INJ;    // 10
  std::string PLAC_OF_IN;  // 50
  std::string I_PLAC_CD;   // 1
  std::string I_AT_W_CD;   // 1
  std::string INJ_DESCR;   // 250
  std::string TRANS_INJ;   // 30
  std::string INJ_TIME;    // 5
  std::string TIME_UNIT;   // 1
  std::string ADDT_INF;    // 30
  std::string IND;         // 120
  std::string OCC;         // 120
  std::string ED;          // 2
  std::string GAD100;      // 360
  std::string FEMEDIT_F;   // 1
  std::string AUXFILE;     // 12
};

// One of the twenty cause groups of a PcRecord (members PART_NMBn to MODn).
struct PcCauseGroup {
  std::string PART_NMB;  // 1
  std::string LINE_CD;   // 2
  std::string CAUS_NMB;  // 2
  std::string RFRNC_CD;  // 6
  std::string DESCRIPT;  // 80
  std::string DURATION;  // 3
  std::int32_t MOD = 0;
};

// One of the four injury groups of a PcRecord (members IPRT_NMBn to IMODn).
struct PcInjuryGroup {
  std::string IPRT_NMB;   // 1
  std::string ILINE_CD;   // 2
  std::string ICAUS_NB;   // 2
  std::string IRFRNC_CD;  // 6
  std::string IDESCRIPT;  // 80
  std::string IDURATION;  // 3
  std::int32_t IMOD = 0;
};

struct PcRecord {
  std::string ACTIVITY;  // 1
  std::int32_t ATTR_BYTE = 0;
  std::string AGE;         // 4, not decoded
  std::string CERT_NMB;    // 6
  std::string D_OF_DEATH;  // 10
  std::string SEX;         // 1
  std::string MAN_OF_D;    // 1
  std::string D_OF_SURG;   // 10
  PcCauseGroup Causes[20];
  std::string D_OF_INJ;   // 10
  std::string I_PLAC_CD;  // 1
  std::string Spare;      // 49; no reader fills it
  std::string I_AT_W_CD;  // 1
  PcInjuryGroup Injuries[4];
  std::string ADDT_INF;  // 30
  std::string GAD100;    // 360
};

// Fills rec from the current record of an open SUPGADRO_TBL positioned on a
// record: every member cut to the reader's limit (the cause lines of the
// memos and DESCR_LIN1 to 120 characters), ATTR_BYTE by AttributeValue, and
// AGE's first four characters decoded by DecodeAge.
void ReadSuperRecord(const SUPGADRO_TBL& table, SuperRecord& rec);

// Rewrites Age (at most four characters, a unit digit and the number) to the
// age number, and sets Unit to the unit word of Age's first character:
// '0' or '1' "YEARS", '2' "MONTHS", '3' "WEEKS", '4' "DAYS", '5' "HOURS",
// '6' "MINUTES", anything else "UNKNOWN", for which Age becomes "999".
void DecodeAge(std::string& Age, std::string& Unit);

// The same for a PcRecord from an open, positioned PCGADRO_TBL; AGE is copied
// as the table holds it. Members of fields the table lacks read empty.
void ReadPcRecord(const PCGADRO_TBL& table, PcRecord& rec);

// A numeric field's text as a 32-bit integer: blanks and control characters
// trimmed at both ends, then an optional sign and decimal digits; 0 when the
// text is not such a number or does not fit.
std::int32_t AttributeValue(std::string_view text);

}  // namespace kivo::companion
