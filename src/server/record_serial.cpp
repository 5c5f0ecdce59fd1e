/*
 * Stores serial records per device id and serves the endpoint that submits them. RecordSerial
 * builds a "serial,mac,ccid" line from the request headers and rejects it unless the query id
 * equals the serial. It then runs SerialRegistry::Record through disk::Blocking. Record checks the
 * in-memory map under mu_ and appends to the dated ledger file named by ledgerPath. It syncs the
 * ledger directory the first time it appends to a new file.
 */
#include "server/record_serial.hpp"

#include <chrono>

#include "engine/reply.hpp"
#include "engine/util/file_util.hpp"
#include "platform/fs/blocking.hpp"
#include "platform/fs/operations.hpp"
#include "platform/fs/path_clean.hpp"
#include "platform/http/query.hpp"
#include "platform/text/time_text.hpp"
#include "qzlog/log.hpp"

namespace server {

std::string SerialRegistry::ledgerPath() const {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  platform::LocalTime(now, tm);
  char name[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets. A record appended after
  // local midnight lands in a new file.
  std::snprintf(name, sizeof name, "serial_%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  return platform::JoinPath({ledgerDir_, name});
}

// The lookup, append and map update all run under mu_, so two concurrent calls for one id cannot
// both append.
platform::Error SerialRegistry::Record(const std::string& id, const std::string& record) {
  std::lock_guard lock(mu_);
  const auto it = records_.find(id);
  if (it != records_.end()) {
    if (it->second == record) {
      qzlog::Warn("RecordSerialReceive Same id [%s] serial [%s]", id, record);
      return {};
    }
    qzlog::Warn("RecordSerialReceive Different id [%s] serial [%s]. old [%s]", id, record,
                it->second);
  }
  // The path is worked out per call, so the date is the one at the moment of the append.
  const std::string path = ledgerPath();
  if (auto err = engine::util::AppendFile(path, record + "\n", 0666)) return err;
  // durableLedger_ starts empty, so the first append in the process always syncs the directory.
  if (path != durableLedger_) {
    if (auto err = platform::disk::SyncDir(ledgerDir_)) return err;
    // Set only after the sync succeeds, so a failed sync is tried again on the next append.
    durableLedger_ = path;
  }
  // Stored last: a failed append or sync keeps the old record, so a retry of the same record is
  // appended again rather than taken as a repeat.
  records_[id] = record;
  qzlog::Warn("RecordSerialReceive Success id [%s] serial [%s]", id, record);
  return {};
}

boost::asio::awaitable<void> RecordSerial(SerialRegistry& registry, platform::ResponseWriter& w,
                                          platform::Request& req) {
  platform::Values query;
  platform::ParseQuery(req.rawQuery, query);
  const std::string id(query.Get("id"));
  const std::string serial(req.headers.Get("xserial"));
  const std::string record = serial + "," + std::string(req.headers.Get("xmac")) + "," +
                             std::string(req.headers.Get("xccid"));
  platform::Error err;
  // A missing "xserial" header makes serial empty, which then matches only a missing id.
  if (id != serial) {
    err = platform::Error("id error");
  } else {
    // Record takes a lock and does file I/O, so it runs through disk::Blocking rather than on the
    // coroutine itself.
    err = co_await platform::disk::Blocking([&] { return registry.Record(id, record); });
  }
  if (err) {
    qzlog::Warn("RecordSerialReceive Failed id [%s] serial [%s] err: [%s]", id, record, err);
    const std::string reply = "Failed-" + err.Text();
    co_await engine::SendText(w, req, reply);
    co_return;
  }
  co_await engine::SendText(w, req, "Success");
}

}  // namespace server
