/*
 * Tests the file helpers Exist and AppendFile against a real temporary directory, and the address
 * helpers FilterLocalIPv4 and GetLocalIP. Each fixture test gets its own directory, named from the
 * process id and the test name and removed before and after the test, so leftovers from an aborted
 * run cannot affect the next one. Cases that need another user or a resource limit run in a forked
 * child through inChild, so setuid and setrlimit never touch the test process; a child that cannot
 * set up returns 2, which the checks count as failure. The address table feeds made-up interface
 * records to FilterLocalIPv4, while GetLocalIP is checked against whatever the host really has.
 */
#include "engine/util/file_util.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "engine/util/local_ip.hpp"

namespace engine::util {
namespace {

namespace fs = std::filesystem;

class FileUtilTest : public testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps concurrent test processes apart, and the test name keeps the tests within one
    // process apart.
    dir =
        fs::temp_directory_path() / ("file_util_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first covers a directory left by an earlier run that stopped before TearDown.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string at(const std::string& rel) const { return (dir / rel).string(); }

  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs body in a child process and returns its exit status (what body returned).
  static int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // The child leaves with _exit so it skips gtest teardown and the parent's atexit handlers;
    // body's return value, of which only the low 8 bits survive, becomes the exit status.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 100 plus the signal number, so SIGSEGV (11) gives
    // 111, which no test accepts as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }

  // The group is changed first, because once setuid gives up the current user's rights setgid
  // would be refused; both calls fail unless the test runs with enough privilege, and callers then
  // return 2.
  static bool dropToNobody() { return ::setgid(65534) == 0 && ::setuid(65534) == 0; }

  fs::path dir;
};

TEST_F(FileUtilTest, ExistTellsMissingFromPresent) {
  std::ofstream(at("file")) << "x";
  EXPECT_TRUE(Exist(dir.string()));
  EXPECT_TRUE(Exist(at("file")));
  EXPECT_FALSE(Exist(at("missing")));
  EXPECT_FALSE(Exist(at("missing/below")));
  EXPECT_FALSE(Exist(at("file/below")));  // a file on the way is "not a directory"
  EXPECT_FALSE(Exist(""));
}

TEST_F(FileUtilTest, ExistFollowsAFinalSymlink) {
  fs::create_symlink(at("nowhere"), at("dangling"));
  fs::create_directory(at("real"));
  fs::create_directory_symlink(at("real"), at("link"));
  EXPECT_FALSE(Exist(at("dangling")));
  EXPECT_TRUE(Exist(at("link")));
}

TEST_F(FileUtilTest, ExistCountsUndecidedPathsAsExisting) {
  // Only a clear not-found answer counts as missing; the lookup fails with a different error here,
  // so Exist answers true.
  EXPECT_TRUE(Exist(at(std::string(300, 'n'))));  // name too long
  fs::create_directory(at("closed"));
  // With owner_all alone, other users cannot search the directory, so a dropped child looking up
  // closed/x is refused before it can learn whether x exists.
  fs::permissions(at("closed"), fs::perms::owner_all);
  const std::string inside = at("closed/x");
  const int rc = inChild([&] {
    if (!dropToNobody()) return 2;
    return Exist(inside) ? 0 : 1;  // permission denied while looking
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(FileUtilTest, AppendFileAddsEachCallAtTheEnd) {
  const std::string path = at("serial_20240102.txt");
  // A false Error means success; the mode argument only matters when the call creates the file.
  EXPECT_FALSE(AppendFile(path, "first line\n", 0666));
  EXPECT_FALSE(AppendFile(path, "second line\n", 0666));
  EXPECT_EQ(contents(path), "first line\nsecond line\n");
}

TEST_F(FileUtilTest, AppendFileWithNoDataCreatesAnEmptyFile) {
  const std::string path = at("empty");
  EXPECT_FALSE(AppendFile(path, "", 0666));
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(FileUtilTest, AppendFileGivesNewFilesTheMode) {
  const std::string path = at("private");
  ASSERT_FALSE(AppendFile(path, "x", 0600));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing file keeps its own bits.
  ASSERT_FALSE(AppendFile(path, "y", 0666));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileUtilTest, AppendFileReportsOpenErrorsWithOperationAndPath) {
  fs::create_directory(at("adir"));
  const platform::Error onDir = AppendFile(at("adir"), "x", 0666);
  ASSERT_TRUE(onDir);
  EXPECT_EQ(onDir.Text(), "open " + at("adir") + ": Is a directory");
  // The failed open neither replaced the directory nor created anything inside it.
  EXPECT_TRUE(fs::is_directory(at("adir")));
  EXPECT_TRUE(fs::is_empty(at("adir")));

  const platform::Error noParent = AppendFile(at("no/such"), "x", 0666);
  ASSERT_TRUE(noParent);
  EXPECT_EQ(noParent.Text(), "open " + at("no/such") + ": No such file or directory");
}

TEST_F(FileUtilTest, AppendFileWithoutWritePermissionCreatesNothing) {
  // The directory becomes 0755, so another user can enter it but cannot create files there.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const std::string path = at("ledger");
  const int rc = inChild([&] {
    if (!dropToNobody()) return 2;
    const platform::Error err = AppendFile(path, "x", 0666);
    // The child answers 0 only for this exact message; the parent then confirms that no file was
    // left behind.
    return err.Text() == "open " + path + ": Permission denied" ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(FileUtilTest, AppendFileReportsAShortWrite) {
  const std::string path = at("limited");
  const int rc = inChild([&] {
    // With SIGXFSZ ignored, going past the file size limit gives a partial or failed write instead
    // of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 4-byte limit: writing 10 bytes to a new file stores only "0123", and a write that stores
    // fewer bytes than asked is reported as "short write", with no path.
    const rlimit lim{4, 4};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
    const platform::Error err = AppendFile(path, "0123456789", 0666);
    return err.Text() == "short write" ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(contents(path), "0123");
}

TEST_F(FileUtilTest, AppendFileReportsAWriteErrorWithOperationAndPath) {
  const std::string path = at("full");
  // The file already holds the 4 bytes the limit allows, so the append stores nothing and fails
  // outright; that error is reported with the operation and the path.
  std::ofstream(path) << "0123";
  const int rc = inChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{4, 4};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
    const platform::Error err = AppendFile(path, "more", 0666);
    return err.Text() == "write " + path + ": File too large" ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(contents(path), "0123");
}

// mask false models an interface entry without a netmask, which the filter skips.
InterfaceAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                    bool mask = true) {
  return {{a, b, c, d}, mask};
}

InterfaceAddress v6(std::vector<std::uint8_t> bytes, bool mask = true) {
  return {std::move(bytes), mask};
}

// Both are 16 bytes: the IPv6 loopback, and a link-local address whose last eight bytes are
// arbitrary.
const std::vector<std::uint8_t> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<std::uint8_t> kLinkLocal6 = {0xfe, 0x80, 0,    0,    0,    0,    0,    0,
                                               0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};

TEST(FilterLocalIPv4, Table) {
  const struct {
    const char* name;
    std::vector<InterfaceAddress> in;
    std::vector<std::string> want;
  } cases[] = {
      {"loopback only", {v4(127, 0, 0, 1), v6(kLoopback6)}, {}},
      {"whole loopback net", {v4(127, 255, 3, 4)}, {}},
      {"v6 then v4", {v6(kLinkLocal6), v4(192, 168, 1, 20)}, {"192.168.1.20"}},
      {"two v4 in order",
       {v4(10, 0, 0, 2), v4(127, 0, 0, 1), v4(172, 16, 0, 9)},
       {"10.0.0.2", "172.16.0.9"}},
      {"no netmask skipped", {v4(10, 0, 0, 2, false), v4(10, 0, 0, 3)}, {"10.0.0.3"}},
      {"link-local v4 passes", {v4(169, 254, 7, 8)}, {"169.254.7.8"}},
      {"mapped v4", {v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3})}, {"10.1.2.3"}},
      {"mapped loopback", {v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1})}, {}},
      {"v4-compatible is not mapped", {v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3})}, {}},
      {"odd lengths skipped", {v6({10, 0, 0}), v6({}), v6({10, 0, 0, 1, 0})}, {}},
      {"zero and broadcast bytes",
       {v4(0, 0, 0, 0), v4(255, 255, 255, 255)},
       {"0.0.0.0", "255.255.255.255"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterLocalIPv4(c.in), c.want) << c.name;
}

// The result depends on the host's interfaces. With no usable address nothing may be logged;
// otherwise the log line must list the addresses and end with the one returned.
TEST(GetLocalIP, LogsTheListOnlyWhenItFoundAnAddress) {
  testing::internal::CaptureStdout();
  const std::string ip = GetLocalIP();
  const std::string log = testing::internal::GetCapturedStdout();
  if (ip.empty()) {
    EXPECT_EQ(log, "");
  } else {
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ip;
    // Each dot in the address is escaped so that the pattern matches only literal dots in the log
    // line.
    EXPECT_TRUE(std::regex_match(
        log, std::regex(R"(.* \[I\] localIps: \[[0-9. ]+\], first: )" +
                        std::regex_replace(ip, std::regex(R"(\.)"), R"(\.)") + "\n")))
        << log;
  }
}

}  // namespace
}  // namespace engine::util
