/*
 * Tests the expiry sweeper. NextRunTime picks 05:00 local time on the following local day, and
 * RunRound waits until then through an injected ExpiryClock before sweeping. The sweep,
 * clearExpiredFile, removes entries under the resource directory that are older than the
 * configured number of days, logging each one. Helpers build temporary trees with exact
 * modification times, capture what the log writes to descriptor 1 and strip its stamps. Some tests
 * fork a child to lower the descriptor limit or to drop to the user nobody, then check the child's
 * exit status and results.
 */
#include "server/expiry.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using server::ExpiryClock;
using server::ExpiryConfig;
using std::chrono::seconds;
using std::chrono::system_clock;

// 2025-05-14 09:02:09 UTC.
constexpr std::int64_t kNow = 1747213329;
// Seconds in a calendar day, used for ages and waits; across a summer-time change a local day
// differs from it, as the NextRunTime table shows.
constexpr std::int64_t kDay = 86400;

// TZ is process-wide: each test sets it for its own duration only, and gtest runs tests one
// after another.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // saved_ stays empty when TZ was unset, so the destructor unsets it again rather than setting
    // an empty value.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// timegm reads the fields as UTC whatever TZ holds, so the case tables name exact instants
// independent of the zone a test sets.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return ::timegm(&tm);
}

// Adds a sub-second part so tests can check that fractions of a second are dropped; the cast
// truncates if the clock is coarser than nanoseconds.
system_clock::time_point at(std::int64_t unixSeconds, std::int64_t nanos = 0) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      seconds(unixSeconds) + std::chrono::nanoseconds(nanos)));
}

ExpiryClock fixedClock(system_clock::time_point now) {
  // The sweep tests pass this clock: it always returns the same instant, and any call to sleep
  // fails the test, proving clearExpiredFile never waits.
  return ExpiryClock{[now] { return now; }, [](seconds) { ADD_FAILURE() << "unexpected sleep"; }};
}

// Runs fn with file descriptor 1 sent to a temporary file (the log writes there directly) and
// gives back the log messages without their date and time stamps.
template <typename Fn>
std::vector<std::string> logOf(Fn&& fn) {
  // Flushing first keeps output already buffered by stdio from landing in the capture.
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  // The original descriptor 1 is kept so it can be put back once fn returns.
  const int saved = ::dup(1);
  ::dup2(::fileno(capture), 1);
  fn();
  ::dup2(saved, 1);
  ::close(saved);
  std::rewind(capture);
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, capture)) > 0;) text.append(buf, n);
  std::fclose(capture);

  // A stamp such as "2025/05/14 09:02:09 " is exactly 20 characters, which is why each message
  // starts at offset 20.
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> messages;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    messages.push_back(line.substr(20));
  }
  return messages;
}

// Sets both access and modification times. AT_SYMLINK_NOFOLLOW gives a link its own time without
// touching its target, which the link entries below rely on.
void setModTime(const fs::path& p, std::int64_t unixSeconds, long nanos = 0) {
  const timespec times[2] = {{static_cast<time_t>(unixSeconds), nanos},
                             {static_cast<time_t>(unixSeconds), nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

void writeFile(const fs::path& p) { std::ofstream(p) << "x"; }

// Every path under root, relative to it, links not followed.
std::set<std::string> treeOf(const fs::path& root) {
  std::set<std::string> out;
  // The iterator does not follow directory links by default, so a link shows up as one entry and
  // its target's contents are not listed under it.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.insert(e.path().lexically_relative(root).string());
  }
  return out;
}

class ExpiryTreeTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of a fresh directory name in place. The swept directory res_ sits
  // inside it, leaving root_ for things outside the sweep such as link targets and the child's
  // log.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "expiry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    res_ = root_ / "res";
    fs::create_directory(res_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string res() const { return res_.string(); }
  // Builds paths as the sweep writes them in its log: the resource directory, a slash, then the
  // relative name.
  std::string in(const std::string& rel) const { return res() + "/" + rel; }

  fs::path root_;
  fs::path res_;
};

// In Shanghai, 09:02:09 UTC is 17:02:09 local, and 05:00 on the 15th local is 21:00 UTC on the
// 14th, so the wait is 11:57:51, or 43071 s. At 01:00 local the same day's 05:00 is still ahead,
// yet the next run is a day later, so the following local day is always chosen. Across summer-time
// changes the wait follows real seconds: on 9 March in New York, noon to 05:00 is 17 wall hours
// but only 16 elapsed.
TEST(NextRunTime, FiveInTheMorningOfTheFollowingLocalDay) {
  struct Case {
    const char* zone;
    std::int64_t now;
    const char* text;
    std::int64_t wait;
  };
  const Case cases[] = {
      // 17:02:09 local; the local date is a day ahead of UTC's at 01:00.
      {"Asia/Shanghai", utc(2025, 5, 14, 9, 2, 9), "2025-05-15 05:00:00 +0800 CST", 43071},
      {"Asia/Shanghai", utc(2025, 5, 13, 17, 0, 0), "2025-05-15 05:00:00 +0800 CST", 28 * 3600},
      {"Asia/Shanghai", utc(2025, 5, 13, 20, 59, 59), "2025-05-15 05:00:00 +0800 CST", kDay + 1},
      {"Asia/Shanghai", utc(2025, 5, 13, 21, 0, 0), "2025-05-15 05:00:00 +0800 CST", kDay},
      {"Asia/Shanghai", utc(2025, 5, 13, 22, 0, 0), "2025-05-15 05:00:00 +0800 CST", 23 * 3600},
      {"Asia/Shanghai", utc(2025, 12, 31, 15, 0, 0), "2026-01-01 05:00:00 +0800 CST", 6 * 3600},
      {"Asia/Kolkata", utc(2025, 5, 14, 0, 0, 0), "2025-05-15 05:00:00 +0530 IST",
       23 * 3600 + 1800},
      {"UTC", utc(2024, 2, 28, 6, 0, 0), "2024-02-29 05:00:00 +0000 UTC", 23 * 3600},
      // Summer time begins at 02:00 on 9 March: the night is an hour short.
      {"America/New_York", utc(2025, 3, 8, 17, 0, 0), "2025-03-09 05:00:00 -0400 EDT", 16 * 3600},
      {"America/New_York", utc(2025, 3, 9, 6, 0, 0), "2025-03-10 05:00:00 -0400 EDT", 27 * 3600},
      // Summer time ends at 02:00 on 2 November: the night is an hour long.
      {"America/New_York", utc(2025, 11, 1, 16, 0, 0), "2025-11-02 05:00:00 -0500 EST", 18 * 3600},
      {"America/New_York", utc(2025, 11, 2, 10, 0, 0), "2025-11-03 05:00:00 -0500 EST", kDay},
      {"Europe/Berlin", utc(2025, 3, 29, 11, 0, 0), "2025-03-30 05:00:00 +0200 CEST", 16 * 3600},
      {"Europe/Berlin", utc(2025, 10, 25, 10, 0, 0), "2025-10-26 05:00:00 +0100 CET", 18 * 3600},
      // 02:30 of the repeated hour, still summer time.
      {"Europe/Berlin", utc(2025, 10, 26, 0, 30, 0), "2025-10-27 05:00:00 +0100 CET",
       27 * 3600 + 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.now));
    ScopedTimeZone tz(c.zone);
    // The returned value is a Unix second, and its difference from now is the wait RunRound
    // sleeps.
    const std::int64_t next = server::NextRunTime(c.now);
    EXPECT_EQ(server::LocalTimeText(next), c.text);
    EXPECT_EQ(next - c.now, c.wait);
  }
}

// RunRound first logs its next run, sleeps until then, and only then sweeps with the clock's time
// after the sleep. Starting at 17:02:09.75, the first wait is 43071 s, so the fraction is ignored.
// When the first sweep runs, recent.txt is 3600 + 43071 s old and stays, but one day later it is
// removed.
TEST_F(ExpiryTreeTest, RunRoundsWaitForFiveAndSweepWithTheirOwnNow) {
  ScopedTimeZone tz("Asia/Shanghai");
  writeFile(res_ / "old.txt");
  setModTime(res_ / "old.txt", kNow - 2 * kDay);
  writeFile(res_ / "recent.txt");
  setModTime(res_ / "recent.txt", kNow - 3600);

  // 17:02:09.75 local; each wait moves the fake clock on by exactly its length.
  system_clock::time_point now = at(kNow, 750'000'000);
  std::vector<seconds> waits;
  // Sleeping moves now forward, so the second round reckons its next run from the moment the first
  // one woke.
  const ExpiryClock clock{[&now] { return now; },
                          [&](seconds d) {
                            waits.push_back(d);
                            now += d;
                          }};
  const ExpiryConfig cfg{res(), 1};
  const auto log = logOf([&] {
    server::RunRound(cfg, clock);
    server::RunRound(cfg, clock);
  });
  // The second wait is exactly one day because the first round woke at 05:00:00.75, and the
  // fraction again does not shorten it.
  EXPECT_EQ(waits, (std::vector<seconds>{seconds(43071), seconds(kDay)}));
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "[I] clear files that are older than 1 days next 2025-05-15 05:00:00 +0800 CST",
                "[I] clear files start",
                "[I] clearExpiredFile [" + in("old.txt") + "] <nil>",
                "[I] clear files that are older than 1 days next 2025-05-16 05:00:00 +0800 CST",
                "[I] clear files start",
                "[I] clearExpiredFile [" + in("recent.txt") + "] <nil>",
            }));
  EXPECT_TRUE(fs::is_empty(res_));
}

TEST_F(ExpiryTreeTest, SweepsTwoLevelsInNameOrder) {
  const std::int64_t limit = 90 * kDay;
  // One second past the 90-day limit; b-limit.txt sits exactly at the limit and must stay.
  const std::int64_t old = kNow - limit - 1;
  const std::int64_t fresh = kNow - 10;
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  writeFile(outside / "new-target.txt");
  writeFile(outside / "old-target.txt");
  setModTime(outside / "old-target.txt", old);

  // The entry's path is relative to res_; target is only used for links.
  struct Entry {
    const char* path;
    enum { File, Dir, Link } kind;
    std::int64_t mtime;
    const char* target;
  };
  // Link targets are relative to the temporary root.
  const Entry tree[] = {
      {"B-upper.txt", Entry::File, old, nullptr},
      {"a-old.txt", Entry::File, old, nullptr},
      {"b-limit.txt", Entry::File, kNow - limit, nullptr},
      {"c-new.txt", Entry::File, fresh, nullptr},
      {"alarm", Entry::Dir, old, nullptr},
      {"alarm/2025-01-01", Entry::Dir, old, nullptr},
      {"alarm/2025-01-01/x.jpg", Entry::File, fresh, nullptr},
      {"alarm/new.jpg", Entry::File, fresh, nullptr},
      {"alarm/old.jpg", Entry::File, old, nullptr},
      {"dev1", Entry::Dir, old, nullptr},
      {"dev1/20250101", Entry::Dir, old, nullptr},
      {"dev1/20250101/100000", Entry::Dir, fresh, nullptr},
      {"dev1/20250101/100000/pic.jpg", Entry::File, fresh, nullptr},
      {"dev1/20250514", Entry::Dir, fresh, nullptr},
      {"dev1/20250514/old.jpg", Entry::File, old, nullptr},
      {"dev1/dangling", Entry::Link, old, "outside/nowhere"},
      {"dev1/link-new", Entry::Link, fresh, "outside/old-target.txt"},
      {"dev1/link-old", Entry::Link, old, "outside/new-target.txt"},
      {"dev2", Entry::Dir, old, nullptr},
      {"toplink", Entry::Link, old, "res/dev1"},
      {"z-old.txt", Entry::File, old, nullptr},
  };
  // Creates entries in table order, so every parent exists before its children.
  for (const Entry& e : tree) {
    const fs::path p = res_ / e.path;
    if (e.kind == Entry::File) writeFile(p);
    if (e.kind == Entry::Dir) fs::create_directory(p);
    if (e.kind == Entry::Link) {
      // Targets are absolute paths under root_: a dangling one, a fresh target behind an old link,
      // and res/dev1 through the top-level link.
      fs::create_symlink(root_ / e.target, p);
    }
  }
  // Children first: creating an entry touches its parent directory's time.
  for (auto it = std::rbegin(tree); it != std::rend(tree); ++it)
    setModTime(res_ / it->path, it->mtime);

  // The sweep never sleeps here; fixedClock would fail the test if it did.
  const auto log = logOf([&] {
    server::clearExpiredFile({res(), 90}, res(), true, fixedClock(at(kNow)));
  });

  // The expected log lists only removals that succeeded, each ending in <nil>.
  std::vector<std::string> want;
  for (const char* p :
       {"B-upper.txt", "a-old.txt", "alarm/2025-01-01", "alarm/old.jpg", "dev1/20250101",
        "dev1/dangling", "dev1/link-old", "toplink", "z-old.txt"}) {
    want.push_back("[I] clearExpiredFile [" + in(p) + "] <nil>");
  }
  EXPECT_EQ(log, want);
  // The fresh directory dev1/20250514 keeps its old file because entries are not judged below the
  // second level, and old, empty dev2 stays as a top-level directory.
  EXPECT_EQ(treeOf(res_), (std::set<std::string>{
                              "b-limit.txt", "c-new.txt", "alarm", "alarm/new.jpg", "dev1",
                              "dev1/20250514", "dev1/20250514/old.jpg", "dev1/link-new", "dev2"}));
  // Both link targets survive: removing dev1/link-old did not reach new-target.txt.
  EXPECT_EQ(treeOf(outside), (std::set<std::string>{"new-target.txt", "old-target.txt"}));
}

// A thousand nested directories lie under one old event directory, while the child allows only 64
// open descriptors, so the removal must not hold one per level. Exit code 90 marks a failed
// setrlimit rather than a failed sweep.
TEST_F(ExpiryTreeTest, RemovesADeepTreeUnderALowDescriptorLimit) {
  // An id of many elements makes an event directory far deeper than the descriptors allowed.
  fs::path deep = res_ / "dev" / "2025-01-01";
  fs::create_directories(deep);
  for (int i = 0; i < 1000; ++i) fs::create_directory(deep /= "a");
  writeFile(deep / "f.jpg");
  // Only the event directory is made old, after all its children exist, so nothing else would
  // qualify.
  setModTime(res_ / "dev" / "2025-01-01", kNow - 100 * kDay);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit low{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(90);
    // _exit skips the child's gtest and fixture teardown, leaving the parent's TearDown to remove
    // the tree.
    server::clearExpiredFile(ExpiryConfig{res(), 90}, res(), true, fixedClock(at(kNow)));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(treeOf(res_), std::set<std::string>{"dev"});
}

// Age is counted in whole seconds of both times. A file exactly one day old stays even when now is
// 0.999999999 s later. A file 86400.1 s old by the real clock counts as 86401 and goes. A
// modification time in the future is never old.
TEST_F(ExpiryTreeTest, AgeCountsWholeSeconds) {
  struct Case {
    std::int64_t mtime;
    long mtimeNanos;
    std::int64_t nowNanos;
    bool removed;
  };
  // Each case rewrites the same file, so an earlier case's removal cannot leak into the next one.
  const Case cases[] = {
      {kNow - kDay, 0, 0, false},
      {kNow - kDay, 0, 999'999'999, false},  // older than a day by a fraction: still stays
      {kNow - kDay - 1, 0, 0, true},
      {kNow - kDay - 1, 900'000'000, 0, true},  // 86400.1 s, but 86401 in whole seconds
      {kNow + 100, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mtime - kNow) + " s " + std::to_string(c.mtimeNanos) + " ns");
    const fs::path file = res_ / "f";
    writeFile(file);
    setModTime(file, c.mtime, c.mtimeNanos);
    logOf([&] {
      server::clearExpiredFile({res(), 1}, res(), true, fixedClock(at(kNow, c.nowNanos)));
    });
    // logOf is used only to keep the sweep's messages out of the test output, while it still
    // checks their stamps.
    EXPECT_EQ(!fs::exists(file), c.removed);
  }
}

// saveDays 0 removes anything at least one whole second old, and 1 removes only the two-day-old
// dev/day. kMax / kDay is the largest count whose seconds fit in int64 and removes nothing without
// a warning. One more, or any negative count, gets a warning and skips the sweep.
TEST_F(ExpiryTreeTest, SaveDaysSetTheLimitOrWhenOutOfRangeRemoveNothing) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t saveDays;
    std::vector<std::string> removed;
    bool warned;
  };
  // now.txt is 0 s old and dev is a top-level directory, so neither is listed in any case.
  const Case cases[] = {
      {0, {"dev/day", "dev/x", "sec.txt"}, false},
      {1, {"dev/day"}, false},
      {kMax / kDay, {}, false},
      {kMax / kDay + 1, {}, true},
      {kMax, {}, true},
      {-1, {}, true},
      {kMin, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveDays);
    // Rebuilds the tree for every case, since earlier cases removed entries.
    fs::remove_all(res_);
    fs::create_directories(res_ / "dev" / "day");
    writeFile(res_ / "dev" / "x");
    writeFile(res_ / "now.txt");
    writeFile(res_ / "sec.txt");
    setModTime(res_ / "dev" / "day", kNow - 2 * kDay);
    setModTime(res_ / "dev" / "x", kNow - 1);
    // dev's time is set after its children's because writing them touched it.
    setModTime(res_ / "dev", kNow - 3 * kDay);
    setModTime(res_ / "now.txt", kNow);
    setModTime(res_ / "sec.txt", kNow - 1);

    // The 500 ns past kNow is dropped, so now.txt stays exactly 0 s old.
    const auto log = logOf([&] {
      server::clearExpiredFile({res(), c.saveDays}, res(), true, fixedClock(at(kNow, 500)));
    });

    std::vector<std::string> want;
    if (c.warned) {
      want.push_back("[W] clearExpiredFile skipped: save days " + std::to_string(c.saveDays) +
                     " out of range");
    }
    for (const std::string& p : c.removed) {
      want.push_back("[I] clearExpiredFile [" + in(p) + "] <nil>");
    }
    EXPECT_EQ(log, want);
    for (const std::string& p : c.removed) EXPECT_FALSE(fs::exists(res_ / p)) << p;
    EXPECT_TRUE(fs::exists(res_ / "now.txt"));
    EXPECT_TRUE(fs::is_directory(res_ / "dev"));
  }
}

// A resource directory that cannot be opened is logged as one warning with the system's error
// text, and nothing else happens; the plain file is left in place.
TEST_F(ExpiryTreeTest, UnreadableResourceDirectoryIsLogged) {
  writeFile(root_ / "plain");
  struct Case {
    fs::path dir;
    const char* reason;
  };
  // "Missing" and "plain" give the two errors, No such file or directory and Not a directory.
  const Case cases[] = {
      {root_ / "missing", "No such file or directory"},
      {root_ / "plain", "Not a directory"},
  };
  for (const Case& c : cases) {
    const std::string dir = c.dir.string();
    const auto log = logOf([&] {
      server::clearExpiredFile({dir, 0}, dir, true, fixedClock(at(kNow)));
    });
    EXPECT_EQ(log, (std::vector<std::string>{"[W] clearExpiredFile failed. [" + dir + "] open " +
                                             dir + ": " + c.reason}));
  }
  EXPECT_TRUE(fs::exists(root_ / "plain"));
}

// Permission failures need an unprivileged process: the sweep runs in a child that drops to
// nobody, with its output in a file the parent reads.
TEST_F(ExpiryTreeTest, FailuresAreLoggedAndTheSweepGoesOn) {
  // dev1 cannot be listed at all, so it is logged as a failed open. dev2 can be listed but not
  // written, so removing f fails with its error logged as an info line. dev3 is open to all, so g
  // goes, which shows one failure does not stop the sweep. root_ and res_ are opened to all so
  // nobody can reach them.
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
  const std::int64_t old = kNow - 2 * kDay;
  for (const char* dev : {"dev1", "dev2", "dev3"}) fs::create_directory(res_ / dev);
  writeFile(res_ / "dev2" / "f");
  writeFile(res_ / "dev3" / "g");
  // Children are set before their directories because touching a file inside changes the
  // directory's time.
  for (const char* p : {"dev2/f", "dev3/g", "dev1", "dev2", "dev3"}) setModTime(res_ / p, old);
  fs::permissions(root_, fs::perms::all);
  fs::permissions(res_, fs::perms::all);
  fs::permissions(res_ / "dev1", fs::perms::none);
  fs::permissions(res_ / "dev2", fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(res_ / "dev3", fs::perms::all);
  const fs::path out = root_ / "out.log";

  // Flushing before fork keeps buffered stdout from being written twice, once by each process.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(2);
    // Groups are changed first because once setuid drops root the process can no longer change
    // them; exit codes 2 and 3 tell setup failures apart from a failed sweep.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
      ::_exit(3);
    }
    server::clearExpiredFile({res(), 1}, res(), true, fixedClock(at(kNow)));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::ifstream in(out);
  std::vector<std::string> log;
  // Each line is cut past its 20-character stamp; unlike logOf, the stamp is not checked here.
  for (std::string line; std::getline(in, line);) log.push_back(line.substr(20));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "[W] clearExpiredFile failed. [" + this->in("dev1") + "] open " +
                         this->in("dev1") + ": Permission denied",
                     "[I] clearExpiredFile [" + this->in("dev2/f") + "] remove " +
                         this->in("dev2/f") + ": Permission denied",
                     "[I] clearExpiredFile [" + this->in("dev3/g") + "] <nil>",
                 }));
  EXPECT_TRUE(fs::exists(res_ / "dev2" / "f"));
  EXPECT_FALSE(fs::exists(res_ / "dev3" / "g"));
}

}  // namespace
