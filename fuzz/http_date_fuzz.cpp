// Invariants of HTTP date parsing: whatever parses names a real moment that formats back to a
// date reading the same moment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/http/http_date.hpp"
#include "platform/text/ascii.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto t = platform::ParseHttpDate(text)) {
    const std::string formatted = platform::FormatHttpDate(*t);
    check(formatted.size() == 29);
    check(platform::ParseHttpDate(formatted) == t);
    // The fixed form reads back as the same text, day name and letter case aside.
    if (text.size() > 3 && text[3] == ',') {
      check(platform::EqualFold(formatted.substr(3), text.substr(3)));
    }
  }
  if (size >= 8) {
    std::int64_t t;
    std::memcpy(&t, data, 8);
    // Years 0000 to 9999, the span the four-digit forms can carry.
    t %= 253402300800;
    if (t < -62167219200) t += 253402300800;
    const std::string formatted = platform::FormatHttpDate(t);
    check(platform::ParseHttpDate(formatted) == t);
  }
  return 0;
}
