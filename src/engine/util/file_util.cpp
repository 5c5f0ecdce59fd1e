#include "engine/util/file_util.hpp"

#include <filesystem>
#include <system_error>

#include "platform/file.hpp"
#include "platform/utf8_path.hpp"

namespace engine::util {

bool Exist(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path native = platform::PathFromUtf8(path, ec);
  if (ec) return false;  // no file has a name the host cannot spell
  const auto st = std::filesystem::status(native, ec);
  if (st.type() == std::filesystem::file_type::not_found) return false;
  if (!ec) return true;
  return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
}

platform::Error AppendFile(const std::string& path, std::string_view data, unsigned mode) {
  std::error_code ec;
  const std::filesystem::path native = platform::PathFromUtf8(path, ec);
  platform::File f;
  if (!ec) {
    f = platform::File::Open(
        native, platform::File::kWrite | platform::File::kAppend | platform::File::kCreate, mode,
        ec);
  }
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
