// Invariants of file name reduction: no separator survives, the result is the last element of
// what was given (after one leading drive designation), and only separators follow it there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fs/file_name.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = platform::ReduceFileName(in);
  const auto isDriveLetter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  const std::size_t start = in.size() >= 2 && in[1] == ':' && isDriveLetter(in[0]) ? 2 : 0;
  const std::string_view name = in.substr(start);
  const std::string_view seps = "/\\";
  check(out.find_first_of(seps) == std::string::npos);
  if (out.empty()) {
    check(name.find_first_not_of(seps) == std::string_view::npos);
    return 0;
  }
  // name = [... separator] out [separators]
  const std::size_t last = name.find_last_not_of(seps) + 1;
  check(out.size() <= last);
  const std::size_t at = last - out.size();
  check(name.substr(at, out.size()) == out);
  check(at == 0 || seps.find(name[at - 1]) != std::string_view::npos);
  // Reducing again changes nothing unless the element itself starts with a drive designation.
  const std::string again = platform::ReduceFileName(out);
  check(again == out || (out[1] == ':' && again == out.substr(2)));
  return 0;
}
