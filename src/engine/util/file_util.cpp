#include "engine/util/file_util.hpp"

#include <filesystem>
#include <system_error>

#include "platform/file.hpp"

namespace engine::util {
namespace {

// Paths are UTF-8 text; build the native path from that, not from the local code page.
std::filesystem::path pathFromUtf8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace

bool Exist(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(pathFromUtf8(path), ec);
  if (st.type() == std::filesystem::file_type::not_found) return false;
  if (!ec) return true;
  return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
}

platform::Error AppendFile(const std::string& path, std::string_view data, unsigned mode) {
  std::error_code ec;
  platform::File f = platform::File::Open(
      pathFromUtf8(path),
      platform::File::kWrite | platform::File::kAppend | platform::File::kCreate, mode, ec);
  if (ec) return platform::Error::FromCode("open", path, ec);
  platform::Error err;
  const std::size_t n = f.WriteOnce(data, ec);
  if (ec) {
    err = platform::Error::FromCode("write", path, ec);
  } else if (n < data.size()) {
    err = platform::Error("short write");
  }
  const std::error_code closeEc = f.Close();
  if (!err && closeEc) err = platform::Error::FromCode("close", path, closeEc);
  return err;
}

}  // namespace engine::util
