/*
 * Parses header values such as Content-Type and Content-Disposition into a lower-case type and a
 * map of parameters. ParseMediaType walks the text with a Cursor: it reads a token type and an
 * optional "/subtype", then ";name=value" pairs whose values are tokens or quoted strings.
 * Parameter names are lowered into a raw map, and a name repeated with a different value is
 * rejected. assemble then builds the final map. Plain names are copied as they are, and each base
 * name seen with a star gets its RFC 2231 value decoded, which replaces the plain one.
 */
#include "platform/multipart/header_params.hpp"

#include <cstring>
#include <set>

#include "platform/text/ascii.hpp"
#include "platform/text/log_format.hpp"

namespace platform {
namespace {

// strchr would match the string's terminator for '\0', so that byte is excluded explicitly.
bool isTSpecial(char c) { return c != '\0' && std::strchr("()<>@,;:\\\"/[]?=", c) != nullptr; }

bool isTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes of 0x80 and above end a token, as do controls, space and the tspecials.
  return u > 0x20 && u < 0x7F && !isTSpecial(c);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  bool Done() const { return i_ == s_.size(); }
  char Peek() const { return Done() ? '\0' : s_[i_]; }
  void SkipBlanks() {
    while (!Done() && isBlank(s_[i_])) ++i_;
  }
  bool Consume(char c) {
    if (Done() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  std::string_view Token() {
    const std::size_t start = i_;
    while (!Done() && isTokenChar(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  // A quoted string, the opening quote being next. A backslash escapes the special characters
  // only: clients that send Windows paths ("C:\dir\a.jpg") do not escape their backslashes.
  Error Quoted(std::string& out) {
    ++i_;
    while (!Done()) {
      const char c = s_[i_++];
      if (c == '"') return {};
      if (c == '\r' || c == '\n') return Error("media type: line break in quoted string");
      // "C:\dir" keeps its backslash because 'd' is no tspecial, while \" gives a bare quote.
      if (c == '\\' && !Done() && isTSpecial(s_[i_])) {
        out += s_[i_++];
        continue;
      }
      out += c;
    }
    return Error("media type: unterminated quoted string");
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

bool percentDecode(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two hex digits must follow: for "%4", i + 2 equals the size of 2, so decoding fails.
    if (i + 2 >= s.size()) return false;
    const int hi = HexValue(s[i + 1]);
    const int lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// charset'language'percent-encoded text
bool decodeExtended(std::string_view v, std::string& out) {
  // Only the charset is checked, and the language between the apostrophes is dropped. For
  // "utf-8''%e2%82%ac", q1 = 5 and q2 = 6, so "%e2%82%ac" is decoded.
  const std::size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return false;
  const std::size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return false;
  const std::string charset = lower(v.substr(0, q1));
  if (charset != "utf-8" && charset != "us-ascii") return false;
  return percentDecode(v.substr(q2 + 1), out);
}

using RawParams = std::map<std::string, std::string, std::less<>>;

// The value given for base as name* or as the sections name*0, name*1*, ...; false when there is
// none or it cannot be decoded.
bool extendedValue(const RawParams& raw, const std::string& base, std::string& value) {
  // A single name* takes priority over sections. The sections are read from 0 upward and stop at
  // the first missing index, so name*0 and name*2 give only the value of name*0.
  if (auto it = raw.find(base + "*"); it != raw.end()) return decodeExtended(it->second, value);
  bool any = false;
  for (std::size_t n = 0;; ++n) {
    const std::string key = base + "*" + std::to_string(n);
    if (auto it = raw.find(key); it != raw.end()) {
      value += it->second;
      any = true;
      continue;
    }
    auto it = raw.find(key + "*");
    if (it == raw.end()) break;
    // Only section 0 carries the charset'language' prefix; later extended sections are bare
    // percent-encoded text.
    const bool ok = n == 0 ? decodeExtended(it->second, value) : percentDecode(it->second, value);
    if (!ok) return false;
    any = true;
  }
  return any;
}

RawParams assemble(const RawParams& raw) {
  RawParams out;
  std::set<std::string> extended;
  for (const auto& [name, value] : raw) {
    const std::size_t star = name.find('*');
    if (star == std::string::npos) {
      out[name] = value;
    } else if (star > 0) {
      extended.insert(name.substr(0, star));
    }
  }
  for (const std::string& base : extended) {
    std::string value;
    // If decoding fails, any plain value of the same name stays in out.
    if (extendedValue(raw, base, value)) out[base] = std::move(value);
  }
  return out;
}

}  // namespace

std::string_view MediaType::Param(std::string_view name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string_view() : std::string_view(it->second);
}

Error ParseMediaType(std::string_view value, MediaType& out) {
  // type and params are set only on success, so any error leaves out empty.
  out = MediaType();
  Cursor c(value);
  c.SkipBlanks();
  const std::string_view major = c.Token();
  if (major.empty()) return Error("media type: missing type");
  std::string type = lower(major);
  // The subtype is optional, as in the disposition "form-data".
  if (c.Consume('/')) {
    const std::string_view minor = c.Token();
    if (minor.empty()) return Error("media type: missing subtype after \"/\"");
    type += '/';
    type += lower(minor);
  }

  RawParams raw;
  for (;;) {
    c.SkipBlanks();
    if (c.Done()) break;
    if (!c.Consume(';')) return Error("media type: expected \";\" after type or parameter");
    c.SkipBlanks();
    if (c.Done()) break;  // a trailing ";" is common and harmless
    const std::string_view name = c.Token();
    if (name.empty()) return Error("media type: missing parameter name");
    c.SkipBlanks();
    if (!c.Consume('=')) return Error("media type: missing \"=\" after parameter name");
    c.SkipBlanks();
    std::string v;
    if (c.Peek() == '"') {
      if (Error err = c.Quoted(v)) return err;
    } else {
      const std::string_view token = c.Token();
      if (token.empty()) return Error("media type: missing parameter value");
      v = token;
    }
    // Names are lowered before insertion, so "Name" and "name" collide. A repeat with the same
    // value is accepted.
    auto [it, inserted] = raw.emplace(lower(name), v);
    if (!inserted && it->second != v) {
      return Error(Sprintf("media type: duplicate parameter %q", it->first));
    }
  }
  out.type = std::move(type);
  out.params = assemble(raw);
  return {};
}

}  // namespace platform
