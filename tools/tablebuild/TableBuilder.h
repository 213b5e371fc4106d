#pragma once
// Builds decision-table files from a readable source, and checks them.
//
// Source: one row per record, fields separated by "|", blanks around a field
// ignored, codes written plainly; "#" starts a comment, blank lines are
// skipped. The table's kind comes from the file name before its extension
// (TABA.2K9 is a TABA table). Row forms:
//   VCODES    code | validity digit
//   TRIV      code
//   CONV      code | converted code
//   TABA      code | range low | range high (may be empty) | M (may be empty)
//   TABB      code | action | range low | range high | result code | M | line condition
//   ASTERISK  code
//   ZCODE     code
//   SUPINJ    code (its first four characters are kept)
//   WITHSUB   code | first substitute | second | third (empty: none)
//   VSTNTAB   code | table CD, CM or DE | range low | range high | result code |
//             ambivalence mode | flag or rule digit (the last four may be empty)
//   FOREIGN   no rows (only the file's presence counts)
// The built file holds the records sorted by key in unsigned byte order,
// stable within equal keys (the order of a group's rows is kept), with the
// group marker 0x1F on the first record of each group of the grouped tables
// (TABA, TABB, VSTNTAB) and a blank on the others; unread bytes are blanks.
// VSTNTAB's rows are sorted by code and then by table (CD, CM, DE), keeping
// the order of the rows of one table; its DE entries never carry the marker,
// so a code's group begins with its first CD or CM entry.
#include <string>
#include <string_view>
#include <vector>

#include "engine/TableCheck.h"
#include "engine/TableLayouts.h"

namespace kivo::tablebuild {

// The tables' layouts are the engine's own, so that the builder and the
// look-ups can never disagree about a table's shape.
using engine::TableLayout;

// The layout of a table kind ("TABA") or of a file name ("taba.2k9", any
// folder); nullptr when unknown.
const TableLayout* LayoutFor(std::string_view kindOrFileName);

// The bytes of the table built from source; false and a message naming the
// row when a row is malformed.
bool BuildTable(const TableLayout& layout, std::string_view source, std::string& bytes,
                std::string& error);

// Builds the table file at path (its kind from its name) from source.
bool WriteTableFile(const std::string& path, std::string_view source, std::string& error);

// The faults of a built table (the engine's check, which a run's loading of
// its tables shares).
using engine::CheckTable;

}  // namespace kivo::tablebuild
