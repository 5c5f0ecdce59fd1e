/*
 * Turns each file-system operation on UTF-8 path text into a platform call through NativePath, and
 * each failure into an Error built from the operation name, the caller's text and the system code.
 * Every function converts its paths first, and when that fails the system call is skipped and the
 * same error path reports it. RemoveTree holds a RemovalScope for its whole run, so
 * durable-directory bookkeeping is forgotten at its start and at its end.
 */
#include "platform/fs/operations.hpp"

#include <filesystem>
#include <system_error>

#include "platform/fs/durable_dirs.hpp"
#include "platform/fs/native_path.hpp"
#include "platform/text/log_format.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace platform::disk {
namespace {

namespace fs = std::filesystem;

// Every operation except Rename reports through here, which keeps the messages in one form.
Error failed(std::string_view op, const std::string& path, std::error_code ec) {
  return Error::FromCode(op, path, ec);
}

}  // namespace

Error MakeDirs(const std::string& dir) {
  std::error_code ec;
  const fs::path native = NativePath(dir, ec);
  if (!ec) fs::create_directories(native, ec);
  if (ec) return failed("mkdir", dir, ec);
  return {};
}

Error OpenFile(const std::string& path, unsigned flags, unsigned perm, File& f) {
  std::error_code ec;
  const fs::path native = NativePath(path, ec);
  // The assignment closes whatever f held before, even when the open then fails and f is left
  // closed.
  if (!ec) f = File::Open(native, flags, perm, ec);
  if (ec) return failed("open", path, ec);
  return {};
}

Error WriteAll(File& f, const std::string& path, std::string_view data) {
  if (auto ec = f.WriteAll(data)) return failed("write", path, ec);
  return {};
}

Error SyncFile(File& f, const std::string& path) {
  if (auto ec = f.Sync()) return failed("sync", path, ec);
  return {};
}

Error CloseFile(File& f, const std::string& path) {
  if (auto ec = f.Close()) return failed("close", path, ec);
  return {};
}

Error SyncDir(const std::string& dir) {
  std::error_code ec;
  const fs::path native = NativePath(dir, ec);
  // The conversion is checked on Windows too, so a path holding a NUL fails there even though
  // nothing is flushed.
  if (ec) return failed("sync", dir, ec);
#ifdef _WIN32
  return {};
#else
  int fd;
  do {
    // fsync needs a descriptor, so the directory is opened read-only. O_DIRECTORY makes a path
    // that is not a directory fail here rather than flush a file.
    fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed("sync", dir, {errno, std::generic_category()});
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  // errno is saved before close, which may overwrite it.
  const int syncErrno = errno;
  ::close(fd);
  if (r != 0) return failed("sync", dir, {syncErrno, std::generic_category()});
  return {};
#endif
}

Error Rename(const std::string& from, const std::string& to) {
  std::error_code ec;
  const fs::path nativeFrom = NativePath(from, ec);
  fs::path nativeTo;
  if (!ec) nativeTo = NativePath(to, ec);
  if (!ec) fs::rename(nativeFrom, nativeTo, ec);
  // Both paths go into the message, so Rename formats its own text instead of using failed().
  if (ec) return Error(Sprintf("rename %s %s: %s", from, to, ec.message()));
  return {};
}

Error Remove(const std::string& path) {
  std::error_code ec;
  const fs::path native = NativePath(path, ec);
  if (!ec) fs::remove(native, ec);
  if (ec) return failed("remove", path, ec);
  return {};
}

Error ListNames(const std::string& dir, std::vector<std::string>& names) {
  std::error_code ec;
  const fs::path native = NativePath(dir, ec);
  fs::directory_iterator it;
  if (!ec) it = fs::directory_iterator(native, ec);
  // increment(ec) sets ec instead of throwing, and the loop stops on it. names is appended to,
  // never cleared, and keeps what was gathered even when an error is returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // filename() keeps only the last element, not the directory in front of it.
    names.push_back(Utf8Path(it->path().filename()));
  }
  if (ec) return failed("open", dir, ec);
  return {};
}

Error StatEntry(const std::string& path, EntryInfo& info) {
  std::error_code ec;
  const fs::path native = NativePath(path, ec);
  if (ec) return failed("lstat", path, ec);
#ifdef _WIN32
  // The attributes of the name itself: a link or junction is not followed.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
    return failed("lstat", path, {static_cast<int>(GetLastError()), std::system_category()});
  }
  // A junction or a directory link also carries the directory attribute; it is excluded so that
  // callers never treat it as a directory to walk.
  info.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  ULARGE_INTEGER ticks;
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 since 1601-01-01
  const std::int64_t sinceUnix = static_cast<std::int64_t>(ticks.QuadPart) - kUnixEpochTicks;
  // Floor division, so a time before 1970 with a fraction rounds down: -15000000 ticks (-1.5 s)
  // gives -1 - 1 = -2 seconds.
  info.modUnixSeconds = sinceUnix / kTicksPerSecond - (sinceUnix % kTicksPerSecond < 0 ? 1 : 0);
#else
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) {
    return failed("lstat", path, {errno, std::generic_category()});
  }
  // Because lstat is used, a link to a directory reports false here.
  info.isDir = S_ISDIR(st.st_mode);
  info.modUnixSeconds = st.st_mtime;
#endif
  return {};
}

Error RemoveTree(const std::string& path) {
  // Directories removed here may be known as durable; forget that while and after they go.
  const RemovalScope removal;
  // Each entry is visited twice: first to check its type and push its children, with listed set,
  // then, once every child above it has been popped, to remove the directory, which is by then
  // empty.
  struct Pending {
    fs::path path;
    bool listed = false;
  };
  std::error_code ec;
  const fs::path root = NativePath(path, ec);
  if (ec) return failed("remove", path, ec);
  std::vector<Pending> stack{{root}};
  // Any failure returns at once, and whatever was removed before it stays removed.
  while (!stack.empty()) {
    // top refers into stack and is used only before the push_back below, which may reallocate the
    // vector.
    Pending& top = stack.back();
    if (!top.listed) {
      // symlink_status does not follow links, so a link to a directory is removed as a link and
      // its target is left alone.
      const fs::file_status st = fs::symlink_status(top.path, ec);
      if (st.type() == fs::file_type::not_found) {  // gone already
        stack.pop_back();
        continue;
      }
      // A status error skips the remove and goes straight to the report; every other entry that is
      // not a directory is removed directly.
      if (ec || st.type() != fs::file_type::directory) {
        if (!ec) fs::remove(top.path, ec);  // a file or a link: itself only
        if (ec) return failed("remove", Utf8Path(top.path), ec);
        stack.pop_back();
        continue;
      }
      top.listed = true;
      std::vector<fs::path> children;
      {
        // Read whole and closed before going down: one open directory at a time.
        fs::directory_iterator it(top.path, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
          children.push_back(it->path());
        }
      }
      if (ec) return failed("remove", Utf8Path(stack.back().path), ec);
      // Children go above their directory, so all of them are finished before it comes up again.
      for (auto& c : children) stack.push_back({std::move(c)});
      continue;
    }
    fs::remove(top.path, ec);
    if (ec) return failed("remove", Utf8Path(top.path), ec);
    stack.pop_back();
  }
  return {};
}

}  // namespace platform::disk
