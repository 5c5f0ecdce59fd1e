#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One satisfiable range of a representation: length bytes from start.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;

  // "bytes 0-9/100": the Content-Range value of this range of a size-byte representation.
  std::string ContentRange(std::uint64_t size) const;

  bool operator==(const ByteRange&) const = default;
};

enum class RangeStatus {
  kOk,         // ranges to send, or none: the whole representation
  kMalformed,  // the header does not parse
  kNoOverlap,  // no range lies within the representation
};

struct RangeRequest {
  RangeStatus status = RangeStatus::kOk;
  std::vector<ByteRange> ranges;
};

// The reply text of a failed range request: "invalid range" or
// "invalid range: failed to overlap".
std::string_view RangeErrorText(RangeStatus status);

// Reads a Range header value ("bytes=0-9,-5") against a representation of size bytes. An
// empty value, an empty range set, or ranges whose lengths add up to more than the size (a
// clumsy or hostile client) ask for the whole representation: kOk with no ranges. Ranges that
// begin at or beyond the end are skipped; when nothing else is left the answer is kNoOverlap.
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

}  // namespace platform
