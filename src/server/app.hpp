#pragma once

#include "platform/http/handler.hpp"
#include "server/settings.hpp"

namespace server {

// The whole request handler of the server for these settings: the router over the API
// handlers and the static area.
platform::Handler BuildHandler(const Settings& settings);

// Start-up after the command line: local address, expiry scheduler, router, the two start-up
// lines, then serving. Returns only when serving failed, after the failure line and the wait.
int Serve(const Settings& settings);

}  // namespace server
