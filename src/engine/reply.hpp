#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "engine/cost_time.hpp"
#include "platform/text/json_writer.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace engine {

namespace asio = boost::asio;

// A record that writes itself as JSON.
template <typename T>
concept JsonRecord = requires(const T& v, platform::JsonWriter& w) {
  v.ToJson(w);
};

// Sets Content-Type and Access-Control-Allow-Origin "*" (replacing earlier values) and writes
// body in one write with the status already set (200 when none). A failed write means the
// client has gone; it is ignored.
asio::awaitable<void> WriteReply(platform::ResponseWriter& w, std::string_view contentType,
                                 std::string_view body);

// A handler's last act: logs the request time, then sends value as application/json.
template <JsonRecord T>
asio::awaitable<void> SendJson(platform::ResponseWriter& w, const platform::Request& req,
                               const T& value) {
  CalCostTime(req);
  platform::JsonWriter json;
  value.ToJson(json);
  co_await WriteReply(w, "application/json", json.Text());
}

// A handler's last act: logs the request time, then sends text as text/plain, unchanged.
asio::awaitable<void> SendText(platform::ResponseWriter& w, const platform::Request& req,
                               std::string_view text);

}  // namespace engine
