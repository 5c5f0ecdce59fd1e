/*
 * Small file helpers: an existence test that first turns the path into the host's native spelling,
 * and an append that opens, writes once, flushes to storage and closes.
 */
#include "engine/util/file_util.hpp"

#include <filesystem>
#include <system_error>

#include "platform/fs/native_path.hpp"
#include "platform/fs/operations.hpp"
#include "platform/fs/file.hpp"

namespace engine::util {

bool Exist(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path native = platform::disk::NativePath(path, ec);
  if (ec) return false;  // no file has a name the host cannot spell
  // With an error_code, a missing entry comes back as type not_found and is caught just below;
  // other failures may leave the type unknown and only ec set.
  const auto st = std::filesystem::status(native, ec);
  if (st.type() == std::filesystem::file_type::not_found) return false;
  if (!ec) return true;
  return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
}

platform::Error AppendFile(const std::string& path, std::string_view data, unsigned mode) {
  platform::File f;
  if (auto err = platform::disk::OpenFile(
          path, platform::File::kWrite | platform::File::kAppend | platform::File::kCreate, mode,
          f)) {
    return err;
  }
  platform::Error err;
  std::error_code ec;
  const std::size_t n = f.WriteOnce(data, ec);
  if (ec) {
    err = platform::Error::FromCode("write", path, ec);
  } else if (n < data.size()) {
    err = platform::Error("short write");
  } else {
    err = platform::disk::SyncFile(f, path);
  }
  // The file is closed even after a failed write or flush, so no descriptor is left open; an
  // earlier error takes precedence over the close error.
  const platform::Error closeErr = platform::disk::CloseFile(f, path);
  return err ? err : closeErr;
}

}  // namespace engine::util
