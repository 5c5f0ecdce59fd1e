// The chunked body decoder. Invariants: the outcome (status, body, where the body ended) is the
// same whether the bytes come at once into a large buffer or one at a time into a tiny one; a
// decoded body is never longer than its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http1/chunked_decoder.hpp"

namespace {

struct Outcome {
  platform::ChunkedDecoder::Status status = platform::ChunkedDecoder::Status::kMore;
  std::string body;
  std::size_t used = 0;
};

Outcome run(std::string_view in, std::size_t piece, std::size_t room) {
  platform::ChunkedDecoder d;
  Outcome o;
  std::string out(room, '\0');
  while (o.used < in.size()) {
    std::size_t used = 0;
    std::size_t produced = 0;
    o.status = d.Decode(in.substr(o.used, piece), out, used, produced);
    o.body.append(out.data(), produced);
    o.used += used;
    if (o.status != platform::ChunkedDecoder::Status::kMore) break;
    if (used == 0 && produced == 0) __builtin_trap();  // no progress
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const Outcome whole = run(in, in.size() + 1, 1 << 16);
  const Outcome bytes = run(in, 1, 1);
  if (whole.status != bytes.status) __builtin_trap();
  if (whole.status != platform::ChunkedDecoder::Status::kError) {
    if (whole.body != bytes.body || whole.used != bytes.used) __builtin_trap();
  }
  if (whole.body.size() > size) __builtin_trap();
  return 0;
}
