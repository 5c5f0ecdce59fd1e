// The writer's output must be valid JSON whose strings decode back to the input, with each
// byte that is not valid UTF-8 replaced by U+FFFD.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/json_writer.hpp"
#include "platform/text/utf8.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Encodes a code point as UTF-8 in one to four bytes. Example: 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A strict reader for the subset the writer produces (no spaces), collecting decoded strings.
class Reader {
 public:
  // strings collects every decoded string in document order, keys included.
  explicit Reader(std::string_view s) : s_(s) {}

  // The text must be exactly one value with nothing after it.
  bool Document() { return Value() && pos_ == s_.size(); }
  std::vector<std::string> strings;

 private:
  // Dispatches on the first character. Anything that is not an object, array or string is read as
  // a number, so true, false and null are refused.
  bool Value() {
    if (pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      case '{':
        return Composite('}', true);
      case '[':
        return Composite(']', false);
      case '"':
        return String();
      default:
        return Number();
    }
  }

  // Accepts an empty container or items separated by commas; each object member needs a string key
  // and a colon. A trailing comma fails, because Value then meets the closing character.
  bool Composite(char close, bool members) {
    ++pos_;
    if (pos_ < s_.size() && s_[pos_] == close) return ++pos_, true;
    for (;;) {
      if (members && !(String() && Eat(':'))) return false;
      if (!Value()) return false;
      if (Eat(',')) continue;
      return Eat(close);
    }
  }

  bool Eat(char c) {
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Accepts an optional minus sign and then either a lone 0 or digits without a leading zero. For
  // "07" it stops after the 0, and the caller then fails on the '7'. Fractions and exponents are
  // refused.
  bool Number() {
    const std::size_t start = pos_;
    Eat('-');
    if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return false;
    if (s_[pos_] == '0') return ++pos_, true;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // Reads exactly four hex digits into v; any upper-case digit fails.
  bool Hex4(unsigned& v) {
    if (pos_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else {
        return false;  // the writer uses lower-case hex only
      }
    }
    return true;
  }

  // Rejects raw control bytes and any escape not listed. The decoded string must be valid UTF-8
  // before it is recorded.
  bool String() {
    if (!Eat('"')) return false;
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= s_.size()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (!Hex4(cp) || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
          appendUtf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    if (!platform::ValidUtf8(out)) return false;
    strings.push_back(std::move(out));
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Builds the text the writer is expected to emit. Each span that DecodeUtf8 reports invalid
// becomes one U+FFFD (EF BF BD); valid sequences are copied as they are. The loop advances by len,
// so len must be at least 1.
std::string replaceInvalid(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    if (platform::DecodeUtf8(s, i, len) < 0) {
      out += "\xef\xbf\xbd";
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // The key is the first half of the input. The number takes up to the first 8 bytes, and the rest
  // stays zero when the input is shorter.
  const std::string_view key = in.substr(0, in.size() / 2);
  std::int64_t number = 0;
  std::memcpy(&number, data, size < sizeof number ? size : sizeof number);

  platform::JsonWriter w;
  w.BeginObject();
  w.Key(key);
  w.String(in);
  w.Key("list");
  w.BeginArray();
  w.Int(number);
  w.BeginObject();
  w.EndObject();
  w.String(key);
  w.BeginArray();
  w.EndArray();
  w.EndArray();
  w.EndObject();
  const std::string& out = w.Text();

  // Nothing that must be escaped appears raw.
  check(platform::ValidUtf8(out));
  // Control bytes and '<', '>' and '&' must all appear escaped.
  for (char c : out)
    check(static_cast<unsigned char>(c) >= 0x20 && c != '<' && c != '>' && c != '&');
  // U+2028 and U+2029 must not appear unescaped either.
  check(out.find("\xe2\x80\xa8") == std::string::npos &&
        out.find("\xe2\x80\xa9") == std::string::npos);

  Reader r(out);
  check(r.Document());
  // The four strings are the key, the value, "list" and the key again inside the array.
  check(r.strings.size() == 4);
  check(r.strings[0] == replaceInvalid(key));
  check(r.strings[1] == replaceInvalid(in));
  check(r.strings[2] == "list");
  check(r.strings[3] == replaceInvalid(key));
  // The integer must be written in decimal exactly as to_string gives it, followed directly by the
  // empty object.
  check(out.find("[" + std::to_string(number) + ",{}") != std::string::npos);
  return 0;
}
