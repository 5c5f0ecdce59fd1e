#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Compact JSON output: no spaces, no line breaks, members in the order they are written.
// The caller keeps the structure well-formed (a Key before each member value, Begin/End paired).
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);
  void String(std::string_view s);
  void Int(std::int64_t v);

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void beforeValue();

  std::string out_;
  bool needComma_ = false;
};

// Appends s as a JSON string: UTF-8 kept as is; \" \\ \n \r \t; other controls as \u00xx;
// < > & as \u003c \u003e \u0026; U+2028 and U+2029 escaped; each byte that is not part of valid
// UTF-8 becomes \ufffd.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace platform
