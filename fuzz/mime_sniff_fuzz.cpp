/*
 * Fuzzes content sniffing. Each input's detected type must be one of the listed results. Sniffing
 * only the first kSniffLength bytes must give the same type. A binary verdict needs at least one
 * binary byte within that prefix. Any broken rule prints the message and type to stderr and
 * aborts, which the fuzzer reports as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/static/mime_sniff.hpp"

namespace {

// Every string the sniffer may return; known compares exactly and case-sensitively, so any change
// in parameter spelling counts as unknown.
constexpr std::string_view kKnownTypes[] = {
    "text/html; charset=utf-8",
    "text/xml; charset=utf-8",
    "application/pdf",
    "application/postscript",
    "text/plain; charset=utf-16be",
    "text/plain; charset=utf-16le",
    "text/plain; charset=utf-8",
    "image/x-icon",
    "image/bmp",
    "image/gif",
    "image/webp",
    "image/png",
    "image/jpeg",
    "audio/aiff",
    "audio/mpeg",
    "application/ogg",
    "audio/midi",
    "video/avi",
    "audio/wave",
    "audio/basic",
    "video/mp4",
    "video/webm",
    "application/vnd.ms-fontobject",
    "font/ttf",
    "font/otf",
    "font/collection",
    "font/woff",
    "font/woff2",
    "application/x-gzip",
    "application/zip",
    "application/x-rar-compressed",
    "application/wasm",
    "application/octet-stream",
};

bool known(std::string_view type) {
  for (auto t : kKnownTypes) {
    if (t == type) return true;
  }
  return false;
}

bool hasBinaryByte(std::string_view data) {
  for (char ch : data) {
    const auto b = static_cast<unsigned char>(ch);
    // Control bytes other than 0x09, 0x0A, 0x0C, 0x0D and 0x1B count as binary; e.g. 0x0B is
    // binary but 0x0A is not.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return true;
    }
  }
  return false;
}

void fail(const char* what, const std::string& type) {
  std::fprintf(stderr, "%s: %s\n", what, type.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const std::string type = platform::DetectContentType(data);
  if (!known(type)) fail("unknown type", type);

  // substr clamps, so an input shorter than kSniffLength is checked against itself.
  const std::string_view head = data.substr(0, platform::kSniffLength);
  if (platform::DetectContentType(head) != type)
    fail("bytes past the limit changed the type", type);
  if (type == "application/octet-stream" && !hasBinaryByte(head)) {
    fail("binary without a binary byte", type);
  }
  return 0;
}
