#pragma once
// The fixed-width record layouts that the program exchanges through files.
// Columns are counted from 1. Records are bytes: no conversion of any kind.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kivo::engine {

// A field of a record: first column (from 1) and width.
struct Field {
  std::size_t column;
  std::size_t width;
};

// Copies value into the width bytes at out, cut or blank-padded. Not inline
// on purpose: inlined into a record of known size, the copies of a varying
// length become string instructions that cost more than the library's copy
// for the short texts of a record's fields.
void CopyBlankPadded(char* out, std::string_view value, std::size_t width);
// Copies n bytes, or fills n bytes with ch, through the library for the same
// reason: the copies of a whole record inlined become string instructions
// that take several times as long for a record's few hundred bytes.
void CopyRecordBytes(char* out, const char* from, std::size_t n);
void FillRecordBytes(char* out, char ch, std::size_t n);

// A record of exactly N bytes, blank-filled when created. The bytes are held
// in the object itself: a record is made, copied and returned for every
// certificate of a run, without an allocation.
template <std::size_t N>
class FixedRecord {
 public:
  static constexpr std::size_t kLength = N;

  FixedRecord() { FillRecordBytes(text_.data(), ' ', N); }
  // The text cut or blank-padded to N bytes.
  explicit FixedRecord(std::string_view text) { CopyBlankPadded(text_.data(), text, N); }
  FixedRecord(const FixedRecord& other) { CopyRecordBytes(text_.data(), other.text_.data(), N); }
  FixedRecord& operator=(const FixedRecord& other) {
    if (this != &other) CopyRecordBytes(text_.data(), other.text_.data(), N);
    return *this;
  }

  std::string text() const { return std::string(text_.data(), N); }
  std::string_view view() const { return std::string_view(text_.data(), N); }

  std::string_view Get(Field f) const { return view().substr(f.column - 1, f.width); }
  // Writes value into the field, cut or blank-padded to the field's width.
  void Set(Field f, std::string_view value) {
    char* out = text_.data() + (f.column - 1);
    const auto from = reinterpret_cast<std::uintptr_t>(value.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(text_.data());
    if (from >= begin && from < begin + N) {
      // A value taken from this record itself: copied byte by byte, front
      // to back.
      for (std::size_t i = 0; i < f.width; ++i) out[i] = i < value.size() ? value[i] : ' ';
      return;
    }
    // Every trace line sets a field of 245 bytes: copied at once.
    CopyBlankPadded(out, value, f.width);
  }
  char At(std::size_t column) const { return text_[column - 1]; }
  void SetAt(std::size_t column, char ch) { text_[column - 1] = ch; }
  // Columns first..first+width-1 of this record.
  std::string_view Columns(std::size_t first, std::size_t width) const { return view().substr(first - 1, width); }
  void Fill(char ch) { FillRecordBytes(text_.data(), ch, N); }

  friend bool operator==(const FixedRecord&, const FixedRecord&) = default;

 private:
  std::array<char, N> text_;
};

inline constexpr std::size_t kCertificateRecordLength = 261;
inline constexpr std::size_t kSelectionRecordLength = 306;
inline constexpr std::size_t kTranslatedRecordLength = 407;
inline constexpr std::size_t kMessageRecordLength = 261;
inline constexpr std::size_t kRejectLineLength = 9;

using CertificateRecord = FixedRecord<kCertificateRecordLength>;
using SelectionRecord = FixedRecord<kSelectionRecordLength>;
using TranslatedRecord = FixedRecord<kTranslatedRecordLength>;
using MessageRecord = FixedRecord<kMessageRecordLength>;
using RejectLine = FixedRecord<kRejectLineLength>;

// Fields of the certificate record (.KIN, answer files, .GRJ, .RAR).
namespace cert {
inline constexpr Field DataYear{1, 4};
inline constexpr Field StateCode{5, 2};
inline constexpr Field CertificateNumber{7, 6};
inline constexpr Field RecordKey{1, 12};
inline constexpr Field CoderStatus{13, 1};
inline constexpr Field LotNumber{14, 4};
inline constexpr Field SectionNumber{18, 1};
inline constexpr Field ShipmentNumber{19, 3};
inline constexpr Field MannerOfDeath{42, 1};
inline constexpr Field RejectCode{43, 1};
inline constexpr Field KivoReject{44, 1};
inline constexpr Field PlaceOfInjury{45, 1};
inline constexpr Field UnderlyingCause{46, 5};
inline constexpr Field EntityAxisCodes{51, 120};
inline constexpr Field Autopsy{171, 1};
inline constexpr Field AutopsyFindings{172, 1};
inline constexpr Field Tobacco{173, 1};
inline constexpr Field Pregnancy{174, 1};
inline constexpr Field InjuryDate{176, 8};
inline constexpr Field InjuryTime{184, 4};
inline constexpr Field InjuryAtWork{188, 1};
inline constexpr Field Certifier{189, 30};
inline constexpr Field Activity{219, 1};
inline constexpr Field StateData{232, 30};
}  // namespace cert

// Fields of the selection output record (.VIN).
namespace sel {
inline constexpr Field DataYear{1, 4};
inline constexpr Field StateCode{5, 2};
inline constexpr Field CertificateNumber{7, 6};
inline constexpr Field RecordKey{1, 12};
inline constexpr Field EditionStamp{38, 4};
inline constexpr Field MannerOfDeath{42, 1};
inline constexpr Field RejectCode{43, 1};
inline constexpr Field KivoReject{44, 1};
inline constexpr Field PlaceOfInjury{45, 1};
inline constexpr Field UnderlyingCause{46, 5};
inline constexpr Field SelectedUc{51, 5};
inline constexpr Field EntityAxis{56, 160};
inline constexpr Field Trailer{216, 91};  // certificate columns 171-261
inline constexpr std::size_t kEntityAxisEntries = 20;
inline constexpr std::size_t kEntityAxisEntryWidth = 8;
}  // namespace sel

// Fields of the translated record (.VLN).
namespace vln {
inline constexpr Field SelectionPart{1, 215};
inline constexpr Field RecordAxisBlock{216, 101};
inline constexpr Field Trailer{317, 91};
}  // namespace vln

// Fields of the message record (.KMS).
namespace msg {
inline constexpr Field RecordKey{1, 12};
inline constexpr Field Sequence{13, 2};
inline constexpr Field Text{17, 245};
}  // namespace msg

// Fields of the reject line (.KRJ).
namespace rej {
inline constexpr Field StateCode{1, 2};
inline constexpr Field Activity{3, 1};
inline constexpr Field CertificateNumber{4, 6};
}  // namespace rej

// The selection record of a certificate before selection: columns 1-37 and
// 42-50 copied, the edition stamp in 38-41, a blank selected cause, the
// 120 characters of the entity-axis codes followed by 40 blanks, and
// certificate columns 171-261 with a blank 171, 172 or 173 given as 'U' and a
// blank 174 as '9'.
SelectionRecord BuildSelectionRecord(const CertificateRecord& cert, std::string_view editionStamp);
// The same written over out (each record's context builds it in place).
void BuildSelectionRecord(const CertificateRecord& cert, std::string_view editionStamp, SelectionRecord& out);

// The translated record around a record-axis block (101 characters): selection
// columns 1-215, the block, selection columns 216-306 with a blank last
// column given as '.'.
TranslatedRecord BuildTranslatedRecord(const SelectionRecord& selection, std::string_view recordAxisBlock);

// The certificate's reject line: state code ("00" when blank), activity,
// certificate number.
RejectLine BuildRejectLine(const CertificateRecord& cert);
void BuildRejectLine(const CertificateRecord& cert, RejectLine& out);

// The certificate's message "01": key, "01", blanks, and the 120 characters
// of the entity-axis codes in columns 17-136.
MessageRecord BuildMessageHeader(const CertificateRecord& cert);
void BuildMessageHeader(const CertificateRecord& cert, MessageRecord& out);

// The decimal value of the text's leading digits, as the C library reads it
// (leading blanks and a sign accepted; 0 without digits).
long StrToLong(std::string_view text);

// The position of the '.' that begins the extension of the path's last
// component ('\\', '/' and ':' separate components); npos when it has none.
std::size_t FindExtension(std::string_view path);

}  // namespace kivo::engine
