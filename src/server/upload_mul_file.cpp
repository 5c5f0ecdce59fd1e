#include "server/upload_mul_file.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

#include "engine/consts/base_resp.hpp"
#include "engine/reply.hpp"
#include "engine/util/file_util.hpp"
#include "engine/util/remote_addr.hpp"
#include "platform/file_name.hpp"
#include "platform/multipart_reader.hpp"
#include "platform/path_clean.hpp"
#include "platform/query.hpp"
#include "platform/utf8_path.hpp"
#include "qzlog/log.hpp"
#include "server/event_time.hpp"
#include "server/upload_steps.hpp"

namespace server {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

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

// Opens a fresh temporary file beside finalPath: each request writes its own.
platform::File openTemporary(const std::string& finalPath, std::string& tmpPath,
                             platform::Error& err) {
  tmpPath = temporaryPath(finalPath);
  std::error_code ec;
  const fs::path native = platform::PathFromUtf8(tmpPath, ec);
  platform::File f;
  if (!ec) {
    f = platform::File::Open(native,
                             platform::File::kRead | platform::File::kWrite |
                                 platform::File::kCreate | platform::File::kTruncate,
                             0666, ec);
  }
  if (ec) err = platform::Error::FromCode("open", tmpPath, ec);
  return f;
}

// Moves a complete temporary file over its final name, replacing any file of that name.
platform::Error renameIntoPlace(const std::string& tmpPath, const std::string& finalPath) {
  std::error_code ec;
  const fs::path from = platform::PathFromUtf8(tmpPath, ec);
  if (!ec) {
    const fs::path to = platform::PathFromUtf8(finalPath, ec);
    if (!ec) fs::rename(from, to, ec);
  }
  if (ec) {
    return platform::Error(platform::Sprintf("rename %s %s: %s", tmpPath, finalPath, ec.message()));
  }
  return {};
}

// Writes data through a temporary file, so path never holds a partial text.
platform::Error writeWhole(const std::string& path, std::string_view data) {
  std::string tmpPath;
  platform::Error err;
  platform::File f = openTemporary(path, tmpPath, err);
  if (err) return err;
  if (auto wec = f.WriteAll(data)) return platform::Error::FromCode("write", tmpPath, wec);
  if (auto cec = f.Close()) return platform::Error::FromCode("close", tmpPath, cec);
  return renameIntoPlace(tmpPath, path);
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
  std::string tmpPath;
  platform::Error openErr;
  platform::File f = openTemporary(finalPath, tmpPath, openErr);
  if (openErr) co_return openErr;
  std::uint64_t copied = 0;
  platform::Error err = co_await CopyPart(mr, f, tmpPath, copied);
  // A failed close may mean the bytes never reached the disk: the file is not complete.
  const std::error_code closeEc = f.Close();
  if (err) co_return err;
  if (closeEc) co_return platform::Error::FromCode("close", tmpPath, closeEc);
  co_return renameIntoPlace(tmpPath, finalPath);
}

asio::awaitable<platform::Error> process(Upload& up) {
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
  if (!engine::util::Exist(up.eventDir)) {
    std::error_code ec;
    const fs::path dirNative = platform::PathFromUtf8(up.eventDir, ec);
    if (!ec) fs::create_directories(dirNative, ec);
    if (ec) {
      const platform::Error err = platform::Error::FromCode("mkdir", up.eventDir, ec);
      qzlog::Warn("upload create dir [%s] err: %v", up.eventDir, err);
      co_return err;
    }
  }

  const platform::Error infoErr = writeWhole(platform::JoinPath({up.eventDir, "info.txt"}), info);
  qzlog::Info("upload save info [%s] to %s. from: %s. %v", info, up.eventDir, up.remote, infoErr);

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

}  // namespace

asio::awaitable<void> UploadMulFile(const Settings& settings, platform::ResponseWriter& w,
                                    platform::Request& req) {
  Upload up{settings, req, engine::util::GetRemoteAddr(req), {}};
  const platform::Error err = co_await process(up);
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
