/*
 * Builds the fixed-width output records from a certificate record by copying whole column runs
 * into blank-filled records and patching a few single columns. Each builder has a returning form
 * that wraps an in-place form. Small helpers read a number from a field and find a path's
 * extension.
 */
#include "engine/RecordLayouts.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace kivo::engine {

// Not inlined even here, where the records are built: see the header.
[[gnu::noinline]] void CopyBlankPadded(char* out, std::string_view value, std::size_t width) {
  // The copy is cut to the field width and the rest of the field is filled with blanks; the memcpy
  // is skipped when nothing is copied, so an empty view's data is never passed to it.
  const std::size_t n = std::min(value.size(), width);
  if (n > 0) std::memcpy(out, value.data(), n);
  std::memset(out + n, ' ', width - n);
}

[[gnu::noinline]] void CopyRecordBytes(char* out, const char* from, std::size_t n) { std::memcpy(out, from, n); }

[[gnu::noinline]] void FillRecordBytes(char* out, char ch, std::size_t n) { std::memset(out, ch, n); }

SelectionRecord BuildSelectionRecord(const CertificateRecord& cert, std::string_view editionStamp) {
  SelectionRecord out;
  BuildSelectionRecord(cert, editionStamp, out);
  return out;
}

void BuildSelectionRecord(const CertificateRecord& cert, std::string_view editionStamp, SelectionRecord& out) {
  // Set and SetAt only touch the columns they name, so the blank fill is what leaves the uncovered
  // columns blank.
  out.Fill(' ');  // blank: the selected cause and the tail of the entity axis stay blank
  out.Set({1, 37}, cert.Columns(1, 37));
  out.Set(sel::EditionStamp, editionStamp);
  out.Set({42, 9}, cert.Columns(42, 9));
  // The target takes the codes' width of 120 rather than the axis width of 160, so selection
  // columns 176-215 keep their blanks.
  out.Set({sel::EntityAxis.column, cert::EntityAxisCodes.width}, cert.Get(cert::EntityAxisCodes));
  const std::size_t firstCertColumn = cert::Autopsy.column;  // 171
  // The trailer's 91 columns are certificate columns 171-261, which run to the certificate
  // record's last byte.
  out.Set(sel::Trailer, cert.Columns(firstCertColumn, sel::Trailer.width));
  // Certificate columns 171-173 given as 'U' and column 174 as '9' when
  // blank.
  for (const Field f : {cert::Autopsy, cert::AutopsyFindings, cert::Tobacco, cert::Pregnancy}) {
    // A column keeps its offset from 171, so Pregnancy at 174 lands in selection column 216 + 3 =
    // 219.
    if (cert.At(f.column) == ' ')
      out.SetAt(sel::Trailer.column + (f.column - firstCertColumn), f.column == cert::Pregnancy.column ? '9' : 'U');
  }
}

TranslatedRecord BuildTranslatedRecord(const SelectionRecord& selection, std::string_view recordAxisBlock) {
  TranslatedRecord out;
  out.Set(vln::SelectionPart, selection.Columns(1, vln::SelectionPart.width));
  out.Set(vln::RecordAxisBlock, recordAxisBlock);
  out.Set(vln::Trailer, selection.Get(sel::Trailer));
  // Column 407 is the record's last column and the last of the trailer (317 + 91 - 1).
  if (out.At(TranslatedRecord::kLength) == ' ') out.SetAt(TranslatedRecord::kLength, '.');
  return out;
}

RejectLine BuildRejectLine(const CertificateRecord& cert) {
  RejectLine out;
  BuildRejectLine(cert, out);
  return out;
}

void BuildRejectLine(const CertificateRecord& cert, RejectLine& out) {
  out.Fill(' ');
  // Only a wholly blank state code is replaced; a half-filled one is kept.
  const std::string_view state = cert.Get(cert::StateCode);
  // For example, " 5" is kept as " 5", while "  " becomes "00".
  out.Set(rej::StateCode, state == "  " ? std::string_view("00") : state);
  out.Set(rej::Activity, cert.Get(cert::Activity));
  out.Set(rej::CertificateNumber, cert.Get(cert::CertificateNumber));
}

MessageRecord BuildMessageHeader(const CertificateRecord& cert) {
  MessageRecord out;
  BuildMessageHeader(cert, out);
  return out;
}

void BuildMessageHeader(const CertificateRecord& cert, MessageRecord& out) {
  out.Fill(' ');
  out.Set(msg::RecordKey, cert.Get(cert::RecordKey));
  out.Set(msg::Sequence, "01");
  out.Set({msg::Text.column, cert::EntityAxisCodes.width}, cert.Get(cert::EntityAxisCodes));
}

long StrToLong(std::string_view text) {
  // strtol needs a terminated text; the copy also stops it at the view's end.
  const std::string copy(text);
  return std::strtol(copy.c_str(), nullptr, 10);
}

std::size_t FindExtension(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
  // A dot before start lies in a folder name, as in "a.b/c", where the dot at 1 is before start 4,
  // so npos is returned.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start) return std::string_view::npos;
  return dot;
}

}  // namespace kivo::engine
