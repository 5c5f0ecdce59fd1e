/*
 * Pins the order GetRemoteAddr uses to pick a client address: a non-empty X-Forwarded-For header
 * first, then a non-empty X-Real-IP, and otherwise the connection's remoteAddr. Header names match
 * without case, only the first occurrence of a name counts, and the chosen value is returned as it
 * stands, neither trimmed nor split.
 */
#include "engine/util/remote_addr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace engine::util {
namespace {

TEST(GetRemoteAddr, Table) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string want;
  } cases[] = {
      {"connection only", {}, "192.0.2.7:51234"},
      {"forwarded chain whole",
       {{"X-Forwarded-For", "203.0.113.5, 10.0.0.1"}},
       "203.0.113.5, 10.0.0.1"},
      {"forwarded wins over real ip",
       {{"X-Real-IP", "198.51.100.2"}, {"X-Forwarded-For", "203.0.113.5"}},
       "203.0.113.5"},
      {"empty forwarded falls through",
       {{"X-Forwarded-For", ""}, {"X-Real-IP", "198.51.100.2"}},
       "198.51.100.2"},
      {"both empty", {{"X-Forwarded-For", ""}, {"X-Real-IP", ""}}, "192.0.2.7:51234"},
      {"names without case", {{"x-forwarded-for", "a"}}, "a"},
      {"only the first occurrence",
       {{"X-Forwarded-For", "first"}, {"X-Forwarded-For", "second"}},
       "first"},
      {"not trimmed or checked", {{"X-Real-IP", " not an address "}}, " not an address "},
  };
  for (const auto& c : cases) {
    platform::Request req;
    req.remoteAddr = "192.0.2.7:51234";
    // Add keeps repeated names, so the first-occurrence case really sends two headers.
    for (const auto& [k, v] : c.headers) req.headers.Add(k, v);
    EXPECT_EQ(GetRemoteAddr(req), c.want) << c.name;
  }
}

TEST(GetRemoteAddr, IPv6ConnectionAddressAsRecorded) {
  platform::Request req;
  req.remoteAddr = "[2001:db8::1]:8080";
  EXPECT_EQ(GetRemoteAddr(req), "[2001:db8::1]:8080");
}

}  // namespace
}  // namespace engine::util
