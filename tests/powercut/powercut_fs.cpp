// A file system in memory, mounted with FUSE, that keeps two states of everything: what has
// been written, and what has been made durable. A file's bytes become durable when the file
// is flushed (fsync or fdatasync); a directory's names (which file or directory each one
// refers to) become durable when the directory itself is flushed, and only then. This is
// the least a POSIX file system promises after a power cut, and no more.
//
// The power cut: when the file system is unmounted, the durable state alone is written out
// as a plain tree under the output directory; whatever was never flushed is gone.
//
//   powercut_fs <mount point> <output directory>
#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One inode. For a file, data is what readers see and durableData is its copy at the last fsync;
// for a directory, entries maps names to inode numbers and durableEntries is its copy at the last
// fsyncdir.
struct Node {
  bool dir = false;
  std::string data, durableData;
  std::map<std::string, std::uint64_t> entries, durableEntries;
  timespec mtime{};
};

// Everything the callbacks share, all of it guarded by mu. Inode 1 is the root, set up in main;
// new inodes count up from 2, and 0 means no node.
struct State {
  std::mutex mu;
  std::map<std::uint64_t, Node> nodes;
  std::uint64_t next = 2;
  std::string output;
};

// A function-local static, so every callback reaches the one shared State.
State& state() {
  static State s;
  return s;
}

timespec now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// The node a path names: 0 when there is none.
std::uint64_t lookup(const char* path) {
  // Walks from the root one name at a time, skipping repeated slashes: "/a//b" goes root, a, b,
  // and "/" returns 1. A missing name, or a file in the middle of the path, gives 0.
  std::uint64_t ino = 1;
  std::string p(path);
  std::size_t pos = 0;
  while (pos < p.size()) {
    while (pos < p.size() && p[pos] == '/') ++pos;
    if (pos >= p.size()) break;
    const std::size_t end = p.find('/', pos);
    const std::string name =
        p.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    Node& n = state().nodes[ino];
    if (!n.dir) return 0;
    const auto it = n.entries.find(name);
    if (it == n.entries.end()) return 0;
    ino = it->second;
    pos = end == std::string::npos ? p.size() : end;
  }
  return ino;
}

// The parent directory of a path and the last name in it.
std::uint64_t parentOf(const char* path, std::string& name) {
  std::string p(path);
  // Splits at the last slash: "/x" gives parent "/" and name "x", while "/a/b" gives "/a" and "b".
  const std::size_t slash = p.rfind('/');
  name = p.substr(slash + 1);
  const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
  const std::uint64_t ino = lookup(parent.c_str());
  if (ino == 0 || !state().nodes[ino].dir) return 0;
  return ino;
}

// The size comes from the live data, so the running server sees what it wrote whether or not it
// was flushed; modes are fixed and all three times share mtime.
void fill(std::uint64_t ino, struct stat* st) {
  const Node& n = state().nodes[ino];
  std::memset(st, 0, sizeof *st);
  st->st_ino = ino;
  st->st_mode = n.dir ? (S_IFDIR | 0777) : (S_IFREG | 0666);
  st->st_nlink = n.dir ? 2 : 1;
  st->st_size = n.dir ? 0 : static_cast<off_t>(n.data.size());
  st->st_mtim = n.mtime;
  st->st_ctim = n.mtime;
  st->st_atim = n.mtime;
}

int doGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  // With an open handle the inode comes from fh, which still works once the name is gone;
  // otherwise it comes from the path.
  const std::uint64_t ino = fi != nullptr && fi->fh != 0 ? fi->fh : lookup(path);
  if (ino == 0) return -ENOENT;
  fill(ino, st);
  return 0;
}

int doReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*,
              fuse_readdir_flags) {
  std::lock_guard lock(state().mu);
  const std::uint64_t ino = lookup(path);
  if (ino == 0) return -ENOENT;
  const Node& n = state().nodes[ino];
  if (!n.dir) return -ENOTDIR;
  // The offset is ignored and every name is passed with offset 0, so the whole listing goes out in
  // one call; it lists live names, not durable ones.
  filler(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& [name, child] : n.entries) {
    filler(buf, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

// The caller holds the lock. The new name goes into the parent's live entries only, and it becomes
// durable only when the parent is flushed.
int makeNode(const char* path, bool dir, std::uint64_t* made) {
  std::string name;
  const std::uint64_t parent = parentOf(path, name);
  if (parent == 0) return -ENOENT;
  Node& p = state().nodes[parent];
  if (p.entries.contains(name)) return -EEXIST;
  const std::uint64_t ino = state().next++;
  Node& n = state().nodes[ino];
  n.dir = dir;
  n.mtime = now();
  state().nodes[parent].entries[name] = ino;
  state().nodes[parent].mtime = now();
  if (made != nullptr) *made = ino;
  return 0;
}

int doMkdir(const char* path, mode_t) {
  std::lock_guard lock(state().mu);
  return makeNode(path, true, nullptr);
}

int doCreate(const char* path, mode_t, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  std::uint64_t ino = lookup(path);
  if (ino != 0) {
    // O_EXCL turns an existing name into EEXIST; otherwise the existing file is reused, and
    // O_TRUNC empties only its live data.
    if (fi->flags & O_EXCL) return -EEXIST;
    if (state().nodes[ino].dir) return -EISDIR;
    if (fi->flags & O_TRUNC) state().nodes[ino].data.clear();
  } else if (int r = makeNode(path, false, &ino); r != 0) {
    return r;
  }
  // fh holds the inode number, which read, write, fsync and getattr then use instead of the path.
  fi->fh = ino;
  return 0;
}

int doOpen(const char* path, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  const std::uint64_t ino = lookup(path);
  if (ino == 0) return -ENOENT;
  if (state().nodes[ino].dir) return -EISDIR;
  if (fi->flags & O_TRUNC) state().nodes[ino].data.clear();
  fi->fh = ino;
  return 0;
}

int doOpendir(const char* path, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  const std::uint64_t ino = lookup(path);
  if (ino == 0) return -ENOENT;
  if (!state().nodes[ino].dir) return -ENOTDIR;
  fi->fh = ino;
  return 0;
}

int doRead(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  const std::string& d = state().nodes[fi->fh].data;
  // A read at or past the end returns 0 bytes, which means end of file.
  if (static_cast<std::size_t>(off) >= d.size()) return 0;
  const std::size_t n = std::min(size, d.size() - static_cast<std::size_t>(off));
  std::memcpy(buf, d.data() + off, n);
  return static_cast<int>(n);
}

int doWrite(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  Node& n = state().nodes[fi->fh];
  std::size_t at = static_cast<std::size_t>(off);
  // With O_APPEND the write goes at the current end, whatever offset came in.
  if (fi->flags & O_APPEND) at = n.data.size();
  // A write past the end grows the data and fills the gap with zero bytes: 3 bytes at offset 10 of
  // an empty file give 13 bytes, 10 of them zero.
  if (n.data.size() < at + size) n.data.resize(at + size);
  std::memcpy(n.data.data() + at, buf, size);
  n.mtime = now();
  return static_cast<int>(size);
}

int doTruncate(const char* path, off_t size, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  const std::uint64_t ino = fi != nullptr && fi->fh != 0 ? fi->fh : lookup(path);
  if (ino == 0) return -ENOENT;
  // Only live data changes; the durable copy keeps its old length until the next fsync.
  state().nodes[ino].data.resize(static_cast<std::size_t>(size));
  return 0;
}

int doFsync(const char*, int, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  Node& n = state().nodes[fi->fh];
  // A flush makes the whole live content durable at once; the datasync flag is ignored, so fsync
  // and fdatasync act the same.
  n.durableData = n.data;
  return 0;
}

int doFsyncdir(const char* path, int, fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  const std::uint64_t ino = fi != nullptr && fi->fh != 0 ? fi->fh : lookup(path);
  if (ino == 0) return -ENOENT;
  Node& n = state().nodes[ino];
  // Only the names become durable; the files they lead to keep whatever durable data they already
  // had.
  n.durableEntries = n.entries;
  return 0;
}

// The caller holds the lock. Only the live name goes; the node stays in the map, so open handles
// keep working, and a name still in durableEntries comes back in the dump unless the directory is
// flushed again.
int removeName(const char* path, bool dir) {
  std::string name;
  const std::uint64_t parent = parentOf(path, name);
  if (parent == 0) return -ENOENT;
  auto& entries = state().nodes[parent].entries;
  const auto it = entries.find(name);
  if (it == entries.end()) return -ENOENT;
  const Node& n = state().nodes[it->second];
  if (dir && !n.dir) return -ENOTDIR;
  if (!dir && n.dir) return -EISDIR;
  if (dir && !n.entries.empty()) return -ENOTEMPTY;
  entries.erase(it);
  return 0;
}

int doUnlink(const char* path) {
  std::lock_guard lock(state().mu);
  return removeName(path, false);
}

int doRmdir(const char* path) {
  std::lock_guard lock(state().mu);
  return removeName(path, true);
}

int doRename(const char* from, const char* to, unsigned int flags) {
  // Flags such as no-replace or exchange are refused.
  if (flags != 0) return -EINVAL;
  std::lock_guard lock(state().mu);
  std::string fromName, toName;
  const std::uint64_t fromParent = parentOf(from, fromName);
  const std::uint64_t toParent = parentOf(to, toName);
  if (fromParent == 0 || toParent == 0) return -ENOENT;
  auto& src = state().nodes[fromParent].entries;
  const auto it = src.find(fromName);
  if (it == src.end()) return -ENOENT;
  const std::uint64_t ino = it->second;
  auto& dst = state().nodes[toParent].entries;
  // A name that gets replaced must be of the same kind, and a directory may be replaced only when
  // it is empty.
  if (const auto old = dst.find(toName); old != dst.end()) {
    const Node& target = state().nodes[old->second];
    if (target.dir != state().nodes[ino].dir) return target.dir ? -EISDIR : -ENOTDIR;
    if (target.dir && !target.entries.empty()) return -ENOTEMPTY;
  }
  // Only live entries change, so a rename survives the cut once the directories involved are
  // flushed.
  src.erase(it);
  state().nodes[toParent].entries[toName] = ino;
  return 0;
}

int doUtimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
  std::lock_guard lock(state().mu);
  const std::uint64_t ino = fi != nullptr && fi->fh != 0 ? fi->fh : lookup(path);
  if (ino == 0) return -ENOENT;
  // tv[1] is the modification time; UTIME_NOW takes the current clock.
  state().nodes[ino].mtime = tv[1].tv_nsec == UTIME_NOW ? now() : tv[1];
  return 0;
}

int doChmod(const char* path, mode_t, fuse_file_info*) {
  std::lock_guard lock(state().mu);
  // Permissions and owners are not kept; these calls succeed whenever the path exists.
  return lookup(path) == 0 ? -ENOENT : 0;
}

int doChown(const char* path, uid_t, gid_t, fuse_file_info*) {
  std::lock_guard lock(state().mu);
  return lookup(path) == 0 ? -ENOENT : 0;
}

// Writes the durable tree below ino to dir.
void dumpDurable(std::uint64_t ino, const std::filesystem::path& dir) {
  // Walks durableEntries only and writes each file's durableData: a file whose name was flushed
  // but whose data never was comes out empty, and a flushed file whose directory entry never was
  // is left out.
  std::filesystem::create_directories(dir);
  for (const auto& [name, child] : state().nodes[ino].durableEntries) {
    const Node& n = state().nodes[child];
    if (n.dir) {
      dumpDurable(child, dir / name);
    } else {
      std::ofstream(dir / name, std::ios::binary) << n.durableData;
    }
  }
}

void* doInit(fuse_conn_info*, fuse_config* cfg) {
  cfg->hard_remove = 1;  // an unlinked open file keeps no hidden name
  // Zero timeouts make the kernel ask again on each lookup instead of caching names, attributes or
  // missing entries.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}

// Runs at unmount, and this is the cut: only the durable tree is written out.
void doDestroy(void*) {
  std::lock_guard lock(state().mu);
  dumpDurable(1, state().output);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <mount point> <output directory>\n", argv[0]);
    return 2;
  }
  // Inode 1 becomes the root directory before mounting.
  state().nodes[1].dir = true;
  state().nodes[1].mtime = now();
  state().output = argv[2];
  fuse_operations ops{};
  ops.getattr = doGetattr;
  ops.readdir = doReaddir;
  ops.mkdir = doMkdir;
  ops.create = doCreate;
  ops.open = doOpen;
  ops.opendir = doOpendir;
  ops.read = doRead;
  ops.write = doWrite;
  ops.truncate = doTruncate;
  ops.fsync = doFsync;
  ops.fsyncdir = doFsyncdir;
  ops.unlink = doUnlink;
  ops.rmdir = doRmdir;
  ops.rename = doRename;
  ops.utimens = doUtimens;
  ops.chmod = doChmod;
  ops.chown = doChown;
  ops.init = doInit;
  ops.destroy = doDestroy;
  // Foreground; -o default_permissions leaves permission checks to the kernel.
  char* args[] = {argv[0],
                  argv[1],
                  const_cast<char*>("-f"),
                  const_cast<char*>("-o"),
                  const_cast<char*>("default_permissions"),
                  nullptr};
  // Five arguments, not counting the terminating null.
  return fuse_main(5, args, &ops, nullptr);
}
