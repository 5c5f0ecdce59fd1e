/*
 * Defines the error category for stream codes, naming the end of stream and the unexpected end.
 * StreamCategory hands out one static instance, so codes from separate calls compare equal.
 */
#include "platform/body_reader.hpp"

#include <string>

namespace platform {
namespace {

class streamCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "stream"; }
  std::string message(int ev) const override {
    switch (static_cast<StreamErrc>(ev)) {
      case StreamErrc::kEnd:
        return "EOF";
      case StreamErrc::kUnexpectedEnd:
        return "unexpected EOF";
    }
    // Values outside the enumeration get a generic message.
    return "stream error";
  }
};

}  // namespace

const std::error_category& StreamCategory() {
  static const streamCategory category;
  return category;
}

}  // namespace platform
