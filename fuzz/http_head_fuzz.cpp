// A request head as the server reads it: the HTTP parser, then the request target split into
// path and query, then the router's cleaning. Invariants: a parsed target's path decodes from
// its raw form, and cleaning gives a rooted path that cleaning leaves unchanged.
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/path_clean.hpp"
#include "platform/query.hpp"
#include "platform/request_target.hpp"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::request_parser<http::empty_body> parser;
  parser.header_limit(1 << 20);
  parser.eager(false);
  boost::system::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;
  platform::Request req;
  const std::string target(parser.get().target());
  if (!platform::ParseRequestTarget(target, req)) return 0;
  std::string decoded;
  if (!platform::PathUnescape(req.rawPath, decoded) || decoded != req.path) __builtin_trap();
  const std::string clean = platform::CleanUrlPath(req.path);
  if (clean.empty() || clean.front() != '/') __builtin_trap();
  if (platform::CleanUrlPath(clean) != clean) __builtin_trap();
  if (clean.find("/../") != std::string::npos || clean.ends_with("/..")) __builtin_trap();
  return 0;
}
