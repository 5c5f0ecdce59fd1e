#include "server/upload_mul_file.hpp"

#include <atomic>
#include <chrono>
#include <random>

#include "engine/consts/base_resp.hpp"
#include "engine/reply.hpp"
#include "engine/util/remote_addr.hpp"
#include "platform/fs/blocking.hpp"
#include "platform/fs/durable_dirs.hpp"
#include "platform/fs/file_name.hpp"
#include "platform/fs/operations.hpp"
#include "platform/fs/path_clean.hpp"
#include "platform/http/query.hpp"
#include "platform/multipart/multipart_reader.hpp"
#include "qzlog/log.hpp"
#include "server/event_time.hpp"
#include "server/part_storage.hpp"

namespace server {
namespace {

namespace asio = boost::asio;
namespace disk = platform::disk;

// A temporary name no other request uses at the same time: two uploads of one file name into
// one event directory never write into the same file.
std::string temporaryPath(const std::string& finalPath) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = std::random_device{}();
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  return platform::Sprintf("%s.%d-%d.tmp", finalPath, seed % 1000000, n);
}

// The query string decoded once; a malformed escape keeps it as received.
std::string infoText(const std::string& rawQuery) {
  std::string decoded;
  if (!platform::QueryUnescape(rawQuery, decoded)) return rawQuery;
  return decoded;
}

struct Upload {
  const Settings& settings;
  platform::Request& req;
  std::string remote;
  std::string eventDir;
};

asio::awaitable<platform::Error> storeFilePart(Upload& up, platform::MultipartReader& mr,
                                               const platform::MultipartPart& part) {
  const std::string name = platform::ReduceFileName(part.fileName);
  const std::string finalPath = platform::JoinPath({up.eventDir, name});
  if (!platform::IsStrictlyInside(up.eventDir, finalPath) || RefusedName(name)) {
    co_return platform::Error(
        platform::Sprintf("file name %q does not name a file in the event directory", name));
  }
  qzlog::Warn("upload read filename: %s, formName: %s. save: %s. from: %s", name, part.formName,
              finalPath, up.remote);
  std::uint64_t copied = 0;
  co_return co_await StorePartDurably(mr, finalPath, temporaryPath(finalPath), copied);
}

// The parts and fields of the body in order; the first failure ends it.
asio::awaitable<platform::Error> storeParts(Upload& up) {
  std::error_code ec;
  auto mr = platform::OpenMultipartReader(up.req, ec);
  if (!mr) co_return platform::Error();  // no parts: an event without files

  for (;;) {
    const platform::MultipartPart* part = co_await mr->NextPart(ec);
    if (ec == platform::BodyEnd()) co_return platform::Error();
    if (ec) co_return platform::Error(ec.message());
    if (part->IsFile()) {
      if (auto err = co_await storeFilePart(up, *mr, *part)) co_return err;
      continue;
    }
    std::string data;
    platform::Error err = co_await ReadField(*mr, part->formName, data);
    qzlog::Warn("upload read formName: %s. data: [%s]. from: %s", part->formName, data, up.remote);
    if (err) co_return err;
  }
}

asio::awaitable<platform::Error> receiveEvent(Upload& up) {
  platform::Values query;
  platform::ParseQuery(up.req.rawQuery, query);
  const std::string_view id = query.Get("id");
  if (id.empty()) co_return platform::Error("not found");

  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const EventMoment moment = DeriveEventMoment(query.Get("alarmTime"), query.Get("curUnixMs"), now);
  const std::string info = infoText(up.req.rawQuery);

  up.eventDir = platform::JoinPath({up.settings.resDir, id, moment.datePart, moment.timePart});
  if (!platform::IsStrictlyInside(up.settings.resDir, up.eventDir) ||
      RefusedName(platform::JoinPath({id, moment.datePart, moment.timePart}))) {
    co_return platform::Error(
        platform::Sprintf("event directory %q is not inside the resource directory", up.eventDir));
  }
  // The event directory and every directory above it, up to the resource directory's own
  // entry, are on stable storage before anything is stored in it.
  if (auto err = co_await disk::Blocking(
          [&] { return disk::MakeDurableDirs(up.settings.resDir, up.eventDir); })) {
    qzlog::Warn("upload create dir [%s] err: %v", up.eventDir, err);
    co_return err;
  }

  const std::string infoPath = platform::JoinPath({up.eventDir, "info.txt"});
  const platform::Error infoErr = co_await disk::Blocking(
      [&] { return WriteWholeDurably(infoPath, temporaryPath(infoPath), info); });
  qzlog::Info("upload save info [%s] to %s. from: %s. %v", info, up.eventDir, up.remote, infoErr);

  if (auto err = co_await storeParts(up)) co_return err;
  // Each stored file was flushed before its rename; the names last once the directory is.
  co_return co_await disk::Blocking([&] { return disk::SyncDir(up.eventDir); });
}

}  // namespace

asio::awaitable<void> UploadMulFile(const Settings& settings, platform::ResponseWriter& w,
                                    platform::Request& req) {
  Upload up{settings, req, engine::util::GetRemoteAddr(req), {}};
  const platform::Error err = co_await receiveEvent(up);
  if (err) {
    qzlog::Warn("upload failed. from %s err: %s", up.remote, err);
    const engine::consts::BaseResp failure{1000, err.Text()};
    co_await engine::SendJson(w, req, failure);
    co_return;
  }
  const engine::consts::BaseResp success{0, ""};
  co_await engine::SendJson(w, req, success);
}

}  // namespace server
