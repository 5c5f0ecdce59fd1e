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

// Equality of two texts in a time that depends on their lengths only, not on where they
// differ, so a guesser learns nothing from how long a refusal takes.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace platform
