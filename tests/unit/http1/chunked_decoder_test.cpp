/*
 * Checks that ChunkedDecoder turns a chunked body into plain bytes and leaves the input after the
 * body unread. The `decode` helper feeds the input in slices into a fixed output buffer. It
 * advances by the count each call reports as used, appends the bytes produced, and stops at the
 * first status other than kMore. The table runs every case at several slice and output sizes, so
 * results must not depend on how the input is split. Other tests check the limits on lines and
 * trailers, and a path where the caller takes a chunk's data itself and reports it with DataTaken.
 */
#include "platform/http1/chunked_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Result of one `decode` run. On empty input the loop never runs, so the status stays at its
// default of kMore.
struct Decoded {
  ChunkedDecoder::Status status = ChunkedDecoder::Status::kMore;
  std::string body;
  std::string rest;  // input after the end of the body
  std::string error;
};

// Feeds the input in pieces of the given size into an output of the given size.
Decoded decode(const std::string& in, std::size_t piece, std::size_t room) {
  ChunkedDecoder d;
  Decoded out;
  // Output room of 1 makes the decoder emit at most one body byte per call, which exercises
  // resuming in the middle of a chunk.
  std::string buf(room, '\0');
  std::size_t at = 0;
  while (at < in.size()) {
    const std::string_view slice = std::string_view(in).substr(at, piece);
    std::size_t used = 0;
    std::size_t produced = 0;
    out.status = d.Decode(slice, buf, used, produced);
    out.body.append(buf.data(), produced);
    // Advancing by `used` rather than by the slice length keeps unconsumed bytes. For example,
    // with the first case in one slice, Decode stops before "NEXT", so `rest` becomes "NEXT".
    at += used;
    // kDone and kError both end the run, and later input is left in `rest`.
    if (out.status != ChunkedDecoder::Status::kMore) break;
  }
  out.rest = in.substr(at);
  out.error = std::string(d.Error());
  return out;
}

TEST(ChunkedDecoder, DecodesTheSameWhateverThePieces) {
  using S = ChunkedDecoder::Status;
  const struct {
    std::string in;
    S status;
    std::string body;
    std::string rest;
  } cases[] = {
      {"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\nNEXT", S::kDone, "abcde", "NEXT"},
      {"A\r\n0123456789\r\n0\r\n\r\n", S::kDone, "0123456789", ""},
      {"a;ext=1;q=\"x\"\r\n0123456789\r\n0\r\n\r\n", S::kDone, "0123456789", ""},
      {"3 ;e\r\nabc\r\n0\r\n\r\n", S::kDone, "abc", ""},
      {"3\nabc\n0\n\n", S::kDone, "abc", ""},  // bare LF line ends
      {"0003\r\nabc\r\n0\r\nTrailer: x\r\nMore: y\r\n\r\nGET", S::kDone, "abc", "GET"},
      {"1\r\n\r\r\n1\r\n\n\r\n0\r\n\r\n", S::kDone, "\r\n", ""},  // data is data
      {"3\r\nabc\r\n", S::kMore, "abc", ""},
      {"\r\n", S::kError, "", ""},
      {"x\r\n", S::kError, "", ""},
      {"-1\r\n", S::kError, "", ""},
      {"3\r\nabcd\r\n", S::kError, "abc", ""},
      {"3\rX", S::kError, "", ""},
      {"10000000000000000\r\n", S::kError, "", ""},  // past 64 bits
      {"3;\x01\r\n", S::kError, "", ""},
      {"0\r\nBad\x01\r\n\r\n", S::kError, "", ""},
  };
  for (const auto& c : cases) {
    // Piece sizes 1, 2 and 7 split lines and chunk data at many points, and the whole input checks
    // a single call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.in.size()}) {
      for (std::size_t room : {std::size_t{1}, std::size_t{64}}) {
        SCOPED_TRACE(testing::Message() << c.in << " piece " << piece << " room " << room);
        const Decoded d = decode(c.in, piece, room);
        EXPECT_EQ(d.status, c.status) << d.error;
        // For errors only the status is compared; the body and rest are not checked.
        if (c.status != S::kError) {
          EXPECT_EQ(d.body, c.body);
          EXPECT_EQ(d.rest, c.rest);
        }
      }
    }
  }
}

TEST(ChunkedDecoder, BoundsSizeLinesAndTrailers) {
  // The size digit and ";" add to kMaxLineBytes extension bytes, so the size line exceeds the line
  // limit.
  const std::string longExtension = "1;" + std::string(ChunkedDecoder::kMaxLineBytes, 'e') + "\r\n";
  EXPECT_EQ(decode(longExtension, 4096, 16).status, ChunkedDecoder::Status::kError);
  // The size value is only 1, but the leading zeros count toward the line length, so the limit
  // applies to line bytes and not to the numeric value.
  const std::string manyZeros = std::string(ChunkedDecoder::kMaxLineBytes + 1, '0') + "1\r\n";
  EXPECT_EQ(decode(manyZeros, 4096, 16).status, ChunkedDecoder::Status::kError);
  const std::string bigTrailer =
      "0\r\nX: " + std::string(ChunkedDecoder::kMaxTrailerBytes, 't') + "\r\n\r\n";
  // A trailer field of kMaxTrailerBytes value bytes plus its name and line ends exceeds the
  // trailer bound, and the error text names that cause.
  const Decoded d = decode(bigTrailer, 65536, 16);
  EXPECT_EQ(d.status, ChunkedDecoder::Status::kError);
  EXPECT_EQ(d.error, "trailer section too large");
  // A trailer well past 64 KiB but within the bound is read and dropped.
  const std::string trailer = "0\r\nX: " + std::string(100 * 1024, 't') + "\r\n\r\n";
  EXPECT_EQ(decode(trailer, 65536, 16).status, ChunkedDecoder::Status::kDone);
}

TEST(ChunkedDecoder, HandsLargeChunkDataToTheCaller) {
  ChunkedDecoder d;
  std::size_t used = 0;
  std::size_t produced = 0;
  char out[8];
  // Only the size line is parsed. The chunk's 0x100000 bytes are not in the input, so Decode
  // returns kMore with the whole chunk still outstanding.
  ASSERT_EQ(d.Decode("100000\r\n", out, used, produced), ChunkedDecoder::Status::kMore);
  EXPECT_EQ(d.DataLeft(), 0x100000u);
  // Reporting the whole chunk as taken brings DataLeft to zero without its bytes ever passing
  // through Decode.
  d.DataTaken(0x100000);
  EXPECT_EQ(d.DataLeft(), 0u);
  // The input begins with the CRLF that closes the taken chunk, followed by the last chunk and an
  // empty trailer section.
  EXPECT_EQ(d.Decode("\r\n0\r\n\r\n", out, used, produced), ChunkedDecoder::Status::kDone);
  EXPECT_TRUE(d.Done());
}

}  // namespace
}  // namespace platform
