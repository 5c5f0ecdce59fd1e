/*
 * Converts between this program's UTF-8 path text and std::filesystem::path, in both directions.
 */
#include "platform/fs/native_path.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/text/utf8.hpp"
#endif

namespace platform::disk {

std::filesystem::path NativePath(std::string_view text, std::error_code& ec) {
  ec.clear();
  if (text.find('\0') != std::string_view::npos) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
#ifdef _WIN32
  // The library's conversion throws on bad UTF-8; refuse such text first.
  if (!ValidUtf8(text)) {
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return {};
  }
#endif
  // Built from a u8string, the text is read as UTF-8 on every platform, not in the narrow code
  // page that Windows would otherwise use.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8Path(const std::filesystem::path& p) {
#ifdef _WIN32
  const std::wstring& wide = p.native();
  // Returns early because a zero input length makes WideCharToMultiByte fail.
  if (wide.empty()) return {};
  const int wideLen = static_cast<int>(wide.size());
  // This first call only measures: with no buffer it returns the byte count needed, and the second
  // call fills a string of exactly that size.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLen, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLen, text.data(), n, nullptr, nullptr);
  return text;
#else
  // Elsewhere the native string already holds the bytes as they stand.
  return p.native();
#endif
}

}  // namespace platform::disk
