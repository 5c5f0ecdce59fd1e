/*
 * Reduces a client file name to its last element with plain string cuts and no file-system calls.
 */
#include "platform/fs/file_name.hpp"

namespace platform {
namespace {

bool startsWithDrive(std::string_view s) {
  if (s.size() < 2 || s[1] != ':') return false;
  const char c = s[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string ReduceFileName(std::string_view filename) {
  std::string_view s = filename;
  if (startsWithDrive(s)) s.remove_prefix(2);
  // Trailing separators are dropped first, so "a/b/" gives "b". A name made only of separators, or
  // only of "C:", gives empty text.
  const std::size_t end = s.find_last_not_of("/\\");
  if (end == std::string_view::npos) return {};
  s = s.substr(0, end + 1);
  const std::size_t sep = s.find_last_of("/\\");
  if (sep != std::string_view::npos) s.remove_prefix(sep + 1);
  return std::string(s);
}

}  // namespace platform
