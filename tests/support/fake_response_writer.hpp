#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/http/headers.hpp"
#include "platform/http/response_writer.hpp"

namespace testsupport {

// An in-memory ResponseWriter that records what a client would receive. Like the server's
// writer, the status and headers are fixed by the first body write (status 200 unless set
// before) and a second status is ignored.
class FakeResponseWriter : public platform::ResponseWriter {
 public:
  platform::Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  boost::asio::awaitable<std::error_code> Write(std::string_view data) override;

  // The status sent, 0 when the handler set none and wrote nothing.
  int Status() const { return status_; }
  // The headers as sent with the first write, or as they stand when nothing was written.
  const platform::Headers& SentHeaders() const { return sent_ ? *sent_ : headers_; }
  const std::string& Body() const { return body_; }
  int WriteCalls() const { return writeCalls_; }
  int WriteHeaderCalls() const { return writeHeaderCalls_; }

  // Makes every later Write fail with ec (a client that has gone); nothing more is recorded.
  void FailWrites(std::error_code ec) { failWith_ = ec; }

 private:
  platform::Headers headers_;
  std::optional<platform::Headers> sent_;
  std::string body_;
  int status_ = 0;
  int writeCalls_ = 0;
  int writeHeaderCalls_ = 0;
  std::error_code failWith_;
};

}  // namespace testsupport
