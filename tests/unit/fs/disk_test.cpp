/*
 * Exercises the disk layer: NativePath conversion, the error texts of the file operations,
 * no-follow opens, RemoveTree and MakeDurableDirs. Each DiskTest case works inside its own
 * TempDir. Every error text is the operation name, the path or paths, and the system's message. A
 * path with an embedded NUL is refused with "Invalid argument", and nothing is created under the
 * name cut at the NUL. Runs that need a lowered descriptor limit go through inChild, so the limit
 * applies only to a forked child.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/durable_dirs.hpp"
#include "platform/fs/native_path.hpp"
#include "platform/fs/operations.hpp"
#include "support/live_server.hpp"

namespace platform::disk {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Runs body in a child process and returns its exit status (what body returned).
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit skips gtest teardown and the parent's atexit handlers in the child; the exit status is
  // body's result.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives 100 plus the signal number, so a crash never reads as success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(NativePath, KeepsTheBytesAndRefusesANulAnywhere) {
  struct Case {
    std::string text;
    std::errc refused;  // errc{} when the path is taken as it stands
  } const cases[] = {
      {"media/cam/2024-03-05", {}},
      {"/srv/media/cam", {}},
      {"media//cam/", {}},
      {"caf\xC3\xA9/\xE6\x91\x84\xE5\x83\x8F.jpg", {}},
      {"", {}},
      {"..\0"s, std::errc::invalid_argument},
      {"media/a\0b"s, std::errc::invalid_argument},
      {"\0"s, std::errc::invalid_argument},
      {"media/cam\0"s, std::errc::invalid_argument},
  // Windows names files in UTF-16: bytes that are no UTF-8 name nothing there.
#ifdef _WIN32
      {"media/\xFF.jpg", std::errc::illegal_byte_sequence},
#else
      {"media/\xFF.jpg", {}},
#endif
  };
  for (const Case& c : cases) {
    // The text is printed escaped in failure messages, so embedded NULs and odd bytes stay
    // visible.
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::error_code ec;
    const fs::path p = NativePath(c.text, ec);
    // Accepted paths must survive the trip through Utf8Path byte for byte; refused ones must come
    // back empty with the expected error.
    if (c.refused == std::errc{}) {
      EXPECT_FALSE(ec);
      EXPECT_EQ(Utf8Path(p), c.text);
    } else {
      EXPECT_EQ(ec, c.refused);
      EXPECT_TRUE(p.empty());
    }
  }
}

struct DiskTest : testing::Test {
  // rel is a whole std::string, so a NUL inside it stays in the path handed to the operation.
  std::string at(const std::string& rel) const { return (dir.Path() / rel).string(); }
  testsupport::TempDir dir;
};

TEST_F(DiskTest, ErrorsNameTheOperationThePathAndTheSystemsMessage) {
  testsupport::WriteFile(dir.Path() / "file", "x");
  // One File and one names list are shared by all cases; each case's Error is computed, in order,
  // as the table is built.
  File f;
  std::vector<std::string> names;
  EntryInfo info;
  struct Case {
    Error err;
    std::string text;
  } const cases[] = {
      {MakeDirs(at("file/sub")), "mkdir " + at("file/sub") + ": Not a directory"},
      {OpenFile(at("none/x"), File::kRead, 0, f),
       "open " + at("none/x") + ": No such file or directory"},
      {Rename(at("none"), at("other")),
       "rename " + at("none") + " " + at("other") + ": No such file or directory"},
      {SyncDir(at("none")), "sync " + at("none") + ": No such file or directory"},
      {ListNames(at("file"), names), "open " + at("file") + ": Not a directory"},
      {StatEntry(at("none"), info), "lstat " + at("none") + ": No such file or directory"},
      {ListNames(at("..\0"s), names), "open " + at("..\0"s) + ": Invalid argument"},
      {MakeDirs(at("a\0b"s)), "mkdir " + at("a\0b"s) + ": Invalid argument"},
      {OpenFile(at("x\0y"s), File::kWrite | File::kCreate, 0666, f),
       "open " + at("x\0y"s) + ": Invalid argument"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.err);
    EXPECT_EQ(c.err.Text(), c.text);
  }
  // Nothing was made by the refused names.
  EXPECT_FALSE(fs::exists(dir.Path() / "a"));
  EXPECT_FALSE(fs::exists(dir.Path() / "x"));
}

TEST_F(DiskTest, ANoFollowOpenRefusesALinkAndLeavesItsTargetAlone) {
  testsupport::WriteFile(dir.Path() / "outside", "kept");
  fs::create_symlink(dir.Path() / "outside", dir.Path() / "link");
  File f;
  // The last element is a symlink, so the no-follow open fails before the truncate flag can reach
  // the link's target.
  const Error err = OpenFile(
      at("link"), File::kWrite | File::kCreate | File::kTruncate | File::kNoFollow, 0666, f);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "open " + at("link") + ": Too many levels of symbolic links");
  EXPECT_EQ(testsupport::ReadFile(dir.Path() / "outside"), "kept");
  // A plain name opens as before.
  EXPECT_FALSE(OpenFile(at("plain"), File::kWrite | File::kCreate | File::kNoFollow, 0666, f));
}

TEST_F(DiskTest, RemoveTreeTakesLinksAsThemselves) {
  fs::create_directories(dir.Path() / "keep");
  testsupport::WriteFile(dir.Path() / "keep" / "file", "kept");
  fs::create_directories(dir.Path() / "tree" / "a" / "b");
  testsupport::WriteFile(dir.Path() / "tree" / "a" / "b" / "f", "x");
  fs::create_directory_symlink(dir.Path() / "keep", dir.Path() / "tree" / "a" / "dirlink");
  fs::create_symlink(dir.Path() / "keep" / "file", dir.Path() / "tree" / "filelink");
  // Links inside the tree are removed as links; the directory and file they point to under keep
  // remain.
  EXPECT_FALSE(RemoveTree(at("tree")));
  EXPECT_FALSE(fs::exists(dir.Path() / "tree"));
  EXPECT_EQ(testsupport::ReadFile(dir.Path() / "keep" / "file"), "kept");
  EXPECT_FALSE(RemoveTree(at("tree")));  // gone already
  // A plain file is removed as well, so RemoveTree also accepts a path that is not a directory.
  EXPECT_FALSE(RemoveTree(at("keep/file")));
  EXPECT_FALSE(fs::exists(dir.Path() / "keep" / "file"));
}

TEST_F(DiskTest, RemoveTreeGoesDeeperThanTheDescriptorLimit) {
  // 1000 levels under a limit of 64 descriptors: one open directory per level would run out.
  fs::path deep = dir.Path() / "tree";
  fs::create_directory(deep);
  // "/=" appends in place, so each pass nests one level deeper.
  for (int i = 0; i < 1000; ++i) fs::create_directory(deep /= "d");
  testsupport::WriteFile(deep / "f", "x");
  const int status = inChild([&] {
    const rlimit low{64, 64};
    // 90 marks a failed setup, which keeps it apart from 1, a RemoveTree error.
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 90;
    const Error err = RemoveTree(at("tree"));
    // The error text goes to the child's stderr, the only place it can be seen once the child
    // exits.
    if (err) std::fprintf(stderr, "%s\n", err.Text().c_str());
    return err ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(dir.Path() / "tree"));
}

TEST_F(DiskTest, MakeDurableDirsCreatesTheChainAndTakesExistingOnes) {
  // The first argument is the base and the second the directory to create under it; calling again,
  // or with a target equal to the base, still succeeds.
  EXPECT_FALSE(MakeDurableDirs(at("media"), at("media/cam/d/t")));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "media" / "cam" / "d" / "t"));
  EXPECT_FALSE(MakeDurableDirs(at("media"), at("media/cam/d/t")));
  EXPECT_FALSE(MakeDurableDirs(at("media"), at("media")));
  // A NUL in the last element fails, and the error names mkdir as the operation.
  const Error err = MakeDurableDirs(at("media"), at("media/cam/d/t/x\0"s));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Text().starts_with("mkdir ")) << err.Text();
}

}  // namespace
}  // namespace platform::disk
