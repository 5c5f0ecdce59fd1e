// Invariants of the multipart reader: it never reads more part bytes than the body holds, it
// ends every body with one error or the end signal, and feeding the body in small pieces gives
// exactly what one piece gives.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chunked_body.hpp"
#include "platform/multipart/multipart_reader.hpp"

namespace {

namespace asio = boost::asio;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Outcome {
  std::vector<std::string> parts;  // names and data
  std::size_t dataBytes = 0;
  std::error_code end;
};

asio::awaitable<void> readAll(platform::MultipartReader& r, bool byView, Outcome& out) {
  std::vector<char> buf(7);
  std::error_code partError;
  for (;;) {
    std::error_code ec;
    const platform::MultipartPart* part = co_await r.NextPart(ec);
    if (part == nullptr) {
      // An error inside a part sticks: the next part cannot be had either.
      check(!partError || ec == partError);
      out.end = ec;
      co_return;
    }
    std::string got = part->formName + '\0' + part->fileName + '\0';
    const std::size_t before = got.size();
    while (!ec) {
      if (byView) {
        const std::string_view v = co_await r.ReadView(ec);
        check(!v.empty() || ec);
        got += v;
      } else {
        const std::size_t n = co_await r.ReadSome(buf, ec);
        check(n > 0 || ec);
        got.append(buf.data(), n);
      }
    }
    if (ec != platform::BodyEnd()) partError = ec;
    out.dataBytes += got.size() - before;
    out.parts.push_back(std::move(got));
  }
}

Outcome run(std::string_view boundary, std::string_view body, std::size_t chunk, bool byView) {
  asio::io_context io;
  fuzzsupport::ChunkedBody source(body, chunk);
  platform::MultipartReader reader(source, boundary);
  Outcome out;
  asio::co_spawn(io, readAll(reader, byView, out), asio::detached);
  io.run();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  const bool byView = data[1] & 1;
  const std::size_t boundaryLength = 1 + (data[1] >> 1) % 16;
  if (size < 2 + boundaryLength) return 0;
  const std::string_view boundary(reinterpret_cast<const char*>(data + 2), boundaryLength);
  const std::string_view body(reinterpret_cast<const char*>(data + 2 + boundaryLength),
                              size - 2 - boundaryLength);

  const Outcome whole = run(boundary, body, body.size() + 1, true);
  check(whole.end == platform::BodyEnd() ||
        &whole.end.category() == &platform::MultipartCategory());
  check(whole.dataBytes <= body.size() && whole.parts.size() <= body.size());

  const Outcome pieces = run(boundary, body, chunk, byView);
  check(pieces.end == whole.end && pieces.parts == whole.parts);
  return 0;
}
