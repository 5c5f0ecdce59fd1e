#pragma once

#include <boost/asio/awaitable.hpp>
#include <map>
#include <mutex>
#include <string>

#include "platform/text/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace server {

// The latest accepted serial record ("serial,mac,ccid") per device id, and the daily ledger
// that every new or changed record is appended to. One lock guards both, so a record is never
// taken as new twice and ledger lines never interleave.
class SerialRegistry {
 public:
  // ledgerDir holds the ledger files "serial_YYYYMMDD" (local date); the working directory
  // for the running server.
  explicit SerialRegistry(std::string ledgerDir = ".") : ledgerDir_(std::move(ledgerDir)) {}

  // Accepts the record for id: unchanged repeats write nothing; new and changed records are
  // appended to today's ledger, flushed to stable storage, and then kept. The first line in a
  // ledger file also flushes ledgerDir, so the file's name lasts too. An append error leaves
  // the registry as it was. Blocks.
  platform::Error Record(const std::string& id, const std::string& record);

 private:
  std::string ledgerPath() const;

  const std::string ledgerDir_;
  std::mutex mu_;
  std::string durableLedger_;  // the ledger file whose entry in ledgerDir_ is flushed
  std::map<std::string, std::string, std::less<>> records_;
};

// /api/serial/record?id=: the device's "xserial", "xmac" and "xccid" headers, accepted when id
// equals the serial. Replies "Success" or "Failed-<error>" as plain text.
boost::asio::awaitable<void> RecordSerial(SerialRegistry& registry, platform::ResponseWriter& w,
                                          platform::Request& req);

}  // namespace server
