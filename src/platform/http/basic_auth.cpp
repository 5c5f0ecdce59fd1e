/*
 * Parses an HTTP Basic Authorization value: a case-insensitive "Basic " prefix, then standard
 * padded Base64, then user and password split at the first colon of the decoded text.
 */
#include "platform/http/basic_auth.hpp"

#include "platform/text/ascii.hpp"

namespace platform {
namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64 with padding; false on any other character, a misplaced "=" or a length
// that is not a multiple of four.
bool decodeBase64(std::string_view in, std::string& out) {
  if (in.size() % 4 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    std::size_t pad = 0;
    // Padding is looked for only in the last group of four: "ab==" gives pad 2 and one byte, and
    // "abc=" gives pad 1 and two bytes. An "=" anywhere else fails in base64Value.
    if (last && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
    unsigned bits = 0;
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      const int v = base64Value(in[i + k]);
      if (v < 0) return false;
      // Each character gives six bits, placed from bit 18 downward, so four characters fill 24
      // bits, which become three bytes.
      bits |= static_cast<unsigned>(v) << (18 - 6 * k);
    }
    out += static_cast<char>(bits >> 16);
    if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
  }
  return true;
}

}  // namespace

std::optional<BasicCredentials> ParseBasicAuth(std::string_view authorization) {
  constexpr std::string_view kScheme = "Basic ";
  if (authorization.size() < kScheme.size() ||
      !EqualFold(authorization.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string decoded;
  // Exactly one space may follow the scheme: extra spaces are not Base64 characters, and decoding
  // fails.
  if (!decodeBase64(authorization.substr(kScheme.size()), decoded)) return std::nullopt;
  const std::size_t colon = decoded.find(':');
  // Empty Base64 decodes to empty text, which has no colon, so a bare "Basic " is refused here.
  if (colon == std::string::npos) return std::nullopt;
  // The split is at the first colon, so the password may hold colons, and an empty user or
  // password is accepted.
  return BasicCredentials{decoded.substr(0, colon), decoded.substr(colon + 1)};
}

}  // namespace platform
