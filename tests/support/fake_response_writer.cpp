/*
 * Records a handler's response in memory; the first status that is set or written wins.
 */
#include "support/fake_response_writer.hpp"

namespace testsupport {

void FakeResponseWriter::WriteHeader(int status) {
  ++writeHeaderCalls_;
  if (status_ == 0) status_ = status;
}

boost::asio::awaitable<std::error_code> FakeResponseWriter::Write(std::string_view data) {
  ++writeCalls_;
  if (failWith_) co_return failWith_;
  if (status_ == 0) status_ = 200;
  // Header edits after the first write show through Header() but not through SentHeaders().
  if (!sent_) sent_ = headers_;
  body_ += data;
  co_return std::error_code{};
}

}  // namespace testsupport
