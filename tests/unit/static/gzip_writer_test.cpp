/*
 * Tests GzipWriter, which wraps a response writer and gzips the body written through it. Each test
 * builds a FakeResponseWriter, or the ChunkRecorder subclass, and drives the writer's coroutines
 * to completion with RunAwaitable. It then inspects what reached the fake: the inflated body from
 * testsupport::Gunzip, the status, the headers, the count and size of writes, and the error codes.
 * The tests use the order Write then Close, and also cover a repeated Close, a Write after Close,
 * bodiless statuses and a wrapped writer that fails.
 */
#include "platform/static/gzip_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/fs/file.hpp"
#include "support/fake_response_writer.hpp"
#include "support/run_awaitable.hpp"
#include "support/test_data.hpp"

namespace platform {
namespace {

using testsupport::FakeResponseWriter;
using testsupport::RunAwaitable;

// Records the largest single write it is given.
class ChunkRecorder : public FakeResponseWriter {
 public:
  // Keeps the size of the biggest buffer GzipWriter hands down, then forwards that buffer
  // unchanged, so the fake still collects the body and returns its own error code.
  asio::awaitable<std::error_code> Write(std::string_view data) override {
    if (data.size() > largest) largest = data.size();
    co_return co_await FakeResponseWriter::Write(data);
  }
  std::size_t largest = 0;
};

// Writes each piece in order and expects every write to succeed. The pieces are held by value in
// the coroutine frame, so callers may pass a temporary list.
asio::awaitable<void> writeAll(GzipWriter& gz, std::vector<std::string> pieces) {
  for (const std::string& p : pieces) {
    const std::error_code ec = co_await gz.Write(p);
    EXPECT_FALSE(ec);
  }
}

TEST(GzipWriter, CompressedBodyInflatesToWhatWasWritten) {
  const struct {
    std::string name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"nothing", {}},
      {"empty writes", {"", ""}},
      {"one line", {"hello, world\n"}},
      {"many pieces", {"a", "bc", std::string(1000, 'x'), "", "tail"}},
  };
  for (const auto& c : cases) {
    FakeResponseWriter out;
    {
      GzipWriter gz(out);
      RunAwaitable(writeAll(gz, c.pieces));
      EXPECT_FALSE(RunAwaitable(gz.Close())) << c.name;
    }
    std::string joined;
    for (const auto& p : c.pieces) joined += p;
    // Even the cases with no bytes must produce a complete gzip stream, not an empty body.
    ASSERT_GE(out.Body().size(), 18u) << c.name;  // gzip header and trailer at least
    // Checks the leading bytes of the gzip header directly, rather than relying only on a
    // successful inflate.
    EXPECT_EQ(out.Body().substr(0, 3), "\x1f\x8b\x08") << c.name;
    EXPECT_EQ(testsupport::Gunzip(out.Body()), joined) << c.name;
  }
}

TEST(GzipWriter, LargeBodyStreamsThroughAFixedBuffer) {
  // The fixed seed makes the input the same on every run. Bytes drawn from 0..199 compress poorly,
  // so the output stays close to the 4 MiB input.
  std::mt19937 rng(7);
  std::string chunk(64 * 1024, '\0');
  std::string all;
  ChunkRecorder out;
  GzipWriter gz(out);
  for (int i = 0; i < 64; ++i) {  // 4 MiB of barely compressible bytes
    for (char& c : chunk) c = static_cast<char>(rng() % 200);
    all += chunk;
    RunAwaitable(writeAll(gz, {chunk}));
  }
  const std::size_t beforeClose = out.Body().size();
  // More than 2 MiB must reach the fake before Close. This shows that output is passed on during
  // writing and not buffered until the end.
  EXPECT_GT(beforeClose, 2u * 1024 * 1024) << "output held back until the end";
  EXPECT_FALSE(RunAwaitable(gz.Close()));
  // No single downstream write may exceed 64 KiB, so output moves in bounded pieces.
  EXPECT_LE(out.largest, 64u * 1024);
  EXPECT_EQ(testsupport::Gunzip(out.Body()), all);
}

TEST(GzipWriter, HeadersAndStatusPassThrough) {
  FakeResponseWriter out;
  GzipWriter gz(out);
  gz.Header().Set("Content-Type", "text/plain");
  gz.WriteHeader(404);
  RunAwaitable(writeAll(gz, {"missing"}));
  RunAwaitable(gz.Close());
  EXPECT_EQ(out.Status(), 404);
  EXPECT_EQ(out.SentHeaders().Get("Content-Type"), "text/plain");
  // Header() returns the wrapped writer's own header map, which is why the field set at the start
  // is among the sent headers.
  EXPECT_EQ(&gz.Header(), &out.Header());
  EXPECT_EQ(testsupport::Gunzip(out.Body()), "missing");
}

TEST(GzipWriter, BodilessStatusGetsNoBytes) {
  // For 304 and 204, Close must succeed without any Write reaching the fake, so no gzip header or
  // trailer is emitted.
  for (int status : {304, 204}) {
    FakeResponseWriter out;
    GzipWriter gz(out);
    gz.WriteHeader(status);
    EXPECT_FALSE(RunAwaitable(gz.Close()));
    EXPECT_EQ(out.Status(), status);
    EXPECT_EQ(out.WriteCalls(), 0) << status;
  }
}

TEST(GzipWriter, CloseTwiceAndWriteAfterClose) {
  FakeResponseWriter out;
  GzipWriter gz(out);
  RunAwaitable(writeAll(gz, {"abc"}));
  EXPECT_FALSE(RunAwaitable(gz.Close()));
  const std::string body = out.Body();
  // A second Close reports success and changes nothing. A Write after Close returns an error and
  // adds no bytes.
  EXPECT_FALSE(RunAwaitable(gz.Close()));
  EXPECT_TRUE(RunAwaitable(gz.Write("more")));
  EXPECT_EQ(out.Body(), body);
  EXPECT_EQ(testsupport::Gunzip(body), "abc");
}

TEST(GzipWriter, ReportsTheRealWritersFailure) {
  FakeResponseWriter out;
  out.FailWrites(std::make_error_code(std::errc::broken_pipe));
  GzipWriter gz(out);
  std::error_code ec;
  // The first writes may only fill GzipWriter's buffer and report no error, so the loop keeps
  // writing varied 64 KiB blocks, up to 100 times, until the failure shows.
  for (int i = 0; i < 100 && !ec; ++i) {
    std::string noise(64 * 1024, '\0');
    for (std::size_t k = 0; k < noise.size(); ++k)
      noise[k] = static_cast<char>((k * 7919 + i) % 251);
    ec = RunAwaitable(gz.Write(noise));
  }
  EXPECT_EQ(ec, std::errc::broken_pipe);
  // Close after the failed write reports the same broken_pipe error.
  EXPECT_EQ(RunAwaitable(gz.Close()), std::errc::broken_pipe);
}

TEST(GzipWriter, FileBodyIsCompressedToo) {
  const auto path = std::filesystem::path(::testing::TempDir()) / "gzip_writer_test_file.txt";
  std::ofstream(path, std::ios::binary) << "0123456789abcdef";
  std::error_code ec;
  File f = File::Open(path, File::kRead, 0, ec);
  ASSERT_FALSE(ec);
  FakeResponseWriter out;
  GzipWriter gz(out);
  // Offset 3 and length 5 select "34567" from the file, and those bytes are compressed like any
  // other body.
  EXPECT_FALSE(RunAwaitable(gz.WriteFile(f, 3, 5)));
  RunAwaitable(gz.Close());
  EXPECT_EQ(testsupport::Gunzip(out.Body()), "34567");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace platform
