// A request head as the server reads it: the end of the head found, the head parsed into a
// request, then the router's cleaning of its path. Invariants: the end is found the same way
// whatever the pieces the bytes arrive in; a taken head has a method, a version of 1.0 or 1.1
// and a path that decodes from its raw form; cleaning gives a rooted path that cleaning leaves
// unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/path_clean.hpp"
#include "platform/http/query.hpp"
#include "platform/http1/request_head.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  const std::size_t end = platform::FindHeadEnd(in, from);
  // The same search over growing prefixes, as a head arriving byte by byte is searched.
  std::size_t step = 0;
  std::size_t pieceEnd = std::string_view::npos;
  for (std::size_t have = 1; have <= in.size() && pieceEnd == std::string_view::npos; ++have) {
    pieceEnd = platform::FindHeadEnd(in.substr(0, have), step);
  }
  if (pieceEnd != end) __builtin_trap();
  if (end == std::string_view::npos) return 0;

  platform::Request req;
  const platform::HeadVerdict v = platform::ParseRequestHead(in.substr(0, end), req);
  if (v.status != 0) {
    if (v.status != 400 && v.status != 431 && v.status != 501 && v.status != 505) __builtin_trap();
    return 0;
  }
  if (req.method.empty() || req.versionMajor != 1 || req.versionMinor > 1) __builtin_trap();
  if (req.chunked != (v.framing == platform::BodyFraming::kChunked)) __builtin_trap();
  if (req.path == "*") return 0;
  std::string decoded;
  if (!platform::PathUnescape(req.rawPath, decoded) || decoded != req.path) __builtin_trap();
  const std::string clean = platform::CleanUrlPath(req.path);
  if (clean.empty() || clean.front() != '/') __builtin_trap();
  if (platform::CleanUrlPath(clean) != clean) __builtin_trap();
  if (clean.find("/../") != std::string::npos || clean.ends_with("/..")) __builtin_trap();
  return 0;
}
