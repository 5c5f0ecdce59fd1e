/*
 * Guesses a content type from the first bytes of some data. DetectContentType cuts the data to
 * kSniffLength and tries the kSignatures entries in order, returning the type of the first one
 * whose matcher accepts. Each Signature pairs a matcher function with its pattern, mask and type,
 * so the table's order sets priority and the HTML entries are tried first. When no entry matches,
 * any byte from the binary set gives application/octet-stream; anything else is plain UTF-8 text.
 */
#include "platform/static/mime_sniff.hpp"

#include <cstdint>

namespace platform {
namespace {

using namespace std::string_view_literals;

// Declared ahead because Matcher's parameter type refers to Signature, while Signature holds a
// Matcher.
struct Signature;
using Matcher = bool (*)(std::string_view data, const Signature& sig);

struct Signature {
  Matcher matches;
  // The bytes a matcher compares against; the mp4 and webm entries leave it empty and check
  // structure instead.
  std::string_view pattern;
  std::string_view mask;  // ANDed with the data before comparing, byte for byte with pattern
  std::string_view type;
};

constexpr std::string_view kHtml = "text/html; charset=utf-8";

unsigned char byteAt(std::string_view data, std::size_t i) {
  return static_cast<unsigned char>(data[i]);
}

// The accepted whitespace is tab, newline, form feed, carriage return and space; vertical tab does
// not count.
bool isWhitespace(char c) { return c == '\t' || c == '\n' || c == '\x0C' || c == '\r' || c == ' '; }

std::string_view skipWhitespace(std::string_view data) {
  std::size_t i = 0;
  while (i < data.size() && isWhitespace(data[i])) ++i;
  return data.substr(i);
}

// Only ASCII letters change, which lets htmlTag compare data in any case against the upper-case
// patterns in the table.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool exact(std::string_view data, const Signature& sig) { return data.starts_with(sig.pattern); }

bool masked(std::string_view data, const Signature& sig) {
  // Data shorter than the pattern never matches, even where the mask would ignore the missing
  // bytes; this is why a byte-order-mark entry needs two more bytes.
  if (data.size() < sig.pattern.size()) return false;
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    if ((byteAt(data, i) & static_cast<unsigned char>(sig.mask[i])) !=
        static_cast<unsigned char>(sig.pattern[i])) {
      return false;
    }
  }
  return true;
}

bool afterWhitespace(std::string_view data, const Signature& sig) {
  return skipWhitespace(data).starts_with(sig.pattern);
}

// A tag name in any letter case after optional whitespace, closed by a space or ">".
bool htmlTag(std::string_view data, const Signature& sig) {
  data = skipWhitespace(data);
  // The `<=` demands one byte after the tag name: "<html" alone fails, while "<html>" and "<html
  // lang" match.
  if (data.size() <= sig.pattern.size()) return false;
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    if (upperAscii(data[i]) != sig.pattern[i]) return false;
  }
  const char next = data[sig.pattern.size()];
  return next == ' ' || next == '>';
}

std::uint32_t bigEndian32(std::string_view data) {
  // Joins the first four bytes, most significant first; mp4 has already checked that twelve are
  // present.
  return static_cast<std::uint32_t>(byteAt(data, 0)) << 24 | byteAt(data, 1) << 16 |
         byteAt(data, 2) << 8 | byteAt(data, 3);
}

// An ISO base media file whose "ftyp" box names an "mp4" brand, major or compatible.
bool mp4(std::string_view data, const Signature&) {
  if (data.size() < 12) return false;
  const std::uint32_t boxSize = bigEndian32(data);
  // The declared box must fit in the data and be a multiple of four: a box size of 24 needs 24
  // bytes, and its brands are then read at offsets 16 and 20.
  if (data.size() < boxSize || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  if (data.substr(8, 3) == "mp4") return true;
  // Brands from offset 16 on, four bytes each; 12 to 15 hold the minor version.
  for (std::size_t at = 16; at < boxSize; at += 4) {
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Length in bytes of the EBML variable-size integer that begins with b.
std::size_t vintLength(unsigned char b) {
  std::size_t length = 1;
  // Counts the leading zero bits plus one, capped at 8: a first byte of 0x81 gives 1, 0x40 gives
  // 2, and 0x00 gives 8.
  for (unsigned mask = 0x80; length < 8 && (b & mask) == 0; mask >>= 1) ++length;
  return length;
}

// An EBML document whose DocType element, within the first 38 bytes, says "webm".
bool webm(std::string_view data, const Signature&) {
  if (!data.starts_with("\x1A\x45\xDF\xA3"sv)) return false;
  // The marker is searched for from just after the four-byte header up to offset 37, and each
  // candidate position needs a following byte.
  for (std::size_t at = 4; at + 1 < data.size() && at < 38; ++at) {
    if (byteAt(data, at) != 0x42 || byteAt(data, at + 1) != 0x82) continue;
    std::size_t value = at + 2;
    if (value >= data.size()) return false;
    // Skips the size field, whose length comes from its first byte.
    value += vintLength(byteAt(data, value));
    // At least five bytes must follow the size field before zero padding is skipped and the name
    // is compared.
    if (value + 4 >= data.size()) return false;
    while (value < data.size() && data[value] == '\0') ++value;
    if (data.substr(value).starts_with("webm")) return true;
  }
  return false;
}

// Every HTML entry uses the htmlTag matcher and the same HTML type, with no mask.
constexpr Signature html(std::string_view tag) { return {htmlTag, tag, {}, kHtml}; }

// The first entry that matches wins, so an entry placed earlier takes precedence over later ones
// that would also match.
constexpr Signature kSignatures[] = {
    html("<!DOCTYPE HTML"),
    html("<HTML"),
    html("<HEAD"),
    html("<SCRIPT"),
    html("<IFRAME"),
    html("<H1"),
    html("<DIV"),
    html("<FONT"),
    html("<TABLE"),
    html("<A"),
    html("<STYLE"),
    html("<TITLE"),
    html("<B"),
    html("<BODY"),
    html("<BR"),
    html("<P"),
    html("<!--"),
    {afterWhitespace, "<?xml", {}, "text/xml; charset=utf-8"},
    {exact, "%PDF-", {}, "application/pdf"},
    {exact, "%!PS-Adobe-", {}, "application/postscript"},

    // Byte-order marks, recognised only when at least two more bytes follow.
    {masked, "\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
    {masked, "\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"},
    {masked, "\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"},

    {exact, "\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {exact, "\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {exact, "BM", {}, "image/bmp"},
    {exact, "GIF87a", {}, "image/gif"},
    {exact, "GIF89a", {}, "image/gif"},
    {masked,
     "RIFF\x00\x00\x00\x00"
     "WEBPVP"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {exact, "\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
    {exact, "\xFF\xD8\xFF"sv, {}, "image/jpeg"},

    {masked,
     "FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {exact, "ID3", {}, "audio/mpeg"},
    {exact, "OggS\x00"sv, {}, "application/ogg"},
    {exact, "MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {masked,
     "RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {masked,
     "RIFF\x00\x00\x00\x00"
     "WAVE"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    {exact, ".snd", {}, "audio/basic"},
    {mp4, {}, {}, "video/mp4"},
    {webm, {}, {}, "video/webm"},

    // Embedded OpenType: "LP" at offset 34.
    {masked,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\xFF\xFF"sv,
     "application/vnd.ms-fontobject"},
    {exact, "\x00\x01\x00\x00"sv, {}, "font/ttf"},
    {exact, "OTTO", {}, "font/otf"},
    {exact, "ttcf", {}, "font/collection"},
    {exact, "wOFF", {}, "font/woff"},
    {exact, "wOF2", {}, "font/woff2"},

    {exact, "\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    {exact, "PK\x03\x04"sv, {}, "application/zip"},
    // RAR 1.5 to 4.x and RAR 5.
    {exact, "Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {exact, "Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    {exact, "\x00\x61\x73\x6D"sv, {}, "application/wasm"},
};

// Runs at compile time to confirm that each masked entry has one mask byte per pattern byte,
// because masked indexes both by the same position.
constexpr bool masksFitPatterns() {
  for (const auto& sig : kSignatures) {
    if (sig.matches == masked && sig.mask.size() != sig.pattern.size()) return false;
  }
  return true;
}
static_assert(masksFitPatterns());

bool isBinary(unsigned char b) {
  // Control bytes count as binary except tab, newline, form feed, carriage return and 0x1B; bytes
  // 0x7F and above never do.
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  // Only the first kSniffLength bytes are examined, whatever length the caller passes.
  data = data.substr(0, kSniffLength);
  for (const auto& sig : kSignatures) {
    if (sig.matches(data, sig)) return std::string(sig.type);
  }
  for (char c : data) {
    // A single binary byte anywhere in the examined prefix is enough for application/octet-stream.
    if (isBinary(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  // Data without binary bytes, including empty data, is reported as UTF-8 plain text.
  return "text/plain; charset=utf-8";
}

}  // namespace platform
