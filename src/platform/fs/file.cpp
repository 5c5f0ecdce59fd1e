/*
 * Wraps one POSIX or C-runtime descriptor in a move-only owner. Open maps the File flags onto
 * open() flags; on Windows a kNoFollow request instead goes through CreateFileW and turns the
 * handle into a runtime descriptor, so every other member works on the same int either way. Read
 * and WriteOnce make one system call each, retrying only on EINTR, and WriteAll loops over
 * WriteOnce. Close sets the descriptor to -1 before closing it, so the destructor and move
 * assignment can call it again with no effect.
 */
#include "platform/fs/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

// Built from errno, so it must be called right after the failing call, before anything else can
// change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

#ifdef _WIN32
// GetLastError values are not errno values, so they go into system_category rather than
// generic_category.
std::error_code lastWindowsError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

// The name itself is opened, never what a link or junction there points to; such a name fails
// as a loop of links would on POSIX. The handle becomes a runtime descriptor.
int openNoFollow(const std::filesystem::path& path, unsigned flags, std::error_code& ec) {
  DWORD access = 0;
  if (flags & File::kRead) access |= GENERIC_READ;
  if (flags & (File::kWrite | File::kAppend)) access |= GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  // kCreate alone opens or creates (OPEN_ALWAYS), and with kExclusive it fails when the name
  // exists (CREATE_NEW); without kCreate the file must exist. kTruncate is not part of the
  // disposition and is applied only after the checks below.
  if (flags & File::kCreate) disposition = (flags & File::kExclusive) ? CREATE_NEW : OPEN_ALWAYS;
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link or junction itself, so the attribute check below
  // can see it. The share modes let others read, write and delete the file while it is open.
  HANDLE h = CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = lastWindowsError();
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    ec = lastWindowsError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Reported as too_many_symbolic_link_levels, the same code O_NOFOLLOW gives on POSIX, so
    // callers need only one check.
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    ec = std::make_error_code(std::errc::is_a_directory);
  } else if ((flags & File::kTruncate) && !SetEndOfFile(h)) {
    ec = lastWindowsError();
  }
  if (ec) {
    CloseHandle(h);
    return -1;
  }
  int crt = _O_BINARY;
  if ((flags & File::kRead) && (flags & (File::kWrite | File::kAppend))) {
    crt |= _O_RDWR;
  } else if (flags & (File::kWrite | File::kAppend)) {
    crt |= _O_WRONLY;
  } else {
    crt |= _O_RDONLY;
  }
  if (flags & File::kAppend) crt |= _O_APPEND;
  // On success the descriptor owns the handle and closing the descriptor closes it, so the handle
  // is closed here only when the conversion fails.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt);
  if (fd < 0) {
    ec = lastError();
    CloseHandle(h);
  }
  return fd;
}
#endif

}  // namespace

// Any descriptor already held is closed first, and Close's error is dropped. The self check keeps
// a self-move from closing the descriptor it is about to keep.
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

File::~File() { Close(); }

File File::Open(const std::filesystem::path& path, unsigned flags, unsigned perm,
                std::error_code& ec) {
  int oflag = 0;
  // kAppend counts as writing, so kAppend alone opens write-only, and a request with no read or
  // write flag opens read-only.
  if ((flags & kRead) && (flags & (kWrite | kAppend))) {
    oflag = O_RDWR;
  } else if (flags & (kWrite | kAppend)) {
    oflag = O_WRONLY;
  } else {
    oflag = O_RDONLY;
  }
  if (flags & kCreate) oflag |= O_CREAT;
  if (flags & kTruncate) oflag |= O_TRUNC;
  if (flags & kAppend) oflag |= O_APPEND;
  if (flags & kExclusive) oflag |= O_EXCL;
  File f;
#ifdef _WIN32
  // The oflag computed above is not used on this path: openNoFollow derives its own access from
  // flags.
  if (flags & kNoFollow) {
    const int fd = openNoFollow(path, flags, ec);
    if (fd >= 0) {
      ec.clear();
      f.fd_ = fd;
    }
    return f;
  }
  oflag |= _O_BINARY | _O_NOINHERIT;
  int fd = -1;
  // perm only chooses between read-only and writable here, from the owner write bit: 0644 gives a
  // writable file and 0444 a read-only one.
  const int pmode = (perm & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  // _wsopen_s returns its error number instead of setting errno, so it is stored in errno for
  // lastError to read.
  errno = _wsopen_s(&fd, path.c_str(), oflag, _SH_DENYNO, pmode);
  if (fd < 0) {
    ec = lastError();
    return f;
  }
#else
  // O_CLOEXEC keeps the descriptor out of child processes, as _O_NOINHERIT does on Windows.
  oflag |= O_CLOEXEC;
  if (flags & kNoFollow) oflag |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), oflag, static_cast<mode_t>(perm));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ec = lastError();
    return f;
  }
#endif
  ec.clear();
  f.fd_ = fd;
  return f;
}

std::size_t File::Read(std::span<char> buf, std::error_code& ec) {
  ec.clear();
  for (;;) {
#ifdef _WIN32
    // _read takes an unsigned count, so a request is capped at 1 << 30 bytes (1 GiB). A larger
    // buffer just gets a short read, which callers must handle anyway.
    const int n = _read(fd_, buf.data(),
                        static_cast<unsigned>(buf.size() > 1u << 30 ? 1u << 30 : buf.size()));
#else
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
#endif
    // Any failure other than EINTR returns 0 with ec set, so 0 means end of file only when ec is
    // clear.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    ec = lastError();
    return 0;
  }
}

std::size_t File::WriteOnce(std::string_view data, std::error_code& ec) {
  ec.clear();
  for (;;) {
#ifdef _WIN32
    const int n = _write(fd_, data.data(),
                         static_cast<unsigned>(data.size() > 1u << 30 ? 1u << 30 : data.size()));
#else
    const ssize_t n = ::write(fd_, data.data(), data.size());
#endif
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    ec = lastError();
    return 0;
  }
}

std::error_code File::WriteAll(std::string_view data) {
  while (!data.empty()) {
    std::error_code ec;
    const std::size_t n = WriteOnce(data, ec);
    if (ec) return ec;
    // A zero-byte write with no error would loop forever, so it is reported as io_error.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(n);
  }
  return {};
}

std::error_code File::Seek(std::uint64_t offset) {
#ifdef _WIN32
  if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) return lastError();
#else
  // Offsets are always absolute, counted from the start of the file.
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return lastError();
#endif
  return {};
}

std::error_code File::GetStat(Stat& st) const {
#ifdef _WIN32
  struct _stat64 s;
  if (_fstat64(fd_, &s) != 0) return lastError();
  st.isDir = (s.st_mode & _S_IFMT) == _S_IFDIR;
#else
  struct stat s;
  if (::fstat(fd_, &s) != 0) return lastError();
  st.isDir = S_ISDIR(s.st_mode);
#endif
  st.size = static_cast<std::uint64_t>(s.st_size);
  st.modUnixSeconds = static_cast<std::int64_t>(s.st_mtime);
  return {};
}

std::error_code File::Sync() {
#ifdef _WIN32
  // FlushFileBuffers needs the Windows handle behind the runtime descriptor.
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (h == INVALID_HANDLE_VALUE) return lastError();
  if (!FlushFileBuffers(h)) return lastWindowsError();
#elif defined(__linux__)
  // The data and the size; times and other metadata need not be waited for.
  int r;
  do {
    r = ::fdatasync(fd_);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return lastError();
#else
  if (::fsync(fd_) != 0) return lastError();
#endif
  return {};
}

std::error_code File::Close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // fd_ is cleared before the close call, so even a failed close never leaves the same descriptor
  // to be closed a second time.
  fd_ = -1;
#ifdef _WIN32
  if (_close(fd) != 0) return lastError();
#else
  // EINTR is not reported and close is not retried: on Linux the descriptor is released anyway,
  // and a second close could hit a number that has been reused.
  if (::close(fd) != 0 && errno != EINTR) return lastError();
#endif
  return {};
}

}  // namespace platform
