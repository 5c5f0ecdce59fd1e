#include "platform/static/gzip_writer.hpp"

#include <algorithm>
#include <new>

#include "platform/http/status.hpp"

namespace platform {
namespace {

// deflate's windowBits: 15 for the window, plus 16 for the gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemLevel = 8;

}  // namespace

GzipWriter::GzipWriter(ResponseWriter& out) : out_(out) {
  if (deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

GzipWriter::~GzipWriter() { deflateEnd(&zs_); }

void GzipWriter::WriteHeader(int status) {
  if (status_ == 0) status_ = status;
  out_.WriteHeader(status);
}

asio::awaitable<std::error_code> GzipWriter::Write(std::string_view data) {
  if (closed_) co_return std::make_error_code(std::errc::bad_file_descriptor);
  while (!data.empty()) {
    // avail_in is an unsigned int: feed very large writes in slices.
    const std::size_t slice = std::min<std::size_t>(data.size(), 1u << 30);
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs_.avail_in = static_cast<uInt>(slice);
    if (auto ec = co_await drain(Z_NO_FLUSH)) co_return ec;
    data.remove_prefix(slice);
  }
  co_return std::error_code{};
}

asio::awaitable<std::error_code> GzipWriter::Close() {
  if (closed_) co_return std::error_code{};
  closed_ = true;
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  co_return co_await drain(Z_FINISH);
}

asio::awaitable<std::error_code> GzipWriter::drain(int flush) {
  for (;;) {
    zs_.next_out = reinterpret_cast<Bytef*>(buf_.data());
    zs_.avail_out = static_cast<uInt>(buf_.size());
    const int rc = deflate(&zs_, flush);
    if (rc == Z_STREAM_ERROR) co_return std::make_error_code(std::errc::io_error);
    const std::size_t n = buf_.size() - zs_.avail_out;
    if (n > 0 && StatusAllowsBody(status_)) {
      if (auto ec = co_await out_.Write({buf_.data(), n})) co_return ec;
    }
    // A full buffer may mean more output is waiting; otherwise all input has been taken
    // (and, when finishing, the trailer written).
    if (zs_.avail_out != 0 && (flush != Z_FINISH || rc == Z_STREAM_END)) break;
  }
  co_return std::error_code{};
}

}  // namespace platform
