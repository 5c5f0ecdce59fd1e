/*
 * Answers a listing request for resDir/id/date. The path is joined, checked to stay within the
 * resource directory, listed on the blocking pool, sorted and sent as JSON; every failure sends
 * the empty list rather than an error status.
 */
#include "server/find_file.hpp"

#include <algorithm>

#include "engine/reply.hpp"
#include "engine/util/remote_addr.hpp"
#include "platform/fs/blocking.hpp"
#include "platform/fs/operations.hpp"
#include "platform/fs/path_clean.hpp"
#include "platform/http/query.hpp"
#include "qzlog/log.hpp"

namespace server {
namespace {

namespace disk = platform::disk;

}  // namespace

void FileList::ToJson(platform::JsonWriter& w) const {
  w.BeginObject();
  w.Key("list");
  w.BeginArray();
  for (const FileInfo& f : List) {
    w.BeginObject();
    w.Key("name");
    w.String(f.Name);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

boost::asio::awaitable<void> FindFile(const Settings& settings, platform::ResponseWriter& w,
                                      platform::Request& req) {
  platform::Values query;
  platform::ParseQuery(req.rawQuery, query);
  const std::string dir = platform::JoinPath({settings.resDir, query.Get("id"), query.Get("date")});
  FileList list;
  // Refuses any id or date whose joined path lands outside resDir, such as one built from "..".
  if (!platform::IsInsideOrSame(settings.resDir, dir)) {
    qzlog::Warn("FindFile refused. [%s] leaves the resource directory. from: %s", dir,
                engine::util::GetRemoteAddr(req));
    co_await engine::SendJson(w, req, list);
    co_return;
  }
  // A NUL in id or date fails here, before the system call could cut the name short.
  std::vector<std::string> names;
  // The coroutine stays suspended while the pool fills names, so the reference captures stay
  // valid.
  if (auto err = co_await disk::Blocking([&] { return disk::ListNames(dir, names); })) {
    qzlog::Warn("FindFile failed. [%s] %s", dir, err);
    co_await engine::SendJson(w, req, list);
    co_return;
  }
  // Sorted by bytes, as the header promises, whatever order the file system returns them in.
  std::sort(names.begin(), names.end());
  list.List.reserve(names.size());
  // Names are moved, not copied, into the reply.
  for (auto& n : names) list.List.push_back({std::move(n)});
  qzlog::Info("FindFile end. [%s] total %d. from: %s", dir, list.List.size(),
              engine::util::GetRemoteAddr(req));
  co_await engine::SendJson(w, req, list);
}

}  // namespace server
