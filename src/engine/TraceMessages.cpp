#include "engine/TraceMessages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "shared/UserInterface.h"

namespace kivo::engine {
namespace {

constexpr std::array<RejectReasonInfo, 24> kReasons{{
    {"", RejectKind::First},                                                        // 0
    {"TOO MANY LINES", RejectKind::First},                                          // 1
    {"WRONG LENGTH CODE", RejectKind::First},                                       // 2
    {"REJECT CODE=9", RejectKind::Message},                                         // 3
    {"TOO MANY CODES PER LINE", RejectKind::First},                                 // 4
    {"INVALID DIGIT IN CODE", RejectKind::First},                                   // 5
    {"INVALID CODE %.5s", RejectKind::First},                                       // 6
    {"IGNORE INCONSISTENT DURATION", RejectKind::Message},                          // 7
    {"NO ENTRY IN TABLE C FOR CODE %.5s", RejectKind::First},                       // 8
    {"CIRCULAR LINKAGE LOOP", RejectKind::Every},                                   // 9
    {"INVALID CODE IN PARENTHESES %.5s", RejectKind::First},                        // 10
    {"REJECT CODE=%c", RejectKind::Message},                                        // 11
    {"TOO MANY *'S", RejectKind::First},                                            // 12
    {"INVALID MANUAL UC %.5s", RejectKind::First},                                  // 13
    {"REJECT CODE=5", RejectKind::Message},                                         // 14
    {"No TUC - REJECTED", RejectKind::First},                                       // 15
    {"MUC Different from TUC", RejectKind::Every},                                  // 16
    {"REJECT FOR 'MAYBE'", RejectKind::Every},                                      // 17
    {"NO UC CODED", RejectKind::First},                                             // 18
    {"MUC AND TUC AGREE", RejectKind::Message},                                     // 19
    {"INVALID UC - %s", RejectKind::First},                                         // 20
    {"REJECT DUE TO FIELD VALIDATION FAILURE", RejectKind::First},                  // 21
    {"NATURE OF INJURY AND EXTERNAL CAUSE CODE BOTH REQUIRED.", RejectKind::Every},  // 22
    {"INFINITE LOOP - %s", RejectKind::First},                                      // 23
}};

int KnownReason(int reason) { return reason >= 0 && reason <= 23 ? reason : rrNone; }

// The counter a reason raises, or null.
unsigned* ReasonCounter(SelectionRunStatistics& s, int reason) {
  switch (reason) {
    case rrRejectCode9: return &s.Reject9Count;
    case rrNoEntryInTableC: return &s.NoCausalEntryRejects;
    case rrCircularLinkageLoop: return &s.CircularLinkageRejects;
    case rrRejectCodeOther: return &s.OtherRejectCount;
    case rrRejectCode5: return &s.Reject5Count;
    case rrMucDifferent: return &s.DisagreeRejects;
    case rrRejectForMaybe: return &s.MaybeRejects;
    case rrMucAndTucAgree: return &s.AgreeCount;
    case rrInvalidUc: return &s.InvalidUcRejects;
    case rrInjuryPairRequired: return &s.OtherRejectCount;
    case rrInfiniteLoop: return &s.OtherRejectCount;
    default: return nullptr;
  }
}

// A sequence number as the message field holds it: at least two digits, of
// which the first two are kept (100 gives "10").
std::string SequenceText(int sequence) {
  if (sequence >= 0 && sequence <= 99)
    return std::string{static_cast<char>('0' + sequence / 10), static_cast<char>('0' + sequence % 10)};
  char text[16];
  std::snprintf(text, sizeof text, "%02d", sequence);
  return std::string(text, 2);
}

int SequenceValue(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

const RejectReasonInfo& ReasonInfo(int reason) { return kReasons[static_cast<std::size_t>(KnownReason(reason))]; }

std::string FormatRejectReason(int reason, std::string_view code, char rejectCode) {
  std::string text = ReasonInfo(reason).format;
  // The values are put in place of their conversion, never used as a format.
  if (auto at = text.find("%.5s"); at != std::string::npos) {
    text.replace(at, 4, code.substr(0, 5));
  } else if (at = text.find("%s"); at != std::string::npos) {
    text.replace(at, 2, code);
  } else if (at = text.find("%c"); at != std::string::npos) {
    text.replace(at, 2, 1, rejectCode);
  }
  return text;
}

bool FormatTraceText(std::string& text, const char* format, const TraceValue* values, std::size_t count) {
  // snprintf's buffer of 256 bytes keeps 255 characters; the line also ends
  // at a NUL written by "%c", as the text that snprintf leaves in its buffer
  // is read. The line is built in a buffer of that size and given to text
  // at once; past its end the format is still read through, so that a
  // conversion this formatter does not know is refused wherever it stands.
  constexpr std::size_t kLimit = 255;
  char line[kLimit];
  std::size_t size = 0;
  std::size_t room = kLimit;  // 0 once the line is full or has ended at a NUL
  const auto put = [&](const char* from, std::size_t n) {
    n = std::min(n, room);
    std::memcpy(line + size, from, n);
    size += n;
    room -= n;
  };
  std::size_t next = 0;
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') {
      // The literal text up to the next conversion at once.
      const char* end = ::strchrnul(at, '%');
      put(at, static_cast<std::size_t>(end - at));
      at = end - 1;
      continue;
    }
    ++at;
    if (*at == '%') {
      put("%", 1);
      continue;
    }
    std::size_t precision = std::string::npos;
    if (*at == '.') {
      precision = 0;
      for (++at; *at >= '0' && *at <= '9'; ++at) precision = precision * 10 + static_cast<std::size_t>(*at - '0');
    }
    if (next >= count) return false;
    const TraceValue& value = values[next++];
    if (*at == 's' && value.text != nullptr) {
      put(value.text, ::strnlen(value.text, std::min(precision, room)));
    } else if (*at == 'c' && value.text == nullptr && precision == std::string::npos) {
      const char ch = static_cast<char>(static_cast<unsigned char>(value.number));
      if (ch == '\0')
        room = 0;
      else
        put(&ch, 1);
    } else if (*at == 'd' && value.text == nullptr && precision == std::string::npos) {
      char digits[24];
      const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<int>(value.number));
      put(digits, static_cast<std::size_t>(written.ptr - digits));
    } else {
      return false;
    }
  }
  text.assign(line, size);
  return true;
}

InfiniteLoopError::InfiniteLoopError(const std::string& certificate)
    : std::runtime_error("INFINITE LOOP - " + certificate) {}

void WriteMessageLine(SelectionContext& ctx) {
  ++ctx.TraceSequence;
  if (ctx.TraceSequence >= 100) {
    // A record that never ends its rules: reject it and abandon it.
    ctx.PendingRejectReason = rrInfiniteLoop;
    RecordRejectReason(ctx, rrInfiniteLoop, ctx.TraceCertificate);
    ShowErrorMessage("Error in record # " + ctx.TraceCertificate + "\nReport occurence to QVRS.");
    throw InfiniteLoopError(ctx.TraceCertificate);
  }
  const int sequence = ctx.TraceSequence;
  if (sequence >= 0) {
    // Two digits (the sequence is below 100 here).
    ctx.message.SetAt(msg::Sequence.column, static_cast<char>('0' + sequence / 10));
    ctx.message.SetAt(msg::Sequence.column + 1, static_cast<char>('0' + sequence % 10));
  } else {
    ctx.message.Set(msg::Sequence, SequenceText(sequence));
  }
  ctx.message.Set(msg::Text, ctx.TraceText);
  ctx.files.WriteMessageRecord(ctx.message);
  // The text field blank again: only the part the text filled is not.
  ctx.message.Set({msg::Text.column, std::min(ctx.TraceText.size(), msg::Text.width)}, {});
  ctx.TraceText.clear();
}

void WriteTrace(SelectionContext& ctx, std::string_view text) {
  ctx.TraceText.assign(text);
  WriteMessageLine(ctx);
}

void RecordRejectReason(SelectionContext& ctx, int reason, std::string_view code) {
  reason = KnownReason(reason);
  const RejectReasonInfo& info = kReasons[static_cast<std::size_t>(reason)];
  // The reject code of "%c" is the record's as the selection record holds it.
  ctx.message.Set(msg::Text, FormatRejectReason(reason, code, ctx.selection.At(sel::RejectCode.column)));

  if (unsigned* counter = ReasonCounter(ctx.stats, reason)) ++*counter;

  if (info.kind == RejectKind::Every) {
    ctx.files.WriteRejectLine(ctx.rejectLine);
  } else if (info.kind == RejectKind::First && !ctx.RejectLineWritten) {
    ctx.files.WriteRejectLine(ctx.rejectLine);
    if (ctx.certificate.At(cert::KivoReject.column) == '2')
      ++ctx.stats.ReprocessedRejected;
    else
      ++ctx.stats.RejectedInvalidData;
    ctx.RejectLineWritten = true;
  }

  const std::string sequence = SequenceText(SequenceValue(ctx.message.Get(msg::Sequence)) + 1);
  ctx.message.Set(msg::Sequence, sequence);
  ctx.TraceSequence = SequenceValue(sequence);
  ctx.files.WriteMessageRecord(ctx.message);
  ctx.message.Set(msg::Text, "");
}

}  // namespace kivo::engine
