#include "server/router.hpp"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/path_clean.hpp"
#include "platform/http/query.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/time_text.hpp"

namespace server {
namespace {

namespace asio = boost::asio;
using platform::Request;
using platform::ResponseWriter;

constexpr std::size_t kMaxFormBody = 10 << 20;

std::string_view mediaTypeOf(std::string_view contentType) {
  return platform::TrimBlanks(contentType.substr(0, contentType.find(';')));
}

// A urlencoded body is read here, at most 10 MiB of it, and dropped: no handler asks for its
// values, and keeping them would let one request hold many times its own size in memory. A
// longer body is left to the connection, which closes after the reply.
asio::awaitable<void> readBodyForm(Request& req) {
  if (req.method != "POST" && req.method != "PUT" && req.method != "PATCH") co_return;
  if (!platform::EqualFold(mediaTypeOf(req.headers.Get("Content-Type")),
                           "application/x-www-form-urlencoded")) {
    co_return;
  }
  co_await platform::DrainBody(*req.body, kMaxFormBody);
}

// The API group: the form, the begin time, then the endpoint's handler.
asio::awaitable<void> serveApi(std::shared_ptr<const platform::Handler> next, ResponseWriter& w,
                               Request& req) {
  co_await readBodyForm(req);
  platform::ParseQuery(req.rawQuery, req.form);
  req.form.Set("_qzw_begin_time", std::to_string(platform::UnixNanos()));
  co_await (*next)(w, req);
}

struct Route {
  std::string_view path;
  platform::Handler handler;
};

struct RouteTable {
  std::vector<Route> routes;
  platform::Handler staticArea;
};

asio::awaitable<void> route(std::shared_ptr<const RouteTable> table, ResponseWriter& w,
                            Request& req) {
  const std::string canonical = CanonicalPath(req.path);
  if (canonical != req.path) {
    std::string location = platform::EscapeUrlPath(canonical);
    if (!req.rawQuery.empty()) location += "?" + req.rawQuery;
    w.Header().Set("Location", location);
    w.WriteHeader(301);
    co_return;
  }
  const std::string_view path = req.path;
  if (path.starts_with("/api")) {
    for (const Route& r : table->routes) {
      if (r.path != path) continue;
      if (req.method == "GET" || req.method == "POST") {
        co_await r.handler(w, req);
        co_return;
      }
    }
  }
  if (path == "/favicon.ico") {
    w.WriteHeader(204);
    co_return;
  }
  if (req.method == "GET") {
    co_await table->staticArea(w, req);
    co_return;
  }
  // Every path matches the GET-only catch-all, so any other method ends as a method mismatch.
  w.WriteHeader(405);
}

}  // namespace

std::string CanonicalPath(std::string_view path) {
  std::string clean = platform::CleanUrlPath(path);
  if (!path.empty() && path.back() == '/' && clean != "/") clean += '/';
  return clean;
}

platform::Handler Middleware(platform::Handler next) {
  auto shared = std::make_shared<const platform::Handler>(std::move(next));
  return [shared](ResponseWriter& w, Request& req) { return serveApi(shared, w, req); };
}

platform::Handler BuildRouter(ApiHandlers api, platform::Handler staticArea) {
  auto table = std::make_shared<RouteTable>();
  const std::pair<std::string_view, platform::Handler*> entries[] = {
      {"/api/upload-file", &api.uploadFileComm},
      {"/api/event/upload", &api.uploadMulFile},
      {"/api/event/find", &api.findFile},
      {"/api/serial/record", &api.recordSerial},
  };
  for (auto& [path, handler] : entries) {
    if (*handler) table->routes.push_back({path, Middleware(std::move(*handler))});
  }
  table->staticArea = std::move(staticArea);
  return [table = std::shared_ptr<const RouteTable>(std::move(table))](
             ResponseWriter& w, Request& req) { return route(table, w, req); };
}

}  // namespace server
