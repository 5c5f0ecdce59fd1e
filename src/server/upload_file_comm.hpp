#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"
#include "server/settings.hpp"

namespace server {

// /api/upload-file: with the right "upload_token" header, stores every file part of the
// multipart body in resource dir / alarm under its reduced name and logs the fields. Replies
// "success" or "failed. <error>" as plain text.
boost::asio::awaitable<void> UploadFileComm(const Settings& settings, platform::ResponseWriter& w,
                                            platform::Request& req);

}  // namespace server
