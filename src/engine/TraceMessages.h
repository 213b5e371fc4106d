#pragma once
// Trace lines of a record's selection and the recording of reject reasons.
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/SelectionContext.h"

namespace kivo::engine {

// Reasons for which a record is rejected or annotated.
enum RejectReason : int {
  rrNone = 0,
  rrTooManyLines = 1,
  rrWrongLengthCode = 2,
  rrRejectCode9 = 3,
  rrTooManyCodesPerLine = 4,
  rrInvalidDigitInCode = 5,
  rrInvalidCode = 6,
  rrIgnoreInconsistentDuration = 7,
  rrNoEntryInTableC = 8,
  rrCircularLinkageLoop = 9,
  rrInvalidCodeInParentheses = 10,
  rrRejectCodeOther = 11,
  rrTooManyStars = 12,
  rrInvalidManualUc = 13,
  rrRejectCode5 = 14,
  rrNoTuc = 15,
  rrMucDifferent = 16,
  rrRejectForMaybe = 17,
  rrNoUcCoded = 18,
  rrMucAndTucAgree = 19,
  rrInvalidUc = 20,
  rrFieldValidationFailure = 21,
  rrInjuryPairRequired = 22,
  rrInfiniteLoop = 23,
};

// How a reason writes the record's reject line.
enum class RejectKind {
  First,    // once per record; the record counts once as rejected
  Every,    // every time the reason is recorded
  Message,  // only the message
};

struct RejectReasonInfo {
  const char* format;  // "%.5s", "%s" or "%c" stand for the quoted value
  RejectKind kind;
};

// The reason's text and kind; reasons outside 0-23 are handled as 0.
const RejectReasonInfo& ReasonInfo(int reason);
// The reason's message text with code (and the record's reject code for
// "%c") filled in.
std::string FormatRejectReason(int reason, std::string_view code, char rejectCode);

// Thrown when a record reaches its hundredth message: the record is
// abandoned (its reject was recorded first).
class InfiniteLoopError : public std::runtime_error {
 public:
  explicit InfiniteLoopError(const std::string& certificate);
};

// One value of a trace line: a text, read as printf reads a C string, or a
// number (a character for "%c").
struct TraceValue {
  const char* text = nullptr;  // set for a text
  long long number = 0;
};
inline TraceValue MakeTraceValue(const char* text) { return {text, 0}; }
template <typename T>
  requires std::is_integral_v<T>
TraceValue MakeTraceValue(T number) {
  return {nullptr, static_cast<long long>(number)};
}

// The text that snprintf into a buffer of 256 bytes gives for format and
// the values, up to its first NUL, for formats made of "%s", "%.Ns", "%c",
// "%d" and "%%"; false for any other format (the caller then uses
// snprintf). A trace line is formatted for nearly every step of the rules,
// and snprintf costs more than the rest of the step.
bool FormatTraceText(std::string& text, const char* format, const TraceValue* values, std::size_t count);

// Writes ctx.TraceText as the record's next message.
void WriteMessageLine(SelectionContext& ctx);
// Sets ctx.TraceText to text and writes it.
void WriteTrace(SelectionContext& ctx, std::string_view text);
// Writes the reason's message, the reject line as its kind says, and counts.
void RecordRejectReason(SelectionContext& ctx, int reason, std::string_view code = {});

}  // namespace kivo::engine
