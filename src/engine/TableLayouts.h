#pragma once
// The layouts of the decision-table files: record length, key length and
// whether the records are grouped by code under the group marker. The
// engine's look-ups and the table builder both read them from here, so the
// two can never disagree about a table's shape.
#include <array>
#include <cstddef>
#include <string_view>

namespace kivo::engine {

struct TableLayout {
  std::string_view kind;     // the table's name without its suffix: "TABA"
  std::size_t recordLength;  // bytes per record
  std::size_t keyLength;     // bytes of the sorted key (grouped tables: code and marker)
  bool grouped;              // a code's records form a group; its first holds the marker
  bool yearly;               // carries the edition's suffix (else the stable ".2K8")
};

// Offset 5 of the first record of a code's group in the grouped tables.
inline constexpr char kGroupMarker = 0x1F;

inline constexpr TableLayout kVcodesLayout{"VCODES", 6, 5, false, true};
inline constexpr TableLayout kTrivLayout{"TRIV", 5, 5, false, true};
inline constexpr TableLayout kConvLayout{"CONV", 10, 5, false, true};
inline constexpr TableLayout kTabaLayout{"TABA", 17, 6, true, true};
inline constexpr TableLayout kTabbLayout{"TABB", 28, 6, true, true};
// The axis-translation table: groups hold the CD and CM entries of a code;
// its DE entries carry a blank at offset 5 and are found by the code and
// " DE" (8 bytes).
inline constexpr TableLayout kVstntabLayout{"VSTNTAB", 28, 6, true, true};
inline constexpr TableLayout kAsteriskLayout{"ASTERISK", 7, 5, false, false};
inline constexpr TableLayout kZcodeLayout{"ZCODE", 7, 5, false, false};
inline constexpr TableLayout kSupinjLayout{"SUPINJ", 6, 4, false, false};
inline constexpr TableLayout kWithsubLayout{"WITHSUB", 28, 5, false, false};
// Only the presence of FOREIGN counts; it holds no records.
inline constexpr TableLayout kForeignLayout{"FOREIGN", 1, 0, false, false};

inline constexpr std::array<TableLayout, 11> kTableLayouts{
    kVcodesLayout, kTrivLayout,   kConvLayout,   kTabaLayout,    kTabbLayout,   kVstntabLayout,
    kAsteriskLayout, kZcodeLayout, kSupinjLayout, kWithsubLayout, kForeignLayout};

// The layout of a table kind given in capitals ("TABA"); nullptr when no
// table is named so.
constexpr const TableLayout* FindTableLayout(std::string_view kind) {
  for (const TableLayout& layout : kTableLayouts)
    if (layout.kind == kind) return &layout;
  return nullptr;
}

}  // namespace kivo::engine
