// Invariants of quoted-printable decoding: any chunking decodes to what one pass over the whole
// input gives, output never outgrows input, and the tail held back stays small.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/multipart/quoted_printable.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 32;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string whole(in);
  const auto once = platform::DecodeQuotedPrintable({whole.data(), whole.size()}, true);
  check(once.consumed == whole.size() && once.produced <= once.consumed);
  whole.resize(once.produced);

  std::string pieces;
  std::string pending;
  for (std::size_t i = 0; i < in.size(); i += chunk) {
    pending.append(in.substr(i, chunk));
    const auto step = platform::DecodeQuotedPrintable({pending.data(), pending.size()}, false);
    check(step.produced <= step.consumed && step.consumed <= pending.size());
    pieces.append(pending.data(), step.produced);
    pending.erase(0, step.consumed);
    check(pending.size() <= platform::kQuotedPrintableMaxDroppedBlanks + 2);
  }
  const auto last = platform::DecodeQuotedPrintable({pending.data(), pending.size()}, true);
  check(last.consumed == pending.size());
  pieces.append(pending.data(), last.produced);
  check(pieces == whole);
  return 0;
}
