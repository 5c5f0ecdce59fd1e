#pragma once

#include "platform/http/handler.hpp"

namespace server {

// The four API handlers behind the /api group; a missing one leaves its path to the routes
// after the group.
struct ApiHandlers {
  platform::Handler uploadFileComm;  // /api/upload-file
  platform::Handler uploadMulFile;   // /api/event/upload
  platform::Handler findFile;        // /api/event/find
  platform::Handler recordSerial;    // /api/serial/record
};

// Builds the request handler: canonical paths (301), the /api group behind Middleware,
// /favicon.ico (204), and the GET-only catch-all into the static area; 405 otherwise.
platform::Handler BuildRouter(ApiHandlers api, platform::Handler staticArea);

// Parses the form (query string, and a urlencoded POST/PUT/PATCH body up to 10 MiB) and stamps
// the begin time under "_qzw_begin_time" before calling next.
platform::Handler Middleware(platform::Handler next);

// The canonical form of a decoded request path: cleaned, a trailing "/" kept.
std::string CanonicalPath(std::string_view path);

}  // namespace server
