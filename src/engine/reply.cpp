/*
 * Sends handler replies: WriteReply sets the content type and an open cross-origin header, then
 * writes the body, and SendText first logs the request's time through CalCostTime, then sends
 * plain text.
 */
#include "engine/reply.hpp"

namespace engine {

asio::awaitable<void> WriteReply(platform::ResponseWriter& w, std::string_view contentType,
                                 std::string_view body) {
  w.Header().Set("Content-Type", contentType);
  w.Header().Set("Access-Control-Allow-Origin", "*");
  co_await w.Write(body);
}

asio::awaitable<void> SendText(platform::ResponseWriter& w, const platform::Request& req,
                               std::string_view text) {
  CalCostTime(req);
  co_await WriteReply(w, "text/plain", text);
}

}  // namespace engine
