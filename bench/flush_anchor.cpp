// The anchor for durable uploads: the file operations the server makes for one event upload,
// with the same flushes, in a plain loop on each of N threads, with no HTTP and no parsing.
// Per upload: mkdir of a new event directory, fsync of its parent (the date directory),
// info.txt and one 4 KiB file each written to a temporary, fdatasync, close and rename, then
// fsync of the event directory. With --big it writes one file of the given MiB instead, in
// 64 KiB writes, then fdatasync and rename: the large upload's anchor.
//
//   flush_anchor --dir D --threads N --seconds S [--no-flush]
//   flush_anchor --dir D --big MIB [--no-flush]
// Prints uploads per second (or MB/s with --big).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool flush = true;

void die(const char* what, const std::string& path) {
  std::fprintf(stderr, "%s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(1);
}

void syncDir(const std::string& dir) {
  if (!flush) return;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) die("fsync", dir);
  ::close(fd);
}

void writeDurably(const std::string& path, const std::string& data, std::size_t times) {
  const std::string tmp = path + ".1-1.tmp";
  const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) die("open", tmp);
  for (std::size_t i = 0; i < times; ++i) {
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      die("write", tmp);
    }
  }
  if (flush && ::fdatasync(fd) != 0) die("fdatasync", tmp);
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) die("rename", path);
}

void uploads(const std::string& base, int thread, double seconds, std::atomic<long>& count) {
  const std::string dateDir = base + "/w" + std::to_string(thread);
  ::mkdir(dateDir.c_str(), 0777);
  const std::string info(40, 'i');
  const std::string file(4096, 'f');
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
    const std::string eventDir = dateDir + "/" + std::to_string(n);
    if (::mkdir(eventDir.c_str(), 0777) != 0) die("mkdir", eventDir);
    syncDir(dateDir);
    writeDurably(eventDir + "/info.txt", info, 1);
    writeDurably(eventDir + "/shot.jpg", file, 1);
    syncDir(eventDir);
    count.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int threads = 1;
  double seconds = 4;
  long bigMib = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-flush") {
      flush = false;
    } else if (i + 1 < argc && a == "--dir") {
      dir = argv[++i];
    } else if (i + 1 < argc && a == "--threads") {
      threads = std::atoi(argv[++i]);
    } else if (i + 1 < argc && a == "--seconds") {
      seconds = std::atof(argv[++i]);
    } else if (i + 1 < argc && a == "--big") {
      bigMib = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (dir.empty()) return 2;
  const auto start = std::chrono::steady_clock::now();
  if (bigMib > 0) {
    writeDurably(dir + "/big.bin", std::string(64 << 10, 'b'), static_cast<std::size_t>(bigMib) * 16);
    syncDir(dir);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f\n", static_cast<double>(bigMib) * (1 << 20) / s / 1e6);
    return 0;
  }
  std::atomic<long> count{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(uploads, dir, t, seconds, std::ref(count));
  for (auto& t : pool) t.join();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", static_cast<double>(count.load()) / s);
  return 0;
}
