/*
 * Checks that DecodeQuotedPrintable gives the same text however its input is split. It decodes a
 * span in place and reports how many input bytes it consumed and how many decoded bytes it wrote
 * at the front. decodeInChunks acts as a streaming caller: each chunk is appended to whatever the
 * last call left unconsumed, and a final call marked as the end of input must take the rest. The
 * second test pins down which undecided tails a non-final call holds back.
 */
#include "platform/multipart/quoted_printable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using platform::DecodeQuotedPrintable;
using platform::kQuotedPrintableMaxDroppedBlanks;

// Feeds the input k bytes at a time, carrying what the decoder leaves unconsumed.
std::string decodeInChunks(std::string_view in, std::size_t k) {
  std::string out;
  std::string pending;
  for (std::size_t i = 0; i < in.size(); i += k) {
    pending.append(in.substr(i, k));
    // Output is written over the start of pending, so produced can never pass consumed; false
    // tells the decoder that more input may follow.
    const auto step = DecodeQuotedPrintable(std::span<char>(pending.data(), pending.size()), false);
    EXPECT_LE(step.produced, step.consumed);
    out.append(pending.data(), step.produced);
    pending.erase(0, step.consumed);
    // The held-back tail stays within the blank-dropping limit plus two bytes, so pending cannot
    // grow without bound.
    EXPECT_LE(pending.size(), kQuotedPrintableMaxDroppedBlanks + 2);
  }
  // Marked as the end, this call must settle every remaining byte, so an unfinished escape or
  // trailing blanks are resolved here.
  const auto step = DecodeQuotedPrintable(std::span<char>(pending.data(), pending.size()), true);
  EXPECT_EQ(step.consumed, pending.size());
  out.append(pending.data(), step.produced);
  return out;
}

TEST(DecodeQuotedPrintable, DecodesAlikeWhateverTheChunking) {
  // The run is 44 blanks longer than the limit: before a line end only the last
  // kQuotedPrintableMaxDroppedBlanks go, leaving 44.
  const std::string longRun(kQuotedPrintableMaxDroppedBlanks + 44, ' ');
  const struct {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "plain text", "plain text"},
      {"upper hex", "caf=C3=A9", "caf\xC3\xA9"},
      {"lower hex", "caf=c3=a9", "caf\xC3\xA9"},
      {"escaped equals", "1+1=3D2", "1+1=2"},
      {"soft break CRLF", "ab=\r\ncd", "abcd"},
      {"soft break LF", "ab=\ncd", "abcd"},
      {"soft break with padding", "ab= \t\r\ncd", "abcd"},
      {"soft break at the end", "ab=", "ab"},
      {"line ends kept", "a\r\nb\nc", "a\r\nb\nc"},
      {"trailing blanks before CRLF", "a \t \r\nb", "a\r\nb"},
      {"trailing blanks before LF", "a  \nb", "a\nb"},
      {"trailing blanks at the end", "a  ", "a"},
      {"inner blanks kept", "a \t b", "a \t b"},
      {"blanks before a lone CR kept", "a \rb", "a \rb"},
      {"lone CR at the end", "a \r", "a \r"},
      {"bad second digit", "=4Z", "=4Z"},
      {"bad first digit", "=ZZ", "=ZZ"},
      {"escape cut by the end", "a=4", "a=4"},
      {"equals before an escape", "==41", "=A"},
      {"equals then blank then text", "= x", "= x"},
      {"equals then lone CR", "=\rx", "=\rx"},
      {"eight-bit bytes pass", "\xE9\xFF", "\xE9\xFF"},
      {"only the last blanks of a long run are dropped", longRun + "\r\nx",
       std::string(44, ' ') + "\r\nx"},
      {"a long inner run is kept", longRun + "x", longRun + "x"},
      {"a long run after equals", "=" + longRun + "\n", "=" + std::string(44, ' ') + "\n"},
  };
  for (const auto& c : cases) {
    // Sizes 1, 2, 3 and 5 cut escapes, soft breaks and blank runs at every offset, while 4096
    // passes each input whole.
    for (std::size_t k : {1, 2, 3, 5, 64, 4096}) {
      EXPECT_EQ(decodeInChunks(c.in, k), c.want) << c.name << ", chunks of " << k;
    }
  }
}

// Each tail here (an "=", a partial escape, blanks, or blanks then CR) could change meaning with
// the next byte, so consumption stops just before it.
TEST(DecodeQuotedPrintable, LeavesUndecidedTailUnconsumed) {
  const struct {
    std::string in;
    std::size_t consumed;
    std::string produced;
  } cases[] = {
      {"ab=", 2, "ab"},    {"ab=4", 2, "ab"},   {"ab  ", 2, "ab"}, {"ab \r", 2, "ab"},
      {"ab= \r", 2, "ab"}, {"ab\r", 3, "ab\r"},  // a CR alone needs no look-ahead: it is kept
                                                 // either way
  };
  for (const auto& c : cases) {
    std::string buf = c.in;
    const auto step = DecodeQuotedPrintable(std::span<char>(buf.data(), buf.size()), false);
    EXPECT_EQ(step.consumed, c.consumed) << c.in;
    EXPECT_EQ(buf.substr(0, step.produced), c.produced) << c.in;
  }
}

}  // namespace
