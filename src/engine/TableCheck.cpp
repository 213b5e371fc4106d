/*
 * Checks a decision table's bytes against its layout: a whole number of records, key order, and,
 * for grouped layouts, the group marker at offset 5, with VSTNTAB deletion entries exempt from the
 * marker rules. CheckTable gathers every fault, while TableRecordFault returns only the first and
 * the run helpers show it as a message. A run calls LoadTableForRun, which opens the table, checks
 * its size and preloads it, and then CheckLoadedTable on the image; before Preload, Bytes is empty
 * and the table checks as empty.
 */
#include "engine/TableCheck.h"

#include <cerrno>
#include <cstring>

#include "engine/TableFile.h"
#include "platform/sys/FileNames.h"
#include "shared/UserInterface.h"

namespace kivo::engine {
namespace {

// Compares the first n bytes of a and b as unsigned bytes.
int CompareBytes(std::string_view a, std::string_view b, std::size_t n) {
  return n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
}

// Records are counted from 1 in messages: index 0 is "record 1".
std::string RecordText(std::size_t index) { return "record " + std::to_string(index + 1); }

std::string SizeFault(const TableLayout& layout, unsigned long long size) {
  // An empty table is a multiple of every length, so emptiness is judged in TableSizeFault
  // instead.
  if (size % layout.recordLength == 0) return {};
  return "size " + std::to_string(size) + " is not a multiple of the record length " +
         std::to_string(layout.recordLength);
}

// The fault of a table of size bytes, before anything is read of it.
std::string TableSizeFault(const TableLayout& layout, unsigned long long size, bool required) {
  // An empty table is a fault only when required; otherwise it has no fault.
  if (size == 0) return required ? "is empty" : std::string();
  return SizeFault(layout, size);
}

bool ReportedFault(const TableFile& table, const std::string& fault) {
  // No fault gives true and shows nothing; any fault shows one message and gives false.
  if (fault.empty()) return true;
  ShowErrorMessage("Damaged table - " + table.Path() + " " + fault);
  return false;
}

// The number of the first whole record from `from` on that sorts before the
// one ahead of it, or 0 when there is none.
std::size_t NextOutOfOrder(const TableLayout& layout, std::string_view bytes, std::size_t from) {
  const std::size_t length = layout.recordLength;
  const std::size_t count = bytes.size() / length;
  // VSTNTAB's deletion entries are searched by the code and " DE", so its
  // order must hold over those 8 bytes.
  const std::size_t orderLength = IsVstntabLayout(layout) ? 8 : layout.keyLength;
  // Record 0 has no predecessor, so it can never be out of order, and 0 can mean none. Any partial
  // trailing record is left out of count. For example, records "B", "A", "C" give 1.
  for (std::size_t i = from < 1 ? 1 : from; i < count; ++i)
    if (CompareBytes(bytes.substr((i - 1) * length), bytes.substr(i * length), orderLength) > 0) return i;
  return 0;
}

}  // namespace

bool IsVstntabLayout(const TableLayout& layout) { return layout.kind == kVstntabLayout.kind; }

bool IsDeletionEntry(const TableLayout& layout, std::string_view record) {
  return IsVstntabLayout(layout) && record.substr(6, 2) == "DE";
}

std::vector<std::string> CheckTable(const TableLayout& layout, std::string_view bytes) {
  std::vector<std::string> faults;
  const std::size_t length = layout.recordLength;
  if (std::string size = SizeFault(layout, bytes.size()); !size.empty()) faults.push_back(std::move(size));
  const std::size_t count = bytes.size() / length;
  auto record = [&](std::size_t i) { return bytes.substr(i * length, length); };
  // Each fault is followed by a search from the next record, so every out-of-order record is
  // listed, not just the first.
  for (std::size_t i = NextOutOfOrder(layout, bytes, 1); i != 0; i = NextOutOfOrder(layout, bytes, i + 1))
    faults.push_back(RecordText(i) + " is out of key order");
  if (layout.grouped) {
    constexpr auto kMarker = static_cast<unsigned char>(kGroupMarker);
    for (std::size_t i = 0; i < count; ++i) {
      std::string_view r = record(i);
      // A record starts a group when its first 5 bytes differ from the previous record's.
      bool first = i == 0 || CompareBytes(r, record(i - 1), 5) != 0;
      unsigned char mark = static_cast<unsigned char>(r[5]);
      // Deletion entries need a blank at offset 5 and are kept out of the group-marker checks.
      if (IsDeletionEntry(layout, r)) {
        if (mark != ' ') faults.push_back(RecordText(i) + " is a deletion entry without a blank at offset 5");
        continue;
      }
      if (first && mark != kMarker)
        faults.push_back(RecordText(i) + " begins a group without the group marker");
      else if (!first && mark == kMarker)
        faults.push_back(RecordText(i) + " holds a second group marker");
      else if (!first && mark < kMarker)
        faults.push_back(RecordText(i) + " has a byte before the group marker at offset 5");
    }
  }
  return faults;
}

std::string TableRecordFault(const TableLayout& layout, std::string_view bytes, bool required) {
  // An empty table that is not required returns the empty size fault here and has no order check.
  if (std::string size = TableSizeFault(layout, bytes.size(), required); !size.empty() || bytes.empty()) return size;
  if (const std::size_t i = NextOutOfOrder(layout, bytes, 1); i != 0) return RecordText(i) + " is out of key order";
  return {};
}

bool CheckTableSize(const TableFile& table, const TableLayout& layout, bool required) {
  return ReportedFault(table, TableSizeFault(layout, static_cast<unsigned long long>(table.Size()), required));
}

bool LoadTableForRun(TableFile& table, const TableLayout& layout, bool required) {
  const bool opened = table.Open();
  // The size is checked from the open file before Preload, so a malformed table is refused without
  // being read; its own message replaces "Cannot open".
  if (opened && !CheckTableSize(table, layout, required)) return false;
  if (opened && table.Preload()) return true;
  // Reached when Open or Preload failed; both leave errno set for the reason text.
  ShowErrorMessage("Cannot open - " + table.Path() + " " + sys::OpenErrorText(errno));
  return false;
}

bool CheckLoadedTable(const TableFile& table, const TableLayout& layout, bool required) {
  return ReportedFault(table, TableRecordFault(layout, table.Bytes(), required));
}

}  // namespace kivo::engine
