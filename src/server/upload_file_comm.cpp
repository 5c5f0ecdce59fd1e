/*
 * Handles alarm-file uploads. UploadFileComm hands the request to receiveAlarmFile and turns its
 * error into a plain-text reply. receiveAlarmFile checks the upload token, opens the multipart
 * body and makes resDir/alarm durable. It then walks the parts in order, storing file parts
 * through storeFilePart and reading fields through ReadField; the first failure ends the walk.
 * Files are written in place under their reduced names, with no temporary file, and the alarm
 * directory is synced after the last part.
 */
#include "server/upload_file_comm.hpp"

#include <limits>

#include "engine/reply.hpp"
#include "engine/util/remote_addr.hpp"
#include "platform/fs/blocking.hpp"
#include "platform/fs/durable_dirs.hpp"
#include "platform/fs/file_name.hpp"
#include "platform/fs/operations.hpp"
#include "platform/fs/path_clean.hpp"
#include "platform/http/basic_auth.hpp"
#include "platform/multipart/multipart_reader.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/decimal.hpp"
#include "platform/text/time_text.hpp"
#include "qzlog/log.hpp"
#include "server/event_time.hpp"
#include "server/part_storage.hpp"

namespace server {
namespace {

namespace asio = boost::asio;
namespace disk = platform::disk;

// Create or truncate: a later upload with the same name replaces the earlier content in place.
constexpr unsigned kAlarmFileFlags = platform::File::kRead | platform::File::kWrite |
                                     platform::File::kCreate | platform::File::kTruncate |
                                     platform::File::kNoFollow;

// "upload_time" as seconds since the epoch in local time; anything but a decimal number that
// fits counts as 0.
std::string uploadTimeText(std::string_view header) {
  std::int64_t seconds = platform::ParseDecimalInt64(header);
  if (seconds == std::numeric_limits<std::int64_t>::max() ||
      seconds == std::numeric_limits<std::int64_t>::min()) {
    seconds = 0;  // out of range is no such number either
  }
  std::string text = platform::FormatRfc3339Local(seconds);
  // If formatting yields nothing, the header is logged as it was received.
  return text.empty() ? std::string(header) : text;
}

asio::awaitable<platform::Error> storeFilePart(platform::MultipartReader& mr,
                                               const platform::MultipartPart& part,
                                               const std::string& alarmDir) {
  const std::string name = platform::ReduceFileName(part.fileName);
  const std::string path = platform::JoinPath({alarmDir, name});
  // A name that reduces to nothing joins to alarmDir itself, which is not strictly inside it, so
  // it is refused here.
  if (!platform::IsStrictlyInside(alarmDir, path) || RefusedName(name)) {
    co_return platform::Error(
        platform::Sprintf("file name %q does not name a file in the alarm directory", name));
  }
  // The name itself, never a file that a link planted under it points to.
  platform::File f;
  if (auto err =
          co_await disk::Blocking([&] { return disk::OpenFile(path, kAlarmFileFlags, 0666, f); })) {
    co_return err;
  }
  std::uint64_t copied = 0;
  // copied is logged even on failure, showing how far the copy got.
  platform::Error err = co_await CopyPart(mr, f, path, copied);
  qzlog::Info("UploadFileComm receive filename: [%s] form: [%s] size: %d. %v", name, part.formName,
              copied, err);
  // The file is synced only when the copy succeeded, and it is closed either way. A copy error
  // takes precedence over a sync error.
  const platform::Error syncErr = co_await disk::Blocking([&] {
    platform::Error e = err ? platform::Error() : disk::SyncFile(f, path);
    f.Close();
    return e;
  });
  co_return err ? err : syncErr;
}

asio::awaitable<platform::Error> receiveAlarmFile(const Settings& settings, platform::Request& req,
                                                  const std::string& remote) {
  const std::string_view token = req.headers.Get("upload_token");
  // The token itself is never logged, only whether one was sent.
  qzlog::Info("UploadFileComm req upToken: [%s], upTime [%s], from: %s", token.empty() ? "" : "***",
              uploadTimeText(req.headers.Get("upload_time")), remote);
  // An empty configured token refuses every upload, so a request without the header can never
  // match it.
  if (settings.uploadToken.empty()) {
    co_return platform::Error(
        "upload token refused: the server was started without an upload token (-t), so alarm "
        "uploads are off");
  }
  // ConstantTimeEqual keeps the comparison time from depending on how much of the token matches.
  if (!platform::ConstantTimeEqual(token, settings.uploadToken)) {
    co_return platform::Error("upload token refused");
  }

  std::error_code ec;
  auto mr = platform::OpenMultipartReader(req, ec);
  // A body the reader cannot open fails here, before any directory is made.
  if (!mr) co_return platform::Error(ec.message());

  const std::string alarmDir = platform::JoinPath({settings.resDir, "alarm"});
  // MakeDurableDirs creates resDir/alarm and syncs the directories down from resDir before any
  // file is written.
  if (auto err = co_await disk::Blocking(
          [&] { return disk::MakeDurableDirs(settings.resDir, alarmDir); })) {
    qzlog::Warn("UploadFileComm create dir [%s] err: %v", alarmDir, err);
    co_return err;
  }

  // A body without any part fails with the end signal's own text, "EOF".
  const platform::MultipartPart* part = co_await mr->NextPart(ec);
  if (ec) co_return platform::Error(ec.message());
  // part is non-null on each pass, because every NextPart error either breaks or returns before
  // part is used.
  for (;;) {
    if (part->IsFile()) {
      if (auto err = co_await storeFilePart(*mr, *part, alarmDir)) co_return err;
    } else {
      std::string data;
      const platform::Error err = co_await ReadField(*mr, part->formName, data);
      qzlog::Info("UploadFileComm receive form: [%s] data: [%s] total: %d", part->formName, data,
                  data.size());
      if (err) co_return err;
    }
    part = co_await mr->NextPart(ec);
    // Reaching the body's end after at least one part counts as success.
    if (ec == platform::BodyEnd()) break;
    if (ec) co_return platform::Error(ec.message());
  }
  // Each file was flushed; the names of new ones last once the directory is.
  co_return co_await disk::Blocking([&] { return disk::SyncDir(alarmDir); });
}

}  // namespace

asio::awaitable<void> UploadFileComm(const Settings& settings, platform::ResponseWriter& w,
                                     platform::Request& req) {
  // The remote address is used only in log lines.
  const std::string remote = engine::util::GetRemoteAddr(req);
  const platform::Error err = co_await receiveAlarmFile(settings, req, remote);
  if (err) {
    qzlog::Warn("UploadFileComm err : %v", err);
    const std::string reply = "failed. " + err.Text();
    co_await engine::SendText(w, req, reply);
    co_return;
  }
  co_await engine::SendText(w, req, "success");
}

}  // namespace server
