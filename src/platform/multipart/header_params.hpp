#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/text/error.hpp"

namespace platform {

// A header value of the form `type[/subtype] *(; name=value)`, as in Content-Type and
// Content-Disposition.
struct MediaType {
  std::string type;  // lower case: "multipart/form-data", or a disposition type like "form-data"
  std::map<std::string, std::string, std::less<>> params;  // names in lower case

  // The parameter's value, or empty text when it is absent.
  std::string_view Param(std::string_view name) const;
};

// Parses a Content-Type or Content-Disposition value. Parameter values are tokens or quoted
// strings; RFC 2231 extended values (name*=utf-8''%e2%82%ac) and continuations (name*0=, name*1*=)
// in UTF-8 or US-ASCII are decoded and take the place of a plain value of the same name. An
// extended value in another charset, or with a broken percent escape, is ignored.
Error ParseMediaType(std::string_view value, MediaType& out);

}  // namespace platform
