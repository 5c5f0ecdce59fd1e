#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "platform/http/body_reader.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/request.hpp"

namespace platform {

enum class MultipartErrc {
  kNotMultipart = 1,
  kNoBoundary,
  kUnexpectedEnd,
  kMalformedBoundaryLine,
  kMalformedHeader,
  kHeaderTooLarge,
};
const std::error_category& MultipartCategory();
std::error_code make_error_code(MultipartErrc e);

struct MultipartPart {
  Headers headers;       // without Content-Transfer-Encoding when the reader decodes it
  std::string formName;  // the "name" parameter of a form-data Content-Disposition, else empty
  std::string fileName;  // the "filename" parameter as sent, not reduced
  bool IsFile() const { return !fileName.empty(); }
};

// Reads a multipart body part by part through one fixed buffer, whatever the size of the parts.
// The preamble and the epilogue are skipped; quoted-printable parts are decoded as they are read.
//
// Delimiter lines end in CRLF or in LF alone: the first one sets the style of the body. After it
// a delimiter counts only at the start of a line of that style ("\r\n--boundary" in a CRLF body,
// "\n--boundary" in an LF body), so part content is kept byte for byte whatever it holds, and a
// later delimiter line ending in the other style makes the body malformed.
//
// As a BodyReader it reads the current part: ReadSome gives BodyEnd() at the end of the part.
class MultipartReader final : public BodyReader {
 public:
  static constexpr std::size_t kMaxPartHeaderBytes = 64 * 1024;

  MultipartReader(BodyReader& body, std::string_view boundary);
  MultipartReader(const MultipartReader&) = delete;
  MultipartReader& operator=(const MultipartReader&) = delete;

  // Skips what is left of the current part and gives the next one, valid until the next call.
  // At the closing delimiter it gives nullptr with BodyEnd() (text "EOF"); a malformed or cut
  // body gives nullptr with another error, and so does every later call.
  asio::awaitable<const MultipartPart*> NextPart(std::error_code& ec);

  // The next bytes of the current part, in the reader's own buffer: valid until the next call.
  // Empty with BodyEnd() at the end of the part, or with the error that stopped the body.
  asio::awaitable<std::string_view> ReadView(std::error_code& ec);

  asio::awaitable<std::size_t> ReadSome(std::span<char> buf, std::error_code& ec) override;

 private:
  asio::awaitable<std::error_code> nextData();
  asio::awaitable<bool> fill();
  asio::awaitable<bool> need(std::size_t n);
  asio::awaitable<bool> readBoundaryLine(bool& closing);
  asio::awaitable<bool> readHeaders(Headers& headers);
  void startPart(Headers headers);
  void scanContent();
  const char* findDelimiter(const char* from, const char* end) const;
  enum class LineEnd { kUnknown, kCrlf, kLf };
  void setLineEnd(LineEnd lineEnd);
  void compact();
  std::error_code fail(std::error_code ec);

  BodyReader& body_;
  const std::string dashBoundary_;  // "--" + boundary
  // The body's line end, set by the first delimiter line, and the delimiter that follows from
  // it: that line end and dashBoundary_. Before the first delimiter line it is "\n" and
  // dashBoundary_, found after either line end.
  LineEnd lineEnd_ = LineEnd::kUnknown;
  std::string delimiter_;
  const std::size_t cap_;
  const std::unique_ptr<char[]> buf_;

  // buf_ holds [0, w_). Raw bytes from r_ on are unconsumed; [pos_, readyEnd_) are part bytes
  // ready to hand out (decoded in place for quoted-printable); [r_, safeEnd_) is raw part
  // content known not to belong to a delimiter.
  std::size_t w_ = 0;
  std::size_t r_ = 0;
  std::size_t pos_ = 0;
  std::size_t readyEnd_ = 0;
  std::size_t safeEnd_ = 0;
  std::size_t delimAfter_ = 0;  // just past "--boundary" once delimFound_
  bool delimFound_ = false;
  bool atContentStart_ = true;  // a delimiter may start without its line break here
  bool eof_ = false;            // the body has ended
  bool inPart_ = false;
  bool quotedPrintable_ = false;
  bool done_ = false;  // the closing delimiter has been read
  std::error_code err_;
  MultipartPart part_;
};

// A reader over the request's body when its Content-Type is multipart/form-data or
// multipart/mixed with a boundary; otherwise nullptr and kNotMultipart or kNoBoundary.
std::unique_ptr<MultipartReader> OpenMultipartReader(const Request& req, std::error_code& ec);

}  // namespace platform

template <>
struct std::is_error_code_enum<platform::MultipartErrc> : std::true_type {};
