#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace platform {

// A file descriptor owned by one request: opened, used and closed within one step.
class File {
 public:
  enum Flags : unsigned {
    kRead = 1,
    kWrite = 2,
    kCreate = 4,
    kTruncate = 8,
    kAppend = 16,
    kExclusive = 32,  // with kCreate: fail when the name exists
    kNoFollow = 64,   // fail when the name is a symbolic link (or another reparse point)
  };
  struct Stat {
    std::uint64_t size = 0;
    std::int64_t modUnixSeconds = 0;
    bool isDir = false;
  };

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;
  ~File();

  static File Open(const std::filesystem::path& path, unsigned flags, unsigned perm,
                   std::error_code& ec);

  bool IsOpen() const { return fd_ >= 0; }
  int Native() const { return fd_; }

  // One read call: 0 with no error at the end of the file.
  std::size_t Read(std::span<char> buf, std::error_code& ec);
  // One write call; may write fewer bytes than given.
  std::size_t WriteOnce(std::string_view data, std::error_code& ec);
  // Writes everything, retrying short writes.
  std::error_code WriteAll(std::string_view data);
  std::error_code Seek(std::uint64_t offset);
  std::error_code GetStat(Stat& st) const;
  // Puts the file's data (and what is needed to read it back) on stable storage.
  std::error_code Sync();
  std::error_code Close();

 private:
  int fd_ = -1;
};

}  // namespace platform
