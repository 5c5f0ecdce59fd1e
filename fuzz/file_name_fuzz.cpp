// Invariants of file name reduction: no separator and no drive designation survive, and the
// result is the tail of what was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/file_name.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = platform::ReduceFileName(in);
  check(out.find_first_of("/\\") == std::string::npos);
  const bool drive = out.size() >= 2 && out[1] == ':' &&
                     ((out[0] >= 'a' && out[0] <= 'z') || (out[0] >= 'A' && out[0] <= 'Z'));
  check(!drive);
  check(in.find(out) != std::string_view::npos);
  // Reducing again changes nothing.
  check(platform::ReduceFileName(out) == out);
  return 0;
}
