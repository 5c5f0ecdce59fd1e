/*
 * Decodes chunked transfer coding as a state machine: step walks size lines, extensions, the CRLF
 * after data and the trailer one byte at a time, while Decode copies chunk data in bulk. All
 * progress lives in members, so Decode may stop at any byte and resume on the next call; a caller
 * that reads data itself reports it with DataTaken. Once kDone or kError is reached, Decode
 * consumes nothing more.
 */
#include "platform/http1/chunked_decoder.hpp"

#include <algorithm>
#include <cstring>

#include "platform/text/ascii.hpp"

namespace platform {

// Returns false so callers can write "return fail(...)".
bool ChunkedDecoder::fail(std::string_view why) {
  state_ = State::kError;
  error_ = why;
  return false;
}

void ChunkedDecoder::DataTaken(std::size_t n) {
  // Clamped, so a count above left_ cannot wrap the counter.
  left_ -= std::min<std::uint64_t>(n, left_);
  if (state_ == State::kData && left_ == 0) state_ = State::kDataCr;
}

bool ChunkedDecoder::step(char c) {
  switch (state_) {
    case State::kSize:
    case State::kSizeSpace:
    case State::kExtension:
    case State::kSizeLf:
      // Limits are checked before the byte is interpreted; lineBytes_ resets per size line, while
      // trailerBytes_ counts the whole trailer.
      if (++lineBytes_ > kMaxLineBytes) return fail("chunk size line too long");
      break;
    case State::kTrailerStart:
    case State::kTrailerLine:
    case State::kTrailerLf:
    case State::kEndLf:
      if (++trailerBytes_ > kMaxTrailerBytes) return fail("trailer section too large");
      break;
    default:
      break;
  }
  switch (state_) {
    case State::kSize: {
      const int d = HexValue(c);
      if (d >= 0) {
        // Sixteen "f" digits give UINT64_MAX, and a seventeenth significant digit fails here.
        if (size_ > (UINT64_MAX >> 4)) return fail("chunk size too large");
        size_ = size_ << 4 | static_cast<unsigned>(d);
        ++digits_;
        return true;
      }
      if (digits_ == 0) return fail("malformed chunk size");
      if (c == ' ' || c == '\t') {
        state_ = State::kSizeSpace;
        return true;
      }
      // A non-digit after digits is handled by the size-space rules, so "5;x" and "5\r" end the
      // number directly.
      [[fallthrough]];
    }
    case State::kSizeSpace:
      if (c == ';') {
        state_ = State::kExtension;
      } else if (c == '\r') {
        state_ = State::kSizeLf;
      } else if (c == '\n') {
        // A bare LF is accepted as a line end here, as it is after chunk data and in the trailer.
        endSizeLine();
      } else if (c != ' ' && c != '\t') {
        return fail("malformed chunk size");
      }
      return true;
    case State::kExtension:
      if (c == '\r') {
        state_ = State::kSizeLf;
      } else if (c == '\n') {
        endSizeLine();
      } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
        return fail("malformed chunk extension");
      }
      return true;
    case State::kSizeLf:
      if (c != '\n') return fail("malformed chunk size line");
      endSizeLine();
      return true;
    case State::kDataCr:
      if (c == '\r') {
        state_ = State::kDataLf;
      } else if (c == '\n') {
        state_ = State::kSize;
      } else {
        return fail("missing line end after chunk data");
      }
      return true;
    case State::kDataLf:
      if (c != '\n') return fail("missing line end after chunk data");
      state_ = State::kSize;
      return true;
    case State::kTrailerStart:
      if (c == '\r') {
        state_ = State::kEndLf;
      } else if (c == '\n') {
        state_ = State::kDone;
      } else {
        state_ = State::kTrailerLine;
      }
      return true;
    case State::kTrailerLine:
      if (c == '\r') {
        state_ = State::kTrailerLf;
      } else if (c == '\n') {
        // Trailer lines are only checked, never stored.
        state_ = State::kTrailerStart;
      } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        return fail("malformed trailer field");
      }
      return true;
    case State::kTrailerLf:
      if (c != '\n') return fail("malformed trailer field");
      state_ = State::kTrailerStart;
      return true;
    case State::kEndLf:
      if (c != '\n') return fail("malformed end of chunked body");
      state_ = State::kDone;
      return true;
    case State::kData:
    case State::kDone:
    case State::kError:
      break;
  }
  return true;
}

void ChunkedDecoder::endSizeLine() {
  lineBytes_ = 0;
  digits_ = 0;
  // A zero size is the last chunk and leads to the trailer; otherwise "1a\r\n" sets left_ to 26
  // and clears size_ for the next line.
  if (size_ == 0) {
    state_ = State::kTrailerStart;
  } else {
    left_ = size_;
    size_ = 0;
    state_ = State::kData;
  }
}

ChunkedDecoder::Status ChunkedDecoder::Decode(std::string_view in, std::span<char> out,
                                              std::size_t& consumed, std::size_t& produced) {
  consumed = 0;
  produced = 0;
  std::size_t i = 0;
  while (i < in.size() && state_ != State::kDone && state_ != State::kError) {
    if (state_ == State::kData) {
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>({left_, in.size() - i, out.size() - produced}));
      // left_ is never zero in kData and i < in.size(), so only a full out gives n == 0.
      if (n == 0) break;  // out is full
      std::memcpy(out.data() + produced, in.data() + i, n);
      produced += n;
      i += n;
      DataTaken(n);
      continue;
    }
    // The failing byte is not counted in consumed.
    if (!step(in[i])) break;
    ++i;
  }
  // The caller drops exactly this many bytes, so bytes after the body's end stay in its buffer.
  consumed = i;
  if (state_ == State::kDone) return Status::kDone;
  if (state_ == State::kError) return Status::kError;
  return Status::kMore;
}

}  // namespace platform
