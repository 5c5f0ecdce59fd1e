#pragma once

#include <string_view>

#include "platform/http/request.hpp"

namespace platform {

// Fills rawPath, path (percent-decoded), rawQuery and, for an absolute URL, host from a
// request target: "/path?query", "scheme://authority/path?query" or "*". False for a target
// that is no URL or whose path holds a malformed escape.
bool ParseRequestTarget(std::string_view target, Request& req);

}  // namespace platform
