#pragma once
// Small helpers shared by the rule steps: code categories, grid scans in
// reading order and the formatting of trace lines.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/CertificateGrid.h"
#include "engine/SelectionContext.h"
#include "engine/TraceMessages.h"

namespace kivo::engine::rules {

inline constexpr std::string_view kBlankCode = "     ";

// The category of a code: its first three characters (fewer when shorter).
inline std::string_view Category(std::string_view code) { return code.substr(0, std::min<std::size_t>(3, code.size())); }

// True when the code's category lies strictly between low and high.
inline bool CategoryBetween(std::string_view code, std::string_view low, std::string_view high) {
  const std::string_view category = Category(code);
  return category > low && category < high;
}

// True when the code's category lies from low to high, both included.
inline bool CategoryFromTo(std::string_view code, std::string_view low, std::string_view high) {
  const std::string_view category = Category(code);
  return category >= low && category <= high;
}

inline bool StartsWith(std::string_view code, std::string_view prefix) {
  return code.substr(0, std::min(prefix.size(), code.size())) == prefix;
}

inline bool IsBlankCode(std::string_view code) { return code.find_first_not_of(' ') == std::string_view::npos; }

// The cell of the TUC (an empty cell outside the grid when it has none).
inline const GridCell& TucCell(const SelectionContext& ctx) { return ctx.grid.Cell(ctx.TucLine, ctx.TucPosition); }
inline GridCell& TucCell(SelectionContext& ctx) { return ctx.grid.Cell(ctx.TucLine, ctx.TucPosition); }

// Makes the cell the TUC's cell and its code the TUC.
inline void MoveTucTo(SelectionContext& ctx, int line, int position) {
  ctx.TucLine = line;
  ctx.TucPosition = position;
  ctx.SetTuc(ctx.grid.Cell(line, position).code);
}

// Formats a trace line as printf would and writes it. Every format is a
// literal of the rule steps; the values are plain texts and numbers.
template <typename... Args>
void Trace(SelectionContext& ctx, const char* format, Args... args) {
  const TraceValue values[] = {MakeTraceValue(args)..., TraceValue{}};
  if (FormatTraceText(ctx.TraceText, format, values, sizeof...(Args))) {
    WriteMessageLine(ctx);
    return;
  }
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  WriteTrace(ctx, text);
}

}  // namespace kivo::engine::rules
