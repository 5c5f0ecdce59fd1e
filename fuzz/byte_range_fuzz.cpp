// Invariants of Range header parsing: every range lies inside the representation, nothing is
// granted beyond its size, and errors carry no ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/static/byte_range.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the size: small ones often, huge ones sometimes.
  std::uint64_t repSize = data[0];
  if (data[0] >= 250 && size >= 9) {
    std::memcpy(&repSize, data + 1, 8);
    repSize &= 0x7FFFFFFFFFFFFFFFull;
    data += 8;
    size -= 8;
  }
  const std::string_view header(reinterpret_cast<const char*>(data + 1), size - 1);
  const platform::RangeRequest got = platform::ParseRange(header, repSize);
  if (got.status != platform::RangeStatus::kOk) {
    check(got.ranges.empty());
    check(!header.empty());
    check(!platform::RangeErrorText(got.status).empty());
    return 0;
  }
  check(header.empty() || header.starts_with("bytes="));
  std::uint64_t total = 0;
  for (const platform::ByteRange& r : got.ranges) {
    check(r.length > 0);
    check(r.start < repSize);
    check(r.length <= repSize - r.start);
    total += r.length;
    const std::string cr = r.ContentRange(repSize);
    check(cr == "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) +
                    "/" + std::to_string(repSize));
  }
  check(total <= repSize);
  return 0;
}
