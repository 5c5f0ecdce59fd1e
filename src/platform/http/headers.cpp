/*
 * Keeps header fields as name/value pairs in a vector, so every lookup is a linear EqualFold scan
 * and arrival order is kept; Set is Del then an append, which moves a replaced field to the end.
 */
#include "platform/http/headers.hpp"
#include "platform/text/ascii.hpp"

#include <algorithm>

namespace platform {

std::string_view Headers::Get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (EqualFold(f.first, name)) return f.second;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& f) { return EqualFold(f.first, name); });
}

void Headers::Set(std::string_view name, std::string_view value) {
  Del(name);
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::AppendToLast(std::string_view more) {
  if (fields_.empty()) return;
  std::string& value = fields_.back().second;
  // A space joins the pieces only when both are non-empty: "a" then "b" gives "a b", and an empty
  // continuation adds nothing.
  if (!value.empty() && !more.empty()) value.push_back(' ');
  value.append(more);
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

}  // namespace platform
