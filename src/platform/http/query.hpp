#pragma once

#include <string>
#include <string_view>

#include "platform/http/form_values.hpp"
#include "platform/text/error.hpp"

namespace platform {

// Percent-decoding. The query form turns "+" into a space, the path form keeps it. A "%" that
// is not followed by two hexadecimal digits fails the whole text (false, out unspecified).
bool QueryUnescape(std::string_view s, std::string& out);
bool PathUnescape(std::string_view s, std::string& out);

// Parses "a=1&b=2" into out, keys and values query-decoded, values of one key in order.
// A pair with a bad escape or a ";" is skipped; the first such error is returned and every
// pair that parsed is kept.
Error ParseQuery(std::string_view query, Values& out);

// Escapes a URL path: A-Z a-z 0-9 - _ . ~ and $ & + , / : ; = @ stay, every other byte
// becomes %XX (upper-case hex).
std::string EscapeUrlPath(std::string_view p);

}  // namespace platform
