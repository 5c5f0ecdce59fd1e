// Round trip through the multipart reader: parts of any content, written as a correct writer
// writes them (a boundary that no content line starts with, delimiters in one line-end style),
// read back exactly as they were written, in a CRLF body and in an LF body alike, whatever the
// chunking of the body. Content is free to hold delimiters of the other style and other
// look-alikes of the boundary.
//
// Input: one byte for the chunking and the way of reading, one for the boundary's length and the
// shape of the body, the boundary's seed, then parts: a length byte (255: the rest of the input;
// its low bit also makes the part a file) and that many content bytes.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chunked_body.hpp"
#include "platform/multipart/multipart_reader.hpp"

namespace {

namespace asio = boost::asio;

void check(bool ok) {
  if (!ok) std::abort();
}

// Characters a boundary may hold (the space left out: it may not end one).
constexpr std::string_view kBoundaryChars =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=?";

struct Part {
  std::string formName;
  std::string fileName;
  std::string content;
  bool operator==(const Part&) const = default;
};

struct Shape {
  std::string lineEnd;  // "\r\n" or "\n"
  std::string padding;  // after each "--boundary"
  bool preamble = false;
  bool epilogue = false;
};

// Whether a line of content starts with "--boundary": the content's own first line, which
// follows the header block, or any line after a line end of the style.
bool startsALine(const std::string& content, const std::string& dashBoundary,
                 const std::string& lineEnd) {
  return content.starts_with(dashBoundary) ||
         content.find(lineEnd + dashBoundary) != std::string::npos;
}

// The seed, lengthened until no content line starts with it, as a correct writer chooses.
std::string chooseBoundary(std::string boundary, const std::vector<Part>& parts,
                           const std::string& lineEnd) {
  for (std::size_t i = 0;; ++i) {
    bool clash = false;
    for (const Part& p : parts) clash = clash || startsALine(p.content, "--" + boundary, lineEnd);
    if (!clash) return boundary;
    boundary += kBoundaryChars[i % kBoundaryChars.size()];
  }
}

std::string writeBody(const std::string& boundary, const std::vector<Part>& parts, const Shape& s) {
  const std::string dash = "--" + boundary;
  const std::string& eol = s.lineEnd;
  std::string body;
  // Look-alikes of a delimiter that are none: a longer boundary, one mid-line.
  if (s.preamble) body += dash + "x " + dash + "\r" + eol;
  for (const Part& p : parts) {
    body += dash + s.padding + eol + "Content-Disposition: form-data; name=\"" + p.formName + "\"";
    if (!p.fileName.empty()) body += "; filename=\"" + p.fileName + "\"";
    body += eol + eol + p.content + eol;
  }
  body += dash + "--" + s.padding;
  if (s.epilogue) body += eol + "epilogue " + dash + eol + dash + "--" + eol;
  return body;
}

asio::awaitable<void> readAll(platform::MultipartReader& r, bool byView, std::vector<Part>& out,
                              std::error_code& end) {
  std::vector<char> buf(5);
  for (;;) {
    std::error_code ec;
    const platform::MultipartPart* got = co_await r.NextPart(ec);
    if (got == nullptr) {
      end = ec;
      co_return;
    }
    Part p{got->formName, got->fileName, ""};
    while (!ec) {
      if (byView) {
        const std::string_view v = co_await r.ReadView(ec);
        p.content += v;
      } else {
        const std::size_t n = co_await r.ReadSome(buf, ec);
        p.content.append(buf.data(), n);
      }
    }
    if (ec != platform::BodyEnd()) {
      end = ec;
      co_return;
    }
    out.push_back(std::move(p));
  }
}

void checkRoundTrip(const std::string& boundary, const std::string& body,
                    const std::vector<Part>& parts, std::size_t chunk, bool byView) {
  asio::io_context io;
  fuzzsupport::ChunkedBody source(body, chunk);
  platform::MultipartReader reader(source, boundary);
  std::vector<Part> got;
  std::error_code end;
  asio::co_spawn(io, readAll(reader, byView, got, end), asio::detached);
  io.run();
  check(end == platform::BodyEnd());
  check(got == parts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  const bool byView = (data[0] >> 4) & 1;
  const std::size_t seedLength = 1 + data[1] % 16;
  static const char* const paddings[] = {"", " ", "\t ", " \t "};
  Shape s;
  s.padding = paddings[(data[1] >> 4) & 3];
  s.preamble = (data[1] >> 6) & 1;
  s.epilogue = (data[1] >> 7) & 1;
  if (size < 2 + seedLength) return 0;
  std::string seed;
  for (std::size_t i = 0; i < seedLength; ++i) {
    const char c = static_cast<char>(data[2 + i]);
    seed += kBoundaryChars.find(c) != std::string_view::npos
                ? c
                : kBoundaryChars[data[2 + i] % kBoundaryChars.size()];
  }

  std::vector<Part> parts;
  for (std::size_t at = 2 + seedLength; at < size;) {
    const std::uint8_t lengthByte = data[at++];
    const std::size_t length =
        lengthByte == 255 ? size - at : std::min<std::size_t>(lengthByte, size - at);
    const std::string name = "f" + std::to_string(parts.size());
    parts.push_back({name, lengthByte & 1 ? name + ".bin" : "",
                     std::string(reinterpret_cast<const char*>(data + at), length)});
    at += length;
  }

  for (const char* lineEnd : {"\r\n", "\n"}) {
    s.lineEnd = lineEnd;
    const std::string boundary = chooseBoundary(seed, parts, s.lineEnd);
    const std::string body = writeBody(boundary, parts, s);
    checkRoundTrip(boundary, body, parts, body.size(), true);
    checkRoundTrip(boundary, body, parts, chunk, byView);
  }
  return 0;
}
