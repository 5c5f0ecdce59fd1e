#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct BasicCredentials {
  std::string user;
  std::string password;
};

// The credentials of an Authorization header value in the Basic scheme: the scheme name in
// any letter case, one space, then standard Base64 (padded) of "user:password", split at the
// first colon. Absent when any part is missing or malformed.
std::optional<BasicCredentials> ParseBasicAuth(std::string_view authorization);

}  // namespace platform
