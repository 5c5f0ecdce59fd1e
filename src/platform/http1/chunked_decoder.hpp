#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Decodes a chunked request body (RFC 9112 section 7.1) as its bytes arrive: chunk sizes,
// extensions (skipped), data, and the trailer section (discarded). Lines end in CRLF or a bare
// LF. Every bound is fixed, so no input makes it keep more than its own few fields.
class ChunkedDecoder {
 public:
  static constexpr std::size_t kMaxLineBytes = 4096;        // a chunk-size line with extensions
  static constexpr std::size_t kMaxTrailerBytes = 1 << 20;  // the whole trailer section

  enum class Status { kMore, kDone, kError };

  // Decodes from in into out; consumed and produced say how many bytes were used and written.
  // kMore: give more input (or more room, if out was filled); kDone: the body ended, bytes after
  // consumed belong to the next request; kError: malformed, see Error().
  Status Decode(std::string_view in, std::span<char> out, std::size_t& consumed,
                std::size_t& produced);

  // Bytes of the current chunk's data still to come; they may be read straight into the
  // caller's buffer and reported with DataTaken.
  std::uint64_t DataLeft() const { return state_ == State::kData ? left_ : 0; }
  void DataTaken(std::size_t n);

  bool Done() const { return state_ == State::kDone; }
  std::string_view Error() const { return error_; }

 private:
  enum class State {
    kSize,          // hex digits of the chunk size
    kSizeSpace,     // spaces after the size, before ";" or the line end
    kExtension,     // after ";" up to the line end
    kSizeLf,        // a CR was seen, LF must follow
    kData,          // chunk data
    kDataCr,        // the line end after the data
    kDataLf,        // a CR was seen after the data, LF must follow
    kTrailerStart,  // the start of a trailer line, or of the final empty line
    kTrailerLine,   // inside a trailer field line
    kTrailerLf,     // a CR was seen in a trailer line, LF must follow
    kEndLf,         // a CR was seen on the final empty line, LF must follow
    kDone,
    kError,
  };
  // Takes one byte of framing; false on an error.
  bool step(char c);
  void endSizeLine();
  bool fail(std::string_view why);

  State state_ = State::kSize;
  std::uint64_t size_ = 0;
  int digits_ = 0;
  std::uint64_t left_ = 0;
  std::size_t lineBytes_ = 0;
  std::size_t trailerBytes_ = 0;
  std::string_view error_;
};

}  // namespace platform
