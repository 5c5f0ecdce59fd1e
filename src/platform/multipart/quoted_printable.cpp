#include "platform/multipart/quoted_printable.hpp"

#include <cstring>

#include "platform/text/ascii.hpp"

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

enum class LineEndKind { kNone, kLineEnd, kInputEnd, kUnknown };

struct LineEnd {
  LineEndKind kind;
  std::size_t length;
};

// What stands at b[i]: a line end ("\n" or "\r\n"), the end of all input, something else, or
// not yet known because the input stops first.
LineEnd lineEndAt(const char* b, std::size_t n, std::size_t i, bool atEnd) {
  if (i == n) return {atEnd ? LineEndKind::kInputEnd : LineEndKind::kUnknown, 0};
  if (b[i] == '\n') return {LineEndKind::kLineEnd, 1};
  if (b[i] == '\r') {
    if (i + 1 == n) return {atEnd ? LineEndKind::kNone : LineEndKind::kUnknown, 0};
    if (b[i + 1] == '\n') return {LineEndKind::kLineEnd, 2};
  }
  return {LineEndKind::kNone, 0};
}

}  // namespace

QuotedPrintableStep DecodeQuotedPrintable(std::span<char> buf, bool atEnd) {
  constexpr std::size_t kMaxBlanks = kQuotedPrintableMaxDroppedBlanks;
  char* b = buf.data();
  const std::size_t n = buf.size();
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < n) {
    const char c = b[i];
    if (c == '=') {
      if (i + 1 == n && !atEnd) break;
      if (i + 1 < n && HexValue(b[i + 1]) >= 0) {
        if (i + 2 == n && !atEnd) break;
        if (i + 2 < n && HexValue(b[i + 2]) >= 0) {
          b[o++] = static_cast<char>(HexValue(b[i + 1]) * 16 + HexValue(b[i + 2]));
          i += 3;
          continue;
        }
      }
      // A soft line break: "=", optional padding blanks, then a line end or the end of input.
      std::size_t j = i + 1;
      while (j < n && isBlank(b[j]) && j - (i + 1) <= kMaxBlanks) ++j;
      if (j - (i + 1) <= kMaxBlanks) {
        const LineEnd e = lineEndAt(b, n, j, atEnd);
        if (e.kind == LineEndKind::kUnknown) break;
        if (e.kind != LineEndKind::kNone) {
          i = j + e.length;
          continue;
        }
      }
      b[o++] = '=';
      ++i;
      continue;
    }
    if (isBlank(c)) {
      std::size_t j = i;
      while (j < n && isBlank(b[j])) ++j;
      const LineEnd e = lineEndAt(b, n, j, atEnd);
      std::size_t keep = j - i;
      if (e.kind != LineEndKind::kNone) keep = keep > kMaxBlanks ? keep - kMaxBlanks : 0;
      std::memmove(b + o, b + i, keep);
      o += keep;
      i += keep;
      if (e.kind == LineEndKind::kUnknown) break;
      i = j;
      continue;
    }
    b[o++] = c;
    ++i;
  }
  return {i, o};
}

}  // namespace platform
