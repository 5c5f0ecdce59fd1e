#include "server/router.hpp"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "platform/fs/path_clean.hpp"
#include "platform/http/query.hpp"
#include "platform/text/time_text.hpp"
#include "platform/text/ascii.hpp"

namespace server {
namespace {

namespace asio = boost::asio;
using platform::Request;
using platform::ResponseWriter;

constexpr std::size_t kMaxFormBody = 10 << 20;

std::string_view mediaTypeOf(std::string_view contentType) {
  std::string_view t = contentType.substr(0, contentType.find(';'));
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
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

asio::awaitable<void> answer(ResponseWriter& w, int status) {
  w.WriteHeader(status);
  co_return;
}

}  // namespace

std::string CanonicalPath(std::string_view path) {
  std::string clean = platform::CleanUrlPath(path);
  if (!path.empty() && path.back() == '/' && clean != "/") clean += '/';
  return clean;
}

platform::Handler Middleware(platform::Handler next) {
  return [next = std::move(next)](ResponseWriter& w, Request& req) -> asio::awaitable<void> {
    co_await readBodyForm(req);
    platform::ParseQuery(req.rawQuery, req.form);
    req.form.Set("_qzw_begin_time", std::to_string(platform::UnixNanos()));
    co_await next(w, req);
  };
}

platform::Handler BuildRouter(ApiHandlers api, platform::Handler staticArea) {
  struct Route {
    std::string_view path;
    platform::Handler handler;
  };
  auto routes = std::make_shared<std::vector<Route>>();
  const std::pair<std::string_view, platform::Handler*> table[] = {
      {"/api/upload-file", &api.uploadFileComm},
      {"/api/event/upload", &api.uploadMulFile},
      {"/api/event/find", &api.findFile},
      {"/api/serial/record", &api.recordSerial},
  };
  for (auto& [path, handler] : table) {
    if (*handler) routes->push_back({path, Middleware(std::move(*handler))});
  }
  return [routes, staticArea = std::move(staticArea)](ResponseWriter& w,
                                                      Request& req) -> asio::awaitable<void> {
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
      for (const Route& r : *routes) {
        if (r.path != path) continue;
        if (req.method == "GET" || req.method == "POST") {
          co_await r.handler(w, req);
          co_return;
        }
      }
    }
    if (path == "/favicon.ico") {
      co_await answer(w, 204);
      co_return;
    }
    if (req.method == "GET") {
      co_await staticArea(w, req);
      co_return;
    }
    // Every path matches the GET-only catch-all, so any other method ends as a method mismatch.
    co_await answer(w, 405);
  };
}

}  // namespace server
