#include "platform/multipart/multipart_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/multipart/header_params.hpp"
#include "platform/multipart/quoted_printable.hpp"
#include "platform/text/ascii.hpp"

namespace platform {
namespace {

// Room for a whole part header block, and for the tail kept back while looking for a delimiter.
constexpr std::size_t kBufferBytes = MultipartReader::kMaxPartHeaderBytes + 4 * 1024;

class MultipartErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "multipart"; }
  std::string message(int ev) const override {
    switch (static_cast<MultipartErrc>(ev)) {
      case MultipartErrc::kNotMultipart:
        return "request Content-Type isn't multipart/form-data";
      case MultipartErrc::kNoBoundary:
        return "no multipart boundary param in Content-Type";
      case MultipartErrc::kUnexpectedEnd:
        return "multipart: unexpected end of body before closing boundary";
      case MultipartErrc::kMalformedBoundaryLine:
        return "multipart: malformed boundary line";
      case MultipartErrc::kMalformedHeader:
        return "multipart: malformed part header line";
      case MultipartErrc::kHeaderTooLarge:
        return "multipart: part header larger than " +
               std::to_string(MultipartReader::kMaxPartHeaderBytes) + " bytes";
    }
    return "multipart error";
  }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// What follows "--boundary" decides whether it is a delimiter: "--", a blank or a line end make
// it one (1); a single "-" followed by anything else, or any other byte, make it content (-1);
// 0 while the byte to tell is still missing.
int delimiterFollows(const char* b, std::size_t i, std::size_t w, bool eof) {
  if (i >= w) return 0;
  if (b[i] == '-') {
    if (i + 1 >= w) return eof ? -1 : 0;
    return b[i + 1] == '-' ? 1 : -1;
  }
  return isBlank(b[i]) || b[i] == '\r' || b[i] == '\n' ? 1 : -1;
}

bool isHeaderNameChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isHeaderName(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isHeaderNameChar);
}

}  // namespace

const std::error_category& MultipartCategory() {
  static const MultipartErrorCategory category;
  return category;
}

std::error_code make_error_code(MultipartErrc e) {
  return {static_cast<int>(e), MultipartCategory()};
}

// Every co_await below stands in a statement of its own: g++ 12 miscompiles a co_await inside an
// if condition.

MultipartReader::MultipartReader(BodyReader& body, std::string_view boundary)
    : body_(body),
      dashBoundary_("--" + std::string(boundary)),
      delimiter_("\n" + dashBoundary_),
      cap_(kBufferBytes + 2 * (dashBoundary_.size() + 2)),
      buf_(std::make_unique_for_overwrite<char[]>(cap_)) {}

asio::awaitable<const MultipartPart*> MultipartReader::NextPart(std::error_code& ec) {
  if (err_) {
    ec = err_;
    co_return nullptr;
  }
  if (done_) {
    ec = BodyEnd();
    co_return nullptr;
  }
  inPart_ = false;
  // Skip the rest of the current part, or the preamble.
  for (;;) {
    pos_ = readyEnd_;
    if (safeEnd_ > r_) {
      r_ = safeEnd_;
      atContentStart_ = false;
    }
    if (delimFound_) break;
    if (eof_) {
      ec = fail(MultipartErrc::kUnexpectedEnd);
      co_return nullptr;
    }
    const bool filled = co_await fill();
    if (!filled) {
      ec = err_;
      co_return nullptr;
    }
    scanContent();
  }
  r_ = delimAfter_;
  delimFound_ = false;

  bool closing = false;
  const bool lineRead = co_await readBoundaryLine(closing);
  if (!lineRead) {
    ec = err_;
    co_return nullptr;
  }
  if (closing) {
    done_ = true;
    ec = BodyEnd();
    co_return nullptr;
  }
  Headers headers;
  const bool headersRead = co_await readHeaders(headers);
  if (!headersRead) {
    ec = err_;
    co_return nullptr;
  }
  startPart(std::move(headers));
  ec.clear();
  co_return &part_;
}

asio::awaitable<std::string_view> MultipartReader::ReadView(std::error_code& ec) {
  if (err_) {
    ec = err_;
    co_return std::string_view();
  }
  if (!inPart_) {
    ec = BodyEnd();
    co_return std::string_view();
  }
  ec = co_await nextData();
  if (ec) co_return std::string_view();
  const std::string_view view(buf_.get() + pos_, readyEnd_ - pos_);
  pos_ = readyEnd_;
  co_return view;
}

asio::awaitable<std::size_t> MultipartReader::ReadSome(std::span<char> buf, std::error_code& ec) {
  ec.clear();
  if (buf.empty()) co_return 0;
  if (err_) {
    ec = err_;
    co_return 0;
  }
  if (!inPart_) {
    ec = BodyEnd();
    co_return 0;
  }
  ec = co_await nextData();
  if (ec) co_return 0;
  const std::size_t n = std::min(buf.size(), readyEnd_ - pos_);
  std::memcpy(buf.data(), buf_.get() + pos_, n);
  pos_ += n;
  co_return n;
}

// Makes part bytes ready to hand out; BodyEnd() when the part is over.
asio::awaitable<std::error_code> MultipartReader::nextData() {
  for (;;) {
    if (pos_ < readyEnd_) co_return std::error_code();
    if (r_ < safeEnd_) {
      atContentStart_ = false;
      if (!quotedPrintable_) {
        pos_ = r_;
        readyEnd_ = safeEnd_;
        r_ = safeEnd_;
        continue;
      }
      const bool atEnd = delimFound_ || eof_;
      const QuotedPrintableStep step =
          DecodeQuotedPrintable(std::span<char>(buf_.get() + r_, safeEnd_ - r_), atEnd);
      pos_ = r_;
      readyEnd_ = r_ + step.produced;
      r_ += step.consumed;
      if (step.consumed > 0) continue;
      // The decoder needs to see what follows before it can go on.
    } else if (delimFound_) {
      co_return BodyEnd();
    } else if (eof_) {
      co_return fail(MultipartErrc::kUnexpectedEnd);
    }
    const bool filled = co_await fill();
    if (!filled) co_return err_;
    scanContent();
  }
}

// The first whole delimiter in [from, end), or end. Line feeds are rare in most content and
// memchr finds them fast; each one is then compared with the delimiter, its CR included in a
// CRLF body.
const char* MultipartReader::findDelimiter(const char* from, const char* end) const {
  const std::size_t m = delimiter_.size();
  if (static_cast<std::size_t>(end - from) < m) return end;
  const std::size_t lead = lineEnd_ == LineEnd::kCrlf ? 1 : 0;  // bytes before the line feed
  for (const char* p = from + lead;;) {
    const auto* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (nl == nullptr || static_cast<std::size_t>(end - nl) < m - lead) return end;
    if (std::memcmp(nl - lead, delimiter_.data(), m) == 0) return nl - lead;
    p = nl + 1;
  }
}

void MultipartReader::setLineEnd(LineEnd lineEnd) {
  lineEnd_ = lineEnd;
  delimiter_ = (lineEnd == LineEnd::kCrlf ? "\r\n" : "\n") + dashBoundary_;
}

// Finds how far part content reaches in the buffered bytes from r_: up to the delimiter when
// one is there, otherwise short of a tail that might still turn out to start one.
void MultipartReader::scanContent() {
  const char* b = buf_.get();
  const std::size_t m = delimiter_.size();
  delimFound_ = false;
  if (atContentStart_) {
    // Right after the header block (or at the start of the body) the line break is already read.
    const std::string_view dash = dashBoundary_;
    const std::string_view window(b + r_, w_ - r_);
    if (window.size() >= dash.size() && window.starts_with(dash)) {
      const int follows = delimiterFollows(b, r_ + dash.size(), w_, eof_);
      if (follows > 0) {
        safeEnd_ = r_;
        delimAfter_ = r_ + dash.size();
        delimFound_ = true;
        return;
      }
      if (follows == 0 && !eof_) {
        safeEnd_ = r_;
        return;
      }
    } else if (!eof_ && dash.starts_with(window)) {
      safeEnd_ = r_;
      return;
    }
  }
  for (std::size_t from = r_;;) {
    const char* hit = findDelimiter(b + from, b + w_);
    if (hit == b + w_) break;
    const std::size_t at = static_cast<std::size_t>(hit - b);
    const std::size_t after = at + m;
    const int follows = delimiterFollows(b, after, w_, eof_);
    if (follows < 0) {
      from = at + 1;
      continue;
    }
    if (follows == 0 && eof_) break;  // the body ends inside it: content, and no delimiter
    safeEnd_ = at;
    if (follows > 0) {
      delimFound_ = true;
      delimAfter_ = after;
    }
    return;
  }
  if (eof_) {
    safeEnd_ = w_;
    return;
  }
  std::size_t end = w_;
  for (std::size_t i = w_ - std::min(w_ - r_, m - 1); i < w_; ++i) {
    if (b[i] == delimiter_.front() && std::memcmp(b + i, delimiter_.data(), w_ - i) == 0) {
      end = i;
      break;
    }
  }
  safeEnd_ = end;
}

// After "--boundary": "--" closes the body; otherwise padding blanks and a line end, which sets
// the body's style on the first delimiter line and must keep to it on every later one.
asio::awaitable<bool> MultipartReader::readBoundaryLine(bool& closing) {
  bool ok = co_await need(1);
  if (!ok) co_return false;
  if (buf_[r_] == '-') {
    ok = co_await need(2);
    if (!ok) co_return false;
    if (buf_[r_ + 1] != '-') {
      fail(MultipartErrc::kMalformedBoundaryLine);
      co_return false;
    }
    r_ += 2;
    closing = true;
    co_return true;
  }
  for (;;) {
    while (r_ < w_ && isBlank(buf_[r_])) ++r_;
    if (r_ < w_) break;
    ok = co_await need(1);
    if (!ok) co_return false;
  }
  const LineEnd lineEnd = buf_[r_] == '\r' ? LineEnd::kCrlf : LineEnd::kLf;
  if (lineEnd == LineEnd::kCrlf) {
    ++r_;
    ok = co_await need(1);
    if (!ok) co_return false;
  }
  if (buf_[r_] != '\n' || (lineEnd_ != LineEnd::kUnknown && lineEnd != lineEnd_)) {
    fail(MultipartErrc::kMalformedBoundaryLine);
    co_return false;
  }
  ++r_;
  if (lineEnd_ == LineEnd::kUnknown) setLineEnd(lineEnd);
  co_return true;
}

asio::awaitable<bool> MultipartReader::readHeaders(Headers& headers) {
  std::size_t total = 0;
  std::string name;
  std::string value;
  bool pending = false;
  for (;;) {
    const char* start = buf_.get() + r_;
    const void* nl = std::memchr(start, '\n', w_ - r_);
    if (nl == nullptr) {
      if (total + (w_ - r_) > kMaxPartHeaderBytes) {
        fail(MultipartErrc::kHeaderTooLarge);
        co_return false;
      }
      if (eof_) {
        fail(MultipartErrc::kUnexpectedEnd);
        co_return false;
      }
      const bool filled = co_await fill();
      if (!filled) co_return false;
      continue;
    }
    const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
    total += len;
    if (total > kMaxPartHeaderBytes) {
      fail(MultipartErrc::kHeaderTooLarge);
      co_return false;
    }
    std::string_view line(start, len - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    r_ += len;
    if (line.empty()) break;
    if (isBlank(line.front())) {  // a folded continuation of the previous field
      if (!pending) {
        fail(MultipartErrc::kMalformedHeader);
        co_return false;
      }
      const std::string_view more = TrimBlanks(line);
      if (!more.empty() && !value.empty()) value += ' ';
      value += more;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isHeaderName(line.substr(0, colon))) {
      fail(MultipartErrc::kMalformedHeader);
      co_return false;
    }
    if (pending) headers.Add(name, value);
    name = line.substr(0, colon);
    value = TrimBlanks(line.substr(colon + 1));
    pending = true;
  }
  if (pending) headers.Add(name, value);
  co_return true;
}

void MultipartReader::startPart(Headers headers) {
  part_ = MultipartPart();
  quotedPrintable_ = EqualFold(headers.Get("Content-Transfer-Encoding"), "quoted-printable");
  if (quotedPrintable_) headers.Del("Content-Transfer-Encoding");
  MediaType disposition;
  if (!ParseMediaType(headers.Get("Content-Disposition"), disposition)) {
    if (disposition.type == "form-data") part_.formName = disposition.Param("name");
    part_.fileName = disposition.Param("filename");
  }
  part_.headers = std::move(headers);
  pos_ = readyEnd_ = safeEnd_ = r_;
  atContentStart_ = true;
  inPart_ = true;
  scanContent();
}

asio::awaitable<bool> MultipartReader::need(std::size_t n) {
  while (w_ - r_ < n) {
    if (eof_) {
      fail(MultipartErrc::kUnexpectedEnd);
      co_return false;
    }
    const bool filled = co_await fill();
    if (!filled) co_return false;
  }
  co_return true;
}

asio::awaitable<bool> MultipartReader::fill() {
  compact();
  if (w_ == cap_) {  // nothing could be consumed from a full buffer: no way forward
    fail(MultipartErrc::kMalformedBoundaryLine);
    co_return false;
  }
  std::error_code ec;
  const std::size_t n = co_await body_.ReadSome(std::span<char>(buf_.get() + w_, cap_ - w_), ec);
  w_ += n;
  if (ec == BodyEnd()) {
    eof_ = true;
  } else if (ec) {
    fail(ec);
    co_return false;
  }
  co_return true;
}

void MultipartReader::compact() {
  if (r_ > 0) {
    std::memmove(buf_.get(), buf_.get() + r_, w_ - r_);
    w_ -= r_;
    safeEnd_ = safeEnd_ > r_ ? safeEnd_ - r_ : 0;
    r_ = 0;
  }
  pos_ = readyEnd_ = 0;
}

std::error_code MultipartReader::fail(std::error_code ec) {
  err_ = ec;
  inPart_ = false;
  return ec;
}

std::unique_ptr<MultipartReader> OpenMultipartReader(const Request& req, std::error_code& ec) {
  MediaType contentType;
  if (ParseMediaType(req.headers.Get("Content-Type"), contentType) ||
      (contentType.type != "multipart/form-data" && contentType.type != "multipart/mixed")) {
    ec = MultipartErrc::kNotMultipart;
    return nullptr;
  }
  const std::string_view boundary = contentType.Param("boundary");
  if (boundary.empty()) {
    ec = MultipartErrc::kNoBoundary;
    return nullptr;
  }
  ec.clear();
  return std::make_unique<MultipartReader>(*req.body, boundary);
}

}  // namespace platform
