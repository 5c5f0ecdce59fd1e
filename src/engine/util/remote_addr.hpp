#pragma once

#include <string>

#include "platform/http/request.hpp"

namespace engine::util {

// The client address as the request states it: X-Forwarded-For, else X-Real-IP (first value,
// whole, unchecked), else the connection's host:port. Only ever logged.
std::string GetRemoteAddr(const platform::Request& req);

}  // namespace engine::util
