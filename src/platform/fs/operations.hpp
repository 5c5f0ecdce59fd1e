#pragma once

// Every file-system call made for a request, for the listing or for the sweep, on UTF-8 paths.
// Each returns an Error whose text names the operation, the path and the system's message
// ("mkdir media/a: Permission denied"); a path holding a NUL byte fails every operation
// ("... Invalid argument"). All of them block: requests call them through Blocking().
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/error.hpp"
#include "platform/fs/file.hpp"

namespace platform::disk {

// Creates dir and every missing parent; a directory that exists already is no failure.
Error MakeDirs(const std::string& dir);

// Opens path with File's flags; perm applies to a file it creates.
Error OpenFile(const std::string& path, unsigned flags, unsigned perm, File& f);
Error WriteAll(File& f, const std::string& path, std::string_view data);
// The file's data on stable storage (fdatasync, FlushFileBuffers).
Error SyncFile(File& f, const std::string& path);
Error CloseFile(File& f, const std::string& path);

// The directory's entries on stable storage, so that names created, renamed or removed in it
// survive a power cut. Windows cannot flush a directory: there it does nothing.
Error SyncDir(const std::string& dir);

// Moves from over to, replacing a file (or a link, never what it points to) of that name.
Error Rename(const std::string& from, const std::string& to);
// Removes one file, link or empty directory; a name that is gone already is no failure.
Error Remove(const std::string& path);

// Every name in dir, in the order the system lists them.
Error ListNames(const std::string& dir, std::vector<std::string>& names);

// What the name itself is, never what a link there points to.
struct EntryInfo {
  bool isDir = false;
  std::int64_t modUnixSeconds = 0;
};
Error StatEntry(const std::string& path, EntryInfo& info);

// Removes path and, for a directory, everything below it, depth first. Links are removed as
// links, their targets untouched. It holds one directory open at a time whatever the depth.
Error RemoveTree(const std::string& path);

}  // namespace platform::disk
