/*
 * Gives ResponseWriter a fallback file sender that seeks, then copies the requested range through
 * a 64 KiB heap buffer into Write, and maps status codes to reason texts.
 */
#include "platform/http/response_writer.hpp"

#include <memory>

namespace platform {

asio::awaitable<std::error_code> ResponseWriter::WriteFile(File& file, std::uint64_t offset,
                                                           std::uint64_t length) {
  if (auto ec = file.Seek(offset)) co_return ec;
  constexpr std::size_t kChunk = 64 * 1024;
  auto buf = std::make_unique<char[]>(kChunk);
  while (length > 0) {
    std::error_code ec;
    // Each read asks for the smaller of 64 KiB and the bytes still owed: length 100000 reads
    // 65536, then 34464.
    const std::size_t want = length < kChunk ? static_cast<std::size_t>(length) : kChunk;
    const std::size_t n = file.Read({buf.get(), want}, ec);
    if (ec) co_return ec;
    // Zero bytes before length is met means the file ended early; io_error ends the loop instead
    // of letting it spin.
    if (n == 0) co_return std::make_error_code(std::errc::io_error);  // the file shrank
    // The first write error is returned as it is, with the range only partly sent.
    if (auto wec = co_await Write({buf.get(), n})) co_return wec;
    length -= n;
  }
  co_return std::error_code{};
}

std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 505:
      return "HTTP Version Not Supported";
  }
  // Codes not listed, such as 418, get empty text.
  return {};
}

}  // namespace platform
