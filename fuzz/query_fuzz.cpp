// Invariants of percent-decoding, query parsing and URL path escaping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/query.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Percent-encodes every byte in lowercase hex, e.g. 'A' (0x41) becomes "%41", so no byte keeps a
// delimiter meaning.
std::string escapeAll(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  std::string q;
  std::string p;
  const bool qok = platform::QueryUnescape(in, q);
  const bool pok = platform::PathUnescape(in, p);
  // Both decoders must reject the same inputs; their outputs may differ only where query decoding
  // turned '+' into a space.
  check(qok == pok);
  if (qok) {
    check(q.size() == p.size() && q.size() <= in.size());
    for (std::size_t i = 0; i < q.size(); ++i) check(q[i] == p[i] || (p[i] == '+' && q[i] == ' '));
  }

  std::string back;
  // Escaping and then path-decoding must give back the input byte for byte.
  check(platform::PathUnescape(platform::EscapeUrlPath(in), back) && back == in);

  platform::Values values;
  const platform::Error err = platform::ParseQuery(in, values);
  // Without a ';', input that decodes cleanly must also parse without error.
  if (qok && in.find(';') == std::string_view::npos) check(!err);
  if (err) check(!err.Text().empty());

  // Every pair that parsed survives a round trip through full escaping.
  std::string encoded;
  std::size_t count = 0;
  for (const auto& [key, vals] : values.All()) {
    for (const auto& v : vals) {
      if (!encoded.empty()) encoded += '&';
      encoded += escapeAll(key) + '=' + escapeAll(v);
      ++count;
    }
  }
  // The count of '&'-separated segments bounds the parsed pairs; e.g. "a=1&b" allows 2.
  std::size_t pairs = 1;
  for (char c : in) pairs += c == '&';
  check(count <= pairs);
  platform::Values again;
  // The fully escaped text must parse cleanly back to the same keys and values.
  check(!platform::ParseQuery(encoded, again));
  check(again.All() == values.All());
  return 0;
}
