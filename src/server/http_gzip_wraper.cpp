#include "server/http_gzip_wraper.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "engine/util/remote_addr.hpp"
#include "platform/http/basic_auth.hpp"
#include "platform/http/error_reply.hpp"
#include "platform/static/file_server.hpp"
#include "platform/static/gzip_writer.hpp"
#include "platform/text/ascii.hpp"
#include "qzlog/log.hpp"

namespace server {
namespace {

// Coroutines take their state by value so that nothing they use dies with a caller's lambda.
boost::asio::awaitable<void> serveFromRoot(std::shared_ptr<const platform::FileServer> files,
                                           platform::ResponseWriter& w, platform::Request& req) {
  // Mounted on the prefix "/", which the file server puts back.
  if (req.path.starts_with('/')) req.path.erase(0, 1);
  if (req.rawPath.starts_with('/')) req.rawPath.erase(0, 1);
  co_await files->Serve(w, req);
}

boost::asio::awaitable<void> serveWrapped(std::shared_ptr<const HttpGzipWraper> wrapper,
                                          platform::ResponseWriter& w, platform::Request& req) {
  co_await wrapper->ServeHTTP(w, req);
}

}  // namespace

boost::asio::awaitable<bool> HttpGzipWraper::Middleware(platform::ResponseWriter& w,
                                                        platform::Request& req) const {
  qzlog::Warn("%s %s %s %s", req.method, engine::util::GetRemoteAddr(req), req.host, req.target);
  if (UserName.empty()) co_return true;
  if (const auto cred = platform::ParseBasicAuth(req.headers.Get("Authorization"))) {
    // Both comparisons always run, so the time taken does not tell which one failed.
    const bool userOk = platform::ConstantTimeEqual(cred->user, UserName);
    const bool passwordOk = platform::ConstantTimeEqual(cred->password, Password);
    if (userOk && passwordOk) co_return true;
  }
  w.Header().Set("WWW-Authenticate", "Basic realm=\"Restricted\"");
  co_await platform::WriteError(w, "Unauthorized", 401);
  co_return false;
}

boost::asio::awaitable<void> HttpGzipWraper::ServeHTTP(platform::ResponseWriter& w,
                                                       platform::Request& req) const {
  const bool proceed = co_await Middleware(w, req);
  if (!proceed) co_return;
  // The first value decides, by substring: no list or quality parsing.
  if (req.headers.Get("Accept-Encoding").find("gzip") == std::string_view::npos) {
    co_await h(w, req);
    co_return;
  }
  w.Header().Set("Content-Encoding", "gzip");
  platform::GzipWriter gz(w);
  std::exception_ptr fault;
  try {
    co_await h(gz, req);
  } catch (...) {
    fault = std::current_exception();
  }
  co_await gz.Close();  // a failure to finish the stream is the client's loss only
  if (fault) std::rethrow_exception(fault);
}

platform::Handler MakeStaticHandler(std::string resDir) {
  auto files = std::make_shared<const platform::FileServer>(std::filesystem::path(resDir));
  auto wrapper = std::make_shared<const HttpGzipWraper>(
      HttpGzipWraper{[files](platform::ResponseWriter& w, platform::Request& req) {
                       return serveFromRoot(files, w, req);
                     },
                     "", ""});
  return [wrapper](platform::ResponseWriter& w, platform::Request& req) {
    return serveWrapped(wrapper, w, req);
  };
}

}  // namespace server
