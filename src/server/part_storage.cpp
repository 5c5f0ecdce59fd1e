/*
 * Writes upload data to disk so that a final name only ever appears complete. Bytes go to an
 * exclusively created temporary file, which is flushed, closed and then renamed over the final
 * path, and removed on any failure. File calls run on the blocking pool through disk::Blocking,
 * except in WriteWholeDurably, which blocks its caller.
 */
#include "server/part_storage.hpp"

#include <algorithm>

#include "platform/fs/blocking.hpp"
#include "platform/fs/operations.hpp"
#include "platform/static/static_path.hpp"
#include "platform/text/log_format.hpp"

namespace server {
namespace {

namespace disk = platform::disk;

// kExclusive makes the open fail if tmpPath already exists, so two writers never share a temporary
// file.
constexpr unsigned kTemporaryFlags = platform::File::kRead | platform::File::kWrite |
                                     platform::File::kCreate | platform::File::kExclusive;

// Flushes and closes a complete temporary file and renames it over finalPath; on failure the
// temporary file goes. Blocks.
platform::Error finishTemporary(platform::File& f, const std::string& tmpPath,
                                const std::string& finalPath) {
  platform::Error err = disk::SyncFile(f, tmpPath);
  // A failed close may mean the bytes never reached the disk: the file is not complete.
  const platform::Error closeErr = disk::CloseFile(f, tmpPath);
  // The first error wins: a close error is reported only when the flush succeeded.
  if (!err) err = closeErr;
  if (!err) err = disk::Rename(tmpPath, finalPath);
  // The remove runs after a failed flush, close or rename alike.
  if (err) disk::Remove(tmpPath);
  return err;
}

}  // namespace

bool RefusedName(std::string_view relativePath) {
  if (relativePath.find('\0') != std::string_view::npos) return true;
#ifdef _WIN32
  std::string slashed(relativePath);
  // Backslashes become slashes, so a backslash-separated path is checked in the same form as a
  // slash-separated one.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return platform::IsUnsafeWindowsPath(slashed);
#else
  return false;
#endif
}

boost::asio::awaitable<platform::Error> CopyPart(platform::MultipartReader& mr, platform::File& f,
                                                 const std::string& path, std::uint64_t& copied) {
  copied = 0;
  for (;;) {
    std::error_code ec;
    const std::string_view chunk = co_await mr.ReadView(ec);
    // BodyEnd marks the end of the current part, which is the normal way out of the loop.
    if (ec == platform::BodyEnd()) co_return platform::Error();
    if (ec) co_return platform::Error(ec.message());
    // The reader's buffer stays as it is while the pool writes from it: the reader waits.
    if (auto err = co_await disk::Blocking([&] { return disk::WriteAll(f, path, chunk); })) {
      co_return err;
    }
    // Counted only after the whole chunk is written, so on failure copied holds the bytes fully
    // stored before it.
    copied += chunk.size();
  }
}

boost::asio::awaitable<platform::Error> StorePartDurably(platform::MultipartReader& mr,
                                                         const std::string& finalPath,
                                                         const std::string& tmpPath,
                                                         std::uint64_t& copied) {
  copied = 0;
  platform::File f;
  if (auto err = co_await disk::Blocking(
          [&] { return disk::OpenFile(tmpPath, kTemporaryFlags, 0666, f); })) {
    co_return err;
  }
  const platform::Error err = co_await CopyPart(mr, f, tmpPath, copied);
  // Closing and removing, or finishing, runs as one blocking job after the copy; on a copy error
  // the temporary file is discarded.
  co_return co_await disk::Blocking([&] {
    if (err) {
      f.Close();
      disk::Remove(tmpPath);
      return err;
    }
    return finishTemporary(f, tmpPath, finalPath);
  });
}

platform::Error WriteWholeDurably(const std::string& path, const std::string& tmpPath,
                                  std::string_view data) {
  platform::File f;
  if (auto err = disk::OpenFile(tmpPath, kTemporaryFlags, 0666, f)) return err;
  if (auto err = disk::WriteAll(f, tmpPath, data)) {
    f.Close();
    disk::Remove(tmpPath);
    return err;
  }
  return finishTemporary(f, tmpPath, path);
}

boost::asio::awaitable<platform::Error> ReadField(platform::MultipartReader& mr,
                                                  const std::string& formName, std::string& data) {
  for (;;) {
    std::error_code ec;
    const std::string_view chunk = co_await mr.ReadView(ec);
    if (ec == platform::BodyEnd()) co_return platform::Error();
    if (ec) co_return platform::Error(ec.message());
    if (data.size() + chunk.size() > kMaxFieldBytes) {
      // For example, with 10485000 bytes held and a 1000-byte chunk, 760 bytes are appended,
      // leaving exactly kMaxFieldBytes (10485760) before the error.
      data.append(chunk.substr(0, kMaxFieldBytes - data.size()));
      co_return platform::Error(platform::Sprintf("form field %q is larger than 10 MiB", formName));
    }
    data.append(chunk);
  }
}

}  // namespace server
