/*
 * Builds extension-to-content-type tables and answers lookups from them. A table starts from the
 * built-in types, then takes each readable mime.types file line by line through addLine, which
 * splits on blanks, drops comments and malformed types and lowercases extensions. The pinned types
 * are written over everything last. TypeByExtension reads one such table per process, built on
 * first use from the host's files (none on Windows) and kept in a function-local static, so all
 * later lookups share it without locking.
 */
#include "platform/static/mime_types.hpp"

#include <fstream>
#include <iterator>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kUtf8Charset = "; charset=utf-8";

// No '\n' here because AddMimeTypes has already cut the text at it; a '\r' left by CRLF files
// counts as a blank and is dropped.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// "type/subtype", both tokens; parameters have no place in a mime.types line.
bool isMediaType(std::string_view s) {
  const auto slash = s.find('/');
  return slash != std::string_view::npos && isToken(s.substr(0, slash)) &&
         isToken(s.substr(slash + 1));
}

// Only non-empty runs are kept, so blanks at the ends or repeated blanks never make an empty
// field, and each field has a front character. Example: " text/css\tcss  " gives {"text/css",
// "css"}.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

void addLine(MimeTable& table, std::string_view line) {
  const auto words = fields(line);
  // A line needs a type and at least one extension, and a first field starting with '#' marks a
  // comment line. Example: "text/plain txt TEXT # note" maps ".txt" and ".text" to "text/plain;
  // charset=utf-8".
  if (words.size() < 2 || words[0].front() == '#' || !isMediaType(words[0])) return;
  std::string type(words[0]);
  // Text without a declared charset is served as UTF-8, like the built-in text types.
  if (lowerAscii(type).starts_with("text/")) type += kUtf8Charset;
  for (std::size_t i = 1; i < words.size(); ++i) {
    // A field starting with '#' ends the extensions; the rest of the line is a comment.
    if (words[i].front() == '#') break;
    // Stored lower case with a dot prepended, and a later line or file overwrites an earlier
    // mapping for the same extension.
    table.insert_or_assign(std::string(".").append(lowerAscii(words[i])), type);
  }
}

// Replaces out with the whole file. Returns false only when the file cannot be opened or a read
// fails hard, because reaching the end is not an error.
bool readFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

const MimeTable& hostTable() {
#ifdef _WIN32
  // No files are read on Windows, so the table holds the built-in types with the pinned ones over
  // them.
  static const MimeTable table = LoadMimeTable({});
#else
  // Read in this order, so an entry in a later file wins over one in an earlier file.
  static const std::filesystem::path files[] = {
      "/etc/mime.types",
      "/etc/apache2/mime.types",
      "/etc/httpd/conf/mime.types",
  };
  // Initialised once; later callers wait for the first one to finish.
  static const MimeTable table = LoadMimeTable(files);
#endif
  return table;
}

}  // namespace

MimeTable BuiltinMimeTypes() {
  return {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  };
}

MimeTable PinnedMimeTypes() {
  return {
      {".m2ts", "video/mp2t"},
      {".mts", "video/mp2t"},
      {".ts", "video/mp2t"},
  };
}

void AddMimeTypes(MimeTable& table, std::string_view text) {
  while (!text.empty()) {
    // Each line is the text up to the next '\n'; the last line need not end with one.
    const auto end = text.find('\n');
    addLine(table, text.substr(0, end));
    // Drops the line and its newline. With no newline left, the whole rest is consumed, which ends
    // the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

MimeTable LoadMimeTable(std::span<const std::filesystem::path> files) {
  // Built-ins come first so any host file may override them.
  MimeTable table = BuiltinMimeTypes();
  std::string text;
  for (const auto& path : files) {
    // text is reused for each file because readFile replaces its content; an unreadable file
    // leaves the table unchanged.
    if (readFile(path, text)) AddMimeTypes(table, text);
  }
  // The temporary map lives until the loop ends, so its values can be moved out.
  for (auto& [ext, type] : PinnedMimeTypes()) table.insert_or_assign(ext, std::move(type));
  return table;
}

std::string LookupMimeType(const MimeTable& table, std::string_view ext) {
  // Keys are stored lower case, so ext is lowercased to match, and ".JPG" finds ".jpg". The dot
  // must be included.
  const auto it = table.find(lowerAscii(ext));
  return it == table.end() ? std::string() : it->second;
}

// The first caller pays for reading the host files; later calls only look up.
std::string TypeByExtension(std::string_view ext) { return LookupMimeType(hostTable(), ext); }

}  // namespace platform
