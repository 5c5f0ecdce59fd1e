/*
 * Owns a raw file descriptor over the POSIX and MSVC CRT calls. Open maps the portable flags to
 * open flags. Read and WriteOnce retry on EINTR and report failures from errno as generic error
 * codes, and WriteAll repeats WriteOnce until the data is written. Close releases the descriptor
 * and leaves fd_ at -1, which makes later Close calls and the destructor do nothing.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    // The current descriptor is closed before o's is taken, and o is left at -1 so its destructor
    // closes nothing.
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
  // kAppend implies writing, so append without read opens the file write-only.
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
  File f;
#ifdef _WIN32
  // Binary mode stops newline translation, and _O_NOINHERIT keeps child processes from inheriting
  // the descriptor, as O_CLOEXEC does below.
  oflag |= _O_BINARY | _O_NOINHERIT;
  int fd = -1;
  // The CRT only knows read-only and read-write files, so the owner-write bit 0200 alone decides:
  // 0644 gives read-write, 0444 read-only.
  const int pmode = (perm & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  // _wsopen_s returns its error code instead of only setting errno, so the code is stored in errno
  // for lastError.
  errno = _wsopen_s(&fd, path.c_str(), oflag, _SH_DENYNO, pmode);
  if (fd < 0) {
    ec = lastError();
    return f;
  }
#else
  oflag |= O_CLOEXEC;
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
    // _read takes an unsigned count, so one call reads at most 1 GiB and the caller sees a short
    // read.
    const int n = _read(fd_, buf.data(),
                        static_cast<unsigned>(buf.size() > 1u << 30 ? 1u << 30 : buf.size()));
#else
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
#endif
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
    // A zero-byte write with no error would loop forever, so it is turned into io_error.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(n);
  }
  return {};
}

std::error_code File::Seek(std::uint64_t offset) {
#ifdef _WIN32
  if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) return lastError();
#else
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

std::error_code File::Close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // fd_ is cleared before the close, so a failed close is never attempted again by the destructor.
  fd_ = -1;
#ifdef _WIN32
  if (_close(fd) != 0) return lastError();
#else
  // EINTR is not reported: on Linux the descriptor is already released then, and retrying could
  // close a number another thread has reused.
  if (::close(fd) != 0 && errno != EINTR) return lastError();
#endif
  return {};
}

}  // namespace platform
