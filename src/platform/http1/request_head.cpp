#include "platform/http1/request_head.hpp"

#include <array>
#include <limits>

#include "platform/http/request_target.hpp"
#include "platform/text/ascii.hpp"

namespace platform {
namespace {

// RFC 9110 token characters.
constexpr std::array<bool, 256> makeTokenTable() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kToken = makeTokenTable();

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!kToken[c]) return false;
  }
  return true;
}

// Field values: visible characters, obs-text, space and tab.
bool isFieldValue(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Request targets: no controls, spaces or DEL.
bool isTarget(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

HeadVerdict refuse(int status, std::string_view text) {
  HeadVerdict v;
  v.status = status;
  v.text = text;
  return v;
}

// Takes the next line off rest, without its line end. False when a CR stands anywhere but
// right before the LF.
bool nextLine(std::string_view& rest, std::string_view& line) {
  const auto lf = rest.find('\n');
  line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.find('\r') == std::string_view::npos;
}

// "HTTP/d.d": false when malformed.
bool parseVersion(std::string_view v, int& major, int& minor) {
  if (v.size() != 8 || v.substr(0, 5) != "HTTP/" || v[6] != '.') return false;
  if (v[5] < '0' || v[5] > '9' || v[7] < '0' || v[7] > '9') return false;
  major = v[5] - '0';
  minor = v[7] - '0';
  return true;
}

// One Content-Length value, which may repeat itself as a list ("5, 5"). False when malformed,
// when the elements differ or when it does not fit.
bool parseLength(std::string_view value, std::uint64_t& out) {
  bool any = false;
  std::uint64_t first = 0;
  while (true) {
    const auto comma = value.find(',');
    const std::string_view item = TrimBlanks(value.substr(0, comma));
    if (item.empty()) return false;
    std::uint64_t n = 0;
    for (char ch : item) {
      if (ch < '0' || ch > '9') return false;
      const auto digit = static_cast<std::uint64_t>(ch - '0');
      if (n > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 10) {
        return false;
      }
      n = n * 10 + digit;
    }
    if (any && n != first) return false;
    first = n;
    any = true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  out = first;
  return true;
}

// The transfer codings of every Transfer-Encoding field, in order. Only a single chunked at the
// end is implemented.
HeadVerdict judgeCodings(const Headers& headers) {
  int count = 0;
  int chunked = 0;
  bool lastChunked = false;
  for (const auto& [name, value] : headers.All()) {
    if (!EqualFold(name, "Transfer-Encoding")) continue;
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view item = TrimBlanks(rest.substr(0, comma));
      if (!item.empty()) {
        const std::string_view coding = TrimBlanks(item.substr(0, item.find(';')));
        if (!isToken(coding)) return refuse(400, "Bad Request: malformed Transfer-Encoding");
        ++count;
        lastChunked = EqualFold(coding, "chunked");
        if (lastChunked) ++chunked;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (count == 0) return refuse(400, "Bad Request: empty Transfer-Encoding");
  if (chunked > 1 || (chunked == 1 && !lastChunked)) {
    return refuse(400, "Bad Request: chunked must be the final transfer coding");
  }
  if (count > 1 || !lastChunked) return refuse(501, "Unsupported transfer coding");
  HeadVerdict v;
  v.framing = BodyFraming::kChunked;
  return v;
}

}  // namespace

std::size_t FindHeadEnd(std::string_view buf, std::size_t& from) {
  std::size_t i = from;
  while (true) {
    const auto lf = buf.find('\n', i);
    if (lf == std::string_view::npos) {
      // The last byte may start the next line end; look at it again next time.
      from = buf.empty() ? 0 : buf.size() - 1;
      return std::string_view::npos;
    }
    // An empty line: LF right after the previous line's LF, or after its LF and a CR.
    std::size_t next = lf + 1;
    if (next < buf.size() && buf[next] == '\n') return next + 1;
    if (next + 1 < buf.size() && buf[next] == '\r' && buf[next + 1] == '\n') return next + 2;
    if (next >= buf.size() || (next + 1 == buf.size() && buf[next] == '\r')) {
      from = lf;
      return std::string_view::npos;
    }
    i = next;
  }
}

HeadVerdict ParseRequestHead(std::string_view head, Request& req) {
  std::string_view rest = head;
  std::string_view line;
  if (!nextLine(rest, line)) return refuse(400, "Bad Request");

  // Request line: method SP target SP version.
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return refuse(400, "Bad Request");
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  int major = 0;
  int minor = 0;
  if (!isToken(method) || !isTarget(target) || !parseVersion(version, major, minor)) {
    return refuse(400, "Bad Request");
  }
  if (major != 1) return refuse(505, "HTTP Version Not Supported");
  req.method.assign(method);
  req.target.assign(target);
  req.versionMajor = 1;
  req.versionMinor = minor >= 1 ? 1 : 0;

  // Header fields, up to the empty line.
  std::size_t fields = 0;
  while (true) {
    if (!nextLine(rest, line)) return refuse(400, "Bad Request");
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {
      // Obsolete line folding: the line continues the previous field's value.
      if (req.headers.All().empty()) return refuse(400, "Bad Request");
      const std::string_view more = TrimBlanks(line);
      if (!isFieldValue(more)) return refuse(400, "Bad Request");
      req.headers.AppendToLast(more);
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return refuse(400, "Bad Request");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (!isToken(name) || !isFieldValue(value)) return refuse(400, "Bad Request");
    if (++fields > kMaxHeaderFields) return refuse(431, "Request Header Fields Too Large");
    req.headers.Add(name, value);
  }

  if (!ParseRequestTarget(req.target, req)) return refuse(400, "Bad Request");

  int hosts = 0;
  bool hasLength = false;
  bool hasCoding = false;
  std::uint64_t length = 0;
  for (const auto& [name, value] : req.headers.All()) {
    if (EqualFold(name, "Host")) {
      ++hosts;
    } else if (EqualFold(name, "Content-Length")) {
      std::uint64_t n = 0;
      if (!parseLength(value, n) || (hasLength && n != length)) {
        return refuse(400, "Bad Request: invalid Content-Length");
      }
      hasLength = true;
      length = n;
    } else if (EqualFold(name, "Transfer-Encoding")) {
      hasCoding = true;
    }
  }
  if (hosts > 1) return refuse(400, "Bad Request: more than one Host header");
  if (hosts == 0 && req.versionMinor >= 1) {
    return refuse(400, "Bad Request: missing required Host header");
  }
  if (req.host.empty()) req.host.assign(req.headers.Get("Host"));

  HeadVerdict verdict;
  if (hasCoding) {
    // A length beside a coding, or a coding in HTTP/1.0, is how requests get smuggled.
    if (hasLength || req.versionMinor == 0) {
      return refuse(400, "Bad Request: ambiguous message framing");
    }
    verdict = judgeCodings(req.headers);
    if (verdict.status != 0) return verdict;
    req.chunked = true;
    req.contentLength.reset();
  } else if (hasLength && length > 0) {
    verdict.framing = BodyFraming::kLength;
    verdict.contentLength = length;
    req.contentLength = length;
  } else {
    req.contentLength = 0;
  }
  return verdict;
}

}  // namespace platform
