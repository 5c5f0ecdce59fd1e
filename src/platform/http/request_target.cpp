/*
 * Splits a request target into raw path, decoded path, raw query and, for absolute URLs, the host,
 * assigning each into the request as it goes.
 */
#include "platform/http/request_target.hpp"

#include "platform/http/query.hpp"

namespace platform {

bool ParseRequestTarget(std::string_view target, Request& req) {
  std::string_view rest = target;
  if (rest == "*") {
    req.rawPath.assign(rest);
    req.path.assign(rest);
    return true;
  }
  if (rest.empty()) return false;
  if (rest.front() != '/') {
    const auto scheme = rest.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return false;
    rest.remove_prefix(scheme + 3);
    const auto slash = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, slash);
    if (!authority.empty()) req.host.assign(authority);
    // With no "/" or "?" after the authority, the path is empty.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  const auto q = rest.find('?');
  const std::string_view rawPath = rest.substr(0, q);
  if (q != std::string_view::npos) req.rawQuery.assign(rest.substr(q + 1));
  req.rawPath.assign(rawPath);
  return PathUnescape(rawPath, req.path);
}

}  // namespace platform
