#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Query or form parameters: every value of a key, in the order given.
class Values {
 public:
  // The first value under the key, or empty text.
  std::string_view Get(std::string_view key) const {
    auto it = map_.find(key);
    if (it == map_.end() || it->second.empty()) return {};
    return it->second.front();
  }
  bool Has(std::string_view key) const { return map_.find(key) != map_.end(); }
  void Set(std::string key, std::string value) { map_[std::move(key)] = {std::move(value)}; }
  void Add(std::string key, std::string value) { map_[std::move(key)].push_back(std::move(value)); }
  const std::map<std::string, std::vector<std::string>, std::less<>>& All() const { return map_; }

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> map_;
};

}  // namespace platform
