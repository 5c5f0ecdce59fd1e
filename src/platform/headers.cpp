/*
 * Keeps header fields as name and value pairs in the order they were added, with names matched
 * case-insensitively in ASCII. Duplicate names are allowed: Get returns the first match, and Set
 * removes every field of that name and then adds one at the end.
 */
#include "platform/headers.hpp"

#include <algorithm>

namespace platform {

// Only A to Z are folded; every other byte, including UTF-8, must match exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Headers::Get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (EqualFold(f.first, name)) return f.second;
  }
  // A missing name gives an empty view, so Get cannot tell an absent field from an empty one; Has
  // can.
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
  // With no fields at all there is nothing to continue, and the text is dropped.
  if (fields_.empty()) return;
  std::string& value = fields_.back().second;
  // One space joins the two parts, and only when both sides are non-empty.
  if (!value.empty() && !more.empty()) value.push_back(' ');
  value.append(more);
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

}  // namespace platform
