#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace platform {

// An error as a value: absent (no error) or a text. File-system errors read like
// "mkdir media/a: Permission denied" (operation, path, the platform's message).
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)), set_(true) {}

  static Error FromCode(std::error_code ec) { return Error(ec.message()); }
  static Error FromCode(std::string_view op, std::string_view path, std::error_code ec) {
    std::string t(op);
    t += ' ';
    t += path;
    t += ": ";
    t += ec.message();
    return Error(std::move(t));
  }

  explicit operator bool() const { return set_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool set_ = false;
};

}  // namespace platform
