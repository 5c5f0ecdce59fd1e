#include "platform/http/basic_auth.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

TEST(ParseBasicAuth, Table) {
  const struct {
    std::string header;
    bool ok;
    std::string user;
    std::string password;
  } cases[] = {
      {"Basic dXNlcjpwYXNz", true, "user", "pass"},  // user:pass
      {"basic dXNlcjpwYXNz", true, "user", "pass"},  // scheme in any case
      {"BASIC dXNlcjpwYXNz", true, "user", "pass"},
      {"Basic dXNlcjpwOmFzczo=", true, "user", "p:ass:"},  // split at the first colon
      {"Basic OnB3", true, "", "pw"},                      // :pw
      {"Basic dTo=", true, "u", ""},                       // u:
      {"Basic Og==", true, "", ""},                        // :
      {"Basic w6k6w6k=", true, "\xc3\xa9", "\xc3\xa9"},    // bytes pass through
      {"", false, "", ""},
      {"Basic", false, "", ""},
      {"Basic ", false, "", ""},  // decodes to no colon
      {"Bearer dXNlcjpwYXNz", false, "", ""},
      {"Basic  dXNlcjpwYXNz", false, "", ""},  // two spaces
      {"Basic\tdXNlcjpwYXNz", false, "", ""},
      {"Basic dXNlcnBhc3M=", false, "", ""},  // userpass: no colon
      {"Basic dXNlcjpwYXNz ", false, "", ""},
      {"Basic dXNlcjpwYXN", false, "", ""},  // length not a multiple of 4
      {"Basic dXNlcjpwYX=z", false, "", ""},
      {"Basic dXNl=jpwYXNz", false, "", ""},
      {"Basic dXNlcjpw====", false, "", ""},
      {"Basic dXNlcjpwYX-z", false, "", ""},  // URL-safe alphabet
      {"Basic dXNlcjpwYX_z", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto got = ParseBasicAuth(c.header);
    ASSERT_EQ(got.has_value(), c.ok) << c.header;
    if (!got) continue;
    EXPECT_EQ(got->user, c.user) << c.header;
    EXPECT_EQ(got->password, c.password) << c.header;
  }
}

}  // namespace
}  // namespace platform
