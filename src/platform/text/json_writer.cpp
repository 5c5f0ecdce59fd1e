/*
 * Builds compact JSON text into one string. needComma_ is the only structural state: beforeValue
 * puts a comma before any key or value that follows a sibling. Key and Begin* clear it so the
 * first member or value follows without one, while End* and each scalar set it. Example:
 * BeginObject, Key("a"), Int(1), Key("b"), String("x"), EndObject gives {"a":1,"b":"x"}. Strings
 * pass through AppendJsonString.
 */
#include "platform/text/json_writer.hpp"

#include "platform/text/utf8.hpp"

namespace platform {
namespace {

// The short escape of an ASCII byte; nullptr when it has none.
const char* asciiEscape(unsigned char b) {
  switch (b) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    // Escaped so a reply can be embedded in HTML as it is.
    case '<':
      return "\\u003c";
    case '>':
      return "\\u003e";
    case '&':
      return "\\u0026";
  }
  return nullptr;
}

}  // namespace

void JsonWriter::beforeValue() {
  if (needComma_) out_ += ',';
  needComma_ = true;
}

void JsonWriter::BeginObject() {
  beforeValue();
  out_ += '{';
  needComma_ = false;
}

void JsonWriter::EndObject() {
  out_ += '}';
  needComma_ = true;
}

void JsonWriter::BeginArray() {
  beforeValue();
  out_ += '[';
  needComma_ = false;
}

void JsonWriter::EndArray() {
  out_ += ']';
  needComma_ = true;
}

void JsonWriter::Key(std::string_view name) {
  beforeValue();
  AppendJsonString(out_, name);
  out_ += ':';
  needComma_ = false;  // the member's value follows directly
}

void JsonWriter::String(std::string_view s) {
  beforeValue();
  AppendJsonString(out_, s);
}

void JsonWriter::Int(std::int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void AppendJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  // This covers the text with no escapes; escaping only grows it further.
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      std::size_t len;
      const int cp = DecodeUtf8(s, i, len);
      if (cp < 0) {
        out += "\\ufffd";
      } else if (cp == 0x2028 || cp == 0x2029) {
        out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(s, i, len);
      }
      i += len;
      continue;
    }
    if (const char* esc = asciiEscape(b)) {
      out += esc;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += static_cast<char>(b);
    }
    ++i;
  }
  out += '"';
}

}  // namespace platform
