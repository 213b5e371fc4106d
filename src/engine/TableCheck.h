#pragma once
// The checks of a decision table's bytes against its layout. The table
// builder's check and the run's loading of its tables share them, so that a
// table the builder accepts is one a run accepts.
#include <string>
#include <string_view>
#include <vector>

#include "engine/TableLayouts.h"

namespace kivo::engine {

class TableFile;

// True for VSTNTAB, whose deletion entries are searched by the code and
// " DE" (8 bytes) and never begin a group.
bool IsVstntabLayout(const TableLayout& layout);
// A VSTNTAB entry of the deletion table.
bool IsDeletionEntry(const TableLayout& layout, std::string_view record);

// The faults of a built table: size not a multiple of the record length,
// keys out of order, a group without exactly one marker on its first record.
// Empty when the table is sound.
std::vector<std::string> CheckTable(const TableLayout& layout, std::string_view bytes);

// What makes a table unusable for a run: empty when required, a size that
// is not a whole number of records, the first record out of key order.
// Empty when the table can be used.
std::string TableRecordFault(const TableLayout& layout, std::string_view bytes, bool required);

// Checks the size of an open table before it is read, so that a table that
// is not a whole number of records (or is empty when required) is refused
// without reading it into memory; shows the same message as below.
bool CheckTableSize(const TableFile& table, const TableLayout& layout, bool required);

// Opens the table and reads it into memory, its size checked first
// (CheckTableSize); false after that check's message, or after "Cannot
// open - ", its path, a blank and the reason when it cannot be opened or
// read.
bool LoadTableForRun(TableFile& table, const TableLayout& layout, bool required);

// Checks a table read into memory for a run; when it cannot be used, shows
// "Damaged table - ", its path, a blank and what is wrong, and gives false.
bool CheckLoadedTable(const TableFile& table, const TableLayout& layout, bool required);

}  // namespace kivo::engine
