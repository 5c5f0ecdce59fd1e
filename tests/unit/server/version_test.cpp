/*
 * Checks that VersionLine gives platform, architecture and compiler with its version, then the
 * build stamp, a revision or unknown, and a fixed release number, with kBuildStamp and
 * kBuildRevision embedded in that order.
 */
#include "server/version.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "server/build_info.hpp"

namespace {

TEST(VersionLine, Shape) {
  const std::string line = server::VersionLine();
  const std::regex shape(R"(^(windows|linux|darwin)\.(amd64|arm64|386)\.(gcc|clang)\d+\.\d+\.\d+ )"
                         R"(\d{4}\.\d{2}\.\d{2}\.\d{6} ([0-9a-f]{7}|unknown) 1\.0\.3$)");
  EXPECT_TRUE(std::regex_match(line, shape)) << line;
  EXPECT_NE(line.find(std::string(" ") + server::kBuildStamp + " " + server::kBuildRevision + " "),
            std::string::npos)
      << line;
}

}  // namespace
