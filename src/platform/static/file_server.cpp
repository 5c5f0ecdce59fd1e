/*
 * Answers GET requests from a directory tree. Serve maps the URL path under the root, opens it,
 * and branches to serveDirectory or serveRegularFile; both send a file's bytes through
 * serveContent. serveContent applies the conditional headers and picks the type from the extension
 * or by sniffing. It then parses Range and sends the whole file, one range, or a
 * multipart/byteranges body. Open and stat failures become 404, 403 or 500 through replyFileError,
 * and redirects keep a trailing slash on directories and none on files.
 */
#include "platform/static/file_server.hpp"

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fs/file.hpp"
#include "platform/fs/native_path.hpp"
#include "platform/http/error_reply.hpp"
#include "platform/http/http_date.hpp"
#include "platform/http/query.hpp"
#include "platform/static/byte_range.hpp"
#include "platform/static/dir_listing.hpp"
#include "platform/static/mime_sniff.hpp"
#include "platform/static/mime_types.hpp"
#include "platform/static/preconditions.hpp"
#include "platform/static/static_path.hpp"
#include "platform/text/diag_log.hpp"
#include "platform/text/error.hpp"
#include "platform/text/log_format.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A request path ending in this is redirected to "./", so each index page is reached only through
// its directory's URL.
constexpr std::string_view kIndexPage = "/index.html";

// Only Windows applies the extra name check; elsewhere every name NativePath accepts goes on.
bool unsafeHostPath(std::string_view rel) {
#ifdef _WIN32
  return IsUnsafeWindowsPath(rel);
#else
  (void)rel;
  return false;
#endif
}

asio::awaitable<void> replyFileError(ResponseWriter& w, std::error_code ec) {
  // A missing entry or a non-directory inside the path reads as 404, denied access as 403, and
  // anything else as 500.
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    co_await WriteError(w, "404 page not found", 404);
  } else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    co_await WriteError(w, "403 Forbidden", 403);
  } else {
    co_await WriteError(w, "500 Internal Server Error", 500);
  }
}

// A redirect relative to the requested URL, so that it survives any prefix in front of it.
void localRedirect(ResponseWriter& w, const Request& req, std::string location) {
  // The query is carried over so the redirected request keeps its parameters.
  if (!req.rawQuery.empty()) {
    location += '?';
    location += req.rawQuery;
  }
  w.Header().Set("Location", location);
  w.WriteHeader(301);
}

void writeNotModified(ResponseWriter& w) {
  // A 304 has no body, so the headers that would describe one are removed before the status goes
  // out.
  w.Header().Del("Content-Type");
  w.Header().Del("Content-Length");
  w.WriteHeader(304);
}

std::string contentTypeOf(std::string_view name, File& f) {
  // A name whose extension TypeByExtension knows is typed without reading the file; only otherwise
  // is the content sniffed.
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    if (std::string t = TypeByExtension(name.substr(dot)); !t.empty()) return t;
  }
  std::array<char, kSniffLength> head;
  std::size_t n = 0;
  // Reads repeat until the buffer fills, a read fails, or end of file is reached; a file shorter
  // than kSniffLength is sniffed on what it has.
  while (n < head.size()) {
    std::error_code ec;
    const std::size_t got = f.Read({head.data() + n, head.size() - n}, ec);
    if (ec || got == 0) break;
    n += got;
  }
  return DetectContentType({head.data(), n});
}

std::string randomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string b;
  // Each rd() call supplies eight hex digits from its low 32 bits, so eight calls give 64 digits,
  // which are then cut to 60.
  while (b.size() < 60) {
    unsigned v = rd();
    for (int k = 0; k < 8; ++k, v >>= 4) b += kHex[v & 0xF];
  }
  b.resize(60);
  return b;
}

asio::awaitable<void> sendMultipart(ResponseWriter& w, File& f, std::uint64_t size,
                                    const std::string& ctype,
                                    const std::vector<ByteRange>& ranges) {
  const std::string boundary = randomBoundary();
  std::vector<std::string> heads;
  heads.reserve(ranges.size());
  // The full body length is summed before anything is written so that Content-Length can be set:
  // each part head plus its range's length, then the closing boundary.
  std::uint64_t total = 0;
  for (const ByteRange& r : ranges) {
    // Only the first head lacks the leading CRLF; for every later part that CRLF ends the previous
    // part's data.
    std::string head = heads.empty() ? "--" : "\r\n--";
    head += boundary;
    head += "\r\nContent-Range: " + r.ContentRange(size);
    head += "\r\nContent-Type: " + ctype + "\r\n\r\n";
    total += head.size() + r.length;
    heads.push_back(std::move(head));
  }
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  total += tail.size();

  Headers& h = w.Header();
  h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  // Content-Length is left out under a Content-Encoding, since the bytes sent would then differ
  // from the total computed here.
  if (h.Get("Content-Encoding").empty()) h.Set("Content-Length", std::to_string(total));
  w.WriteHeader(206);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // A failed write ends the reply at once, and the closing boundary is not sent.
    if (auto ec = co_await w.Write(heads[i])) co_return;
    if (auto ec = co_await w.WriteFile(f, ranges[i].start, ranges[i].length)) co_return;
  }
  co_await w.Write(tail);
}

// A regular file's reply once it is open: preconditions, type, ranges, body.
asio::awaitable<void> serveContent(ResponseWriter& w, const Request& req, std::string_view name,
                                   File& f, const File::Stat& st) {
  Headers& h = w.Header();
  // Last-Modified is set before the precondition check, so 412 and 304 replies carry it too.
  h.Set("Last-Modified", FormatHttpDate(st.modUnixSeconds));
  switch (CheckPreconditions(req.headers, st.modUnixSeconds)) {
    case Precondition::kFailed:
      w.WriteHeader(412);
      co_return;
    case Precondition::kNotModified:
      writeNotModified(w);
      co_return;
    case Precondition::kProceed:
      break;
  }
  std::string_view rangeHeader = req.headers.Get("Range");
  // A Range that fails If-Range is ignored, and the whole file goes out with 200.
  if (!rangeHeader.empty() && !IfRangeHolds(req.headers, st.modUnixSeconds)) rangeHeader = {};

  const std::string ctype = contentTypeOf(name, f);
  h.Set("Content-Type", ctype);
  h.Set("Accept-Ranges", "bytes");
  // An empty rangeHeader makes ParseRange return kOk with no ranges, which is the whole-file case
  // below.
  const RangeRequest rr = ParseRange(rangeHeader, st.size);
  if (rr.status != RangeStatus::kOk) {
    if (rr.status == RangeStatus::kNoOverlap)
      h.Set("Content-Range", Sprintf("bytes */%d", st.size));
    co_await WriteError(w, RangeErrorText(rr.status), 416);
    co_return;
  }
  if (rr.ranges.size() > 1) {
    co_await sendMultipart(w, f, st.size, ctype, rr.ranges);
    co_return;
  }
  ByteRange body{0, st.size};
  int status = 200;
  if (rr.ranges.size() == 1) {
    body = rr.ranges.front();
    status = 206;
    h.Set("Content-Range", body.ContentRange(st.size));
  }
  // The same rule as in multipart replies applies: no Content-Length under a Content-Encoding.
  if (h.Get("Content-Encoding").empty()) h.Set("Content-Length", std::to_string(body.length));
  w.WriteHeader(status);
  // An empty file or range sends headers only.
  if (body.length > 0) co_await w.WriteFile(f, body.start, body.length);
}

asio::awaitable<void> serveDirectory(ResponseWriter& w, const Request& req, std::string_view upath,
                                     const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    co_await replyFileError(w, ec);
    co_return;
  }
  // The directory is first checked to be readable. A path without a trailing slash is then
  // redirected to "name/", so relative links on the page resolve inside the directory.
  if (!upath.ends_with('/')) {
    localRedirect(w, req, RelativeUrlRef(std::string(UrlPathBase(upath)) + "/"));
    co_return;
  }

  File index = File::Open(dir / "index.html", File::kRead, 0, ec);
  File::Stat indexStat;
  // GetStat's error code is empty on success; the index is served only if it opens, stats and is
  // not itself a directory, and otherwise the listing is built.
  if (!ec && !index.GetStat(indexStat) && !indexStat.isDir) {
    co_await serveContent(w, req, "index.html", index, indexStat);
    co_return;
  }
  index.Close();

  const auto written = fs::last_write_time(dir, ec);
  if (ec) {
    co_await replyFileError(w, ec);
    co_return;
  }
  // The write time is converted to Unix seconds, rounded down, to match the whole-second precision
  // of HTTP dates.
  const std::int64_t modTime =
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written))
          .time_since_epoch()
          .count();
  if (NotModifiedSince(req.headers, modTime)) {
    writeNotModified(w);
    co_return;
  }
  w.Header().Set("Last-Modified", FormatHttpDate(modTime));

  std::vector<ListingEntry> entries;
  for (const fs::directory_iterator end; it != end;) {
    std::error_code typeEc;  // an entry that cannot be followed lists as a plain name
    entries.push_back({disk::Utf8Path(it->path().filename()), it->is_directory(typeEc)});
    it.increment(ec);
    // An error while stepping through entries stops the loop and turns the whole reply into a 500.
    if (ec) break;
  }
  if (ec) {
    DiagLine(Sprintf("http: error reading directory: %v",
                     Error::FromCode("readdir", disk::Utf8Path(dir), ec)));
    co_await WriteError(w, "Error reading directory", 500);
    co_return;
  }
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  co_await w.Write(DirListingPage(std::move(entries)));
}

asio::awaitable<void> serveRegularFile(ResponseWriter& w, const Request& req,
                                       std::string_view upath, std::string_view rel, File& f,
                                       const File::Stat& st) {
  // A file requested with a trailing slash is redirected to "../name"; when the base is "/" or "."
  // the target is just "../".
  if (upath.ends_with('/')) {
    std::string_view base = UrlPathBase(upath);
    if (base == "/" || base == ".") base = {};
    localRedirect(w, req, "../" + EscapeUrlPath(base));
    co_return;
  }
  co_await serveContent(w, req, UrlPathBase(rel), f, st);
}

}  // namespace

FileServer::FileServer(std::filesystem::path root) : root_(std::move(root)) {
  // An empty root serves the working directory.
  if (root_.empty()) root_ = ".";
}

asio::awaitable<void> FileServer::Serve(ResponseWriter& w, const Request& req) const {
  std::string upath = req.path;
  if (!upath.starts_with('/')) upath.insert(0, 1, '/');
  // This check runs on the path as given, so "/dir/index.html" redirects to "./", which resolves
  // to "/dir/".
  if (upath.ends_with(kIndexPage)) {
    localRedirect(w, req, "./");
    co_return;
  }
  const std::string rel = StaticRelativePath(upath);
  std::error_code ec;
  // A NUL would cut the name short; on Windows more names cannot be trusted.
  const fs::path relNative = disk::NativePath(rel, ec);
  if (ec || unsafeHostPath(rel)) {
    co_await WriteError(w, "500 Internal Server Error", 500);
    co_return;
  }
  // An empty relative path means the root itself, so no element is appended.
  const fs::path full = rel.empty() ? root_ : root_ / relNative;
#ifdef _WIN32
  // Directories cannot be opened as files here: ask for the kind first.
  const fs::file_status kind = fs::status(full, ec);
  if (!ec && fs::is_directory(kind)) {
    co_await serveDirectory(w, req, upath, full);
    co_return;
  }
  File f;
  if (!ec) f = File::Open(full, File::kRead, 0, ec);
#else
  // One open and one fstat per request: the open tells missing from forbidden, the fstat a
  // file from a directory.
  File f = File::Open(full, File::kRead, 0, ec);
#endif
  File::Stat st;
  if (!ec) ec = f.GetStat(st);
  if (ec) {
    co_await replyFileError(w, ec);
    co_return;
  }
  // The open handle is released before serveDirectory works on the directory again by path.
  if (st.isDir) {
    f.Close();
    co_await serveDirectory(w, req, upath, full);
    co_return;
  }
  co_await serveRegularFile(w, req, upath, rel, f, st);
}

}  // namespace platform
