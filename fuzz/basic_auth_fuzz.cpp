// Invariants of basic-auth parsing: the user name never holds a colon, and credentials that
// parse survive being encoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/basic_auth.hpp"
#include "platform/text/ascii.hpp"

namespace {

// Aborting marks the input as a crash for the fuzzer.
void check(bool ok) {
  if (!ok) std::abort();
}

// Standard base64 with '=' padding: each group of up to 3 bytes becomes 4 characters. Example:
// "ab" gives v = 0x616200 and the output "YWI=".
std::string encodeBase64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto cred = platform::ParseBasicAuth(text)) {
    // The user name ends at the first colon, so everything after it belongs to the password.
    check(cred->user.find(':') == std::string::npos);
    const auto again =
        platform::ParseBasicAuth("Basic " + encodeBase64(cred->user + ":" + cred->password));
    check(again && again->user == cred->user && again->password == cred->password);
    // ConstantTimeEqual must agree with == on equal strings.
    check(platform::ConstantTimeEqual(cred->user, again->user));
  }
  // Any text, encoded as credentials, parses back whole.
  const auto direct = platform::ParseBasicAuth("bAsIc " + encodeBase64(text));
  const std::size_t colon = text.find(':');
  // The parse succeeds exactly when the text holds a colon. The password takes the rest of the
  // text, colons included.
  check(direct.has_value() == (colon != std::string_view::npos));
  if (direct) {
    check(direct->user == text.substr(0, colon));
    check(direct->password == text.substr(colon + 1));
    // Strings of different lengths must never compare equal.
    check(!platform::ConstantTimeEqual(direct->user, direct->user + "x"));
  }
  return 0;
}
