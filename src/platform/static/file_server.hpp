#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace platform {

// Serves the tree under a root directory to GET requests: files (with conditional and range
// requests), index.html pages, directory listings, the redirects that keep relative links
// working, and plain-text error replies. Without a Content-Encoding on the reply, file bodies
// carry a Content-Length and go out through ResponseWriter::WriteFile.
class FileServer {
 public:
  // A relative root is taken from the working directory at each request.
  explicit FileServer(std::filesystem::path root);

  // Serves req.path (decoded); a missing leading "/" is put back first.
  asio::awaitable<void> Serve(ResponseWriter& w, const Request& req) const;

 private:
  std::filesystem::path root_;
};

}  // namespace platform
