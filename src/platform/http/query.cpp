/*
 * Percent-decodes query and path text, splits a query string into Values and escapes a URL path
 * byte by byte. Both decoders share one unescape loop that reports where the first bad escape
 * sits. ParseQuery uses that position to quote the offending text in its error, while the public
 * unescapers only test for success.
 */
#include "platform/http/query.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/log_format.hpp"

namespace platform {
namespace {

// Decodes s into out; on a bad escape returns its position (the "%") and leaves out partial.
std::size_t unescape(std::string_view s, bool plusIsSpace, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // True when fewer than two characters follow the "%", so a trailing "%4" fails at its "%".
      if (i + 2 >= s.size()) return i;
      const int hi = HexValue(s[i + 1]);
      const int lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return i;
      out += static_cast<char>(hi * 16 + lo);
      // Skips both hex digits, and the loop's own increment moves past the second; "%41" yields
      // the byte 0x41.
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return std::string_view::npos;
}

Error escapeError(std::string_view s, std::size_t at) {
  // Quotes up to three bytes from the "%", fewer when the text ends sooner.
  return Error("invalid URL escape " + Quote(s.substr(at, 3)));
}

bool keptInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
  }
  return false;
}

}  // namespace

bool QueryUnescape(std::string_view s, std::string& out) {
  return unescape(s, true, out) == std::string_view::npos;
}

bool PathUnescape(std::string_view s, std::string& out) {
  return unescape(s, false, out) == std::string_view::npos;
}

Error ParseQuery(std::string_view query, Values& out) {
  Error first;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // After the last pair the remainder becomes empty, which ends the loop.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Checked before decoding, so "a=1;b=2" is dropped as one pair; only the first error of any
    // kind is kept.
    if (pair.find(';') != std::string_view::npos) {
      if (!first) first = Error("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view rawKey = pair.substr(0, eq);
    // A pair without "=" gets an empty value: "flag" adds flag with "".
    const std::string_view rawValue =
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    std::string key;
    std::string value;
    if (const std::size_t bad = unescape(rawKey, true, key); bad != std::string_view::npos) {
      if (!first) first = escapeError(rawKey, bad);
      continue;
    }
    if (const std::size_t bad = unescape(rawValue, true, value); bad != std::string_view::npos) {
      if (!first) first = escapeError(rawValue, bad);
      continue;
    }
    out.Add(std::move(key), std::move(value));
  }
  return first;
}

std::string EscapeUrlPath(std::string_view p) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(p.size());
  for (char ch : p) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInPath(c)) {
      out += ch;
    } else {
      out += '%';
      // A space (0x20) becomes "%20", and byte 0xC3 becomes "%C3".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace platform
