#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// HTTP header fields in arrival (or setting) order; names compare without regard to case.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value under the name, or empty text.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value under the name with this one.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  // Continues the last field's value after a space (a folded header line).
  void AppendToLast(std::string_view more);
  void Del(std::string_view name);
  void Clear() { fields_.clear(); }
  const std::vector<Field>& All() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

}  // namespace platform
