#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "platform/text/json_writer.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"
#include "server/settings.hpp"

namespace server {

struct FileInfo {
  std::string Name;
};

// The entries of one directory of the storage tree, as {"list":[{"name":..},..]}.
struct FileList {
  std::vector<FileInfo> List;

  void ToJson(platform::JsonWriter& w) const;
};

// /api/event/find?id=&date=: the names in resource dir / id / date, sorted by bytes; an empty
// list when the directory cannot be read or lies outside the resource directory.
boost::asio::awaitable<void> FindFile(const Settings& settings, platform::ResponseWriter& w,
                                      platform::Request& req);

}  // namespace server
