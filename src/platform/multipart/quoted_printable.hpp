#pragma once

#include <cstddef>
#include <span>

namespace platform {

// Blanks at the end of a line are padding and dropped, but only this many of a run: a longer run
// is kept in part, so a decoder never has to hold more than a small tail back.
inline constexpr std::size_t kQuotedPrintableMaxDroppedBlanks = 256;

struct QuotedPrintableStep {
  std::size_t consumed = 0;  // input bytes used, from the front
  std::size_t produced = 0;  // decoded bytes, written to the front of the same buffer
};

// Decodes quoted-printable text in place: "=XX" (either letter case) is one byte, "=" before a
// line end is a soft line break, blanks before a line end are dropped, and a malformed escape
// stays as it is. Output never overtakes input, so buf[0, produced) holds the decoded bytes.
//
// For streaming, pass atEnd = false: bytes whose meaning depends on what follows (an escape cut
// short, blanks that may end a line) are left unconsumed, at most
// kQuotedPrintableMaxDroppedBlanks + 2 of them; put them in front of the next input. With
// atEnd = true everything is consumed.
QuotedPrintableStep DecodeQuotedPrintable(std::span<char> buf, bool atEnd);

}  // namespace platform
