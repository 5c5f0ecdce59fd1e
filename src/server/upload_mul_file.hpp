#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"
#include "server/settings.hpp"

namespace server {

// /api/event/upload?id=&alarmTime=|curUnixMs=: files one event under resource dir / id / date /
// time with "info.txt" (the decoded query) and every file part, each written to a temporary
// file of its own and renamed into place; fields are logged. Replies with a BaseResp.
boost::asio::awaitable<void> UploadMulFile(const Settings& settings, platform::ResponseWriter& w,
                                           platform::Request& req);

}  // namespace server
