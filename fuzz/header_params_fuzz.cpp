// Invariants of media type parsing: a parsed value has a lower-case type of one or two tokens
// and lower-case parameter names without RFC 2231 markers; a refused one leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/multipart/header_params.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool hasUpper(std::string_view s) {
  return s.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  platform::MediaType mt;
  const platform::Error err = platform::ParseMediaType(in, mt);
  if (err) {
    check(!err.Text().empty() && mt.type.empty() && mt.params.empty());
    return 0;
  }
  check(!mt.type.empty() && !hasUpper(mt.type));
  const std::size_t slash = mt.type.find('/');
  check(slash == std::string::npos || (slash > 0 && slash + 1 < mt.type.size() &&
                                       mt.type.find('/', slash + 1) == std::string::npos));
  for (const auto& [name, value] : mt.params) {
    check(!name.empty() && !hasUpper(name) && name.find('*') == std::string::npos);
    check(value.size() <= in.size());
  }
  // The same text parses the same way again.
  platform::MediaType again;
  check(!platform::ParseMediaType(in, again) && again.type == mt.type && again.params == mt.params);
  return 0;
}
