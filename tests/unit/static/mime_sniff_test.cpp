/*
 * Tests platform::DetectContentType, which maps the leading bytes of a body to a media type
 * string. The cases cover HTML tags in any letter case, XML, PDF and PostScript prefixes, byte
 * order marks, fixed binary signatures, and checks inside MP4 and WebM containers. They also cover
 * the fallback that picks plain text or octet-stream by the presence of certain control bytes.
 * Only the first 512 bytes are examined, and expectAll names the failing case in each message.
 */
#include "platform/static/mime_sniff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Expected results shared by many cases. The two text types carry a utf-8 charset parameter; the
// binary fallback carries none.
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kBinary = "application/octet-stream";

struct Case {
  const char* name;
  std::string data;
  const char* want;
};

void expectAll(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(platform::DetectContentType(c.data), c.want) << c.name;
  }
}

TEST(DetectContentType, HtmlTagsInAnyCaseClosedBySpaceOrBracket) {
  const char* tags[] = {"<!DOCTYPE HTML",
                        "<HTML",
                        "<HEAD",
                        "<SCRIPT",
                        "<IFRAME",
                        "<H1",
                        "<DIV",
                        "<FONT",
                        "<TABLE",
                        "<A",
                        "<STYLE",
                        "<TITLE",
                        "<B",
                        "<BODY",
                        "<BR",
                        "<P",
                        "<!--"};
  for (std::string tag : tags) {
    // The uppercase tag, closed by '>', counts as HTML.
    EXPECT_EQ(platform::DetectContentType(tag + ">rest"), kHtml) << tag;
    std::string lower = tag;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The lowercase tag also matches after leading space, tab, CR, LF and form feed, and a space
    // closes it just as '>' does.
    EXPECT_EQ(platform::DetectContentType(" \t\r\n\x0C" + lower + " x"), kHtml) << lower;
    // With no byte after the tag it is not recognized, so the result falls back to plain text.
    EXPECT_EQ(platform::DetectContentType(tag), kText) << tag << " without a closing byte";
  }
}

TEST(DetectContentType, MarkupLookalikes) {
  // Tag names must match exactly and be closed by a space or '>'. Vertical tab is not skipped as
  // leading whitespace and is itself a binary byte. XML is found after whitespace and only in
  // lowercase, but the PDF signature counts only at the first byte.
  expectAll({
      {"tab does not close a tag", "<html\t>", kText},
      {"longer tag name", "<htmlx>", kText},
      {"unknown heading", "<h2>title</h2>", kText},
      {"vertical tab is no whitespace", "\x0B<html>", kBinary},
      {"xml", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"xml after whitespace", "\r\n <?xml", "text/xml; charset=utf-8"},
      {"xml is case-sensitive", "<?XML version", kText},
      {"pdf", "%PDF-1.7\n", "application/pdf"},
      {"pdf after whitespace", " %PDF-1.7", kText},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
  });
}

TEST(DetectContentType, ByteOrderMarks) {
  // A UTF-16 mark needs at least one more byte after it to give text with the matching charset. A
  // UTF-8 mark gives the usual utf-8 text type, and a two-byte mark alone is treated as ordinary
  // text.
  expectAll({
      {"utf-16be", "\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"utf-16le", "\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"utf-8", "\xEF\xBB\xBFhi", kText},
      {"bom alone is too short", "\xFE\xFF", kText},
  });
}

TEST(DetectContentType, Signatures) {
  // Each signature is matched at the start of the data, except the embedded OpenType case, where
  // "LP" sits after 34 filler bytes. A RIFF header leads to WebP only when the expected bytes
  // follow "WEBP"; otherwise the result is octet-stream.
  expectAll({
      {"icon", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"cursor", "\x00\x00\x02\x00\x01\x00"s, "image/x-icon"},
      {"bmp", "BM\x36\x00\x00\x00"s, "image/bmp"},
      {"gif87a", "GIF87a\x01\x00", "image/gif"},
      {"gif89a", "GIF89a\x01\x00", "image/gif"},
      {"webp", "RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"riff of another kind", "RIFF\x24\x00\x00\x00WEBPXX"s, kBinary},
      {"png", "\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"aiff",
       "FORM\x00\x01\x02\x03"
       "AIFF"s,
       "audio/aiff"},
      {"mp3 with id3", "ID3\x03\x00", "audio/mpeg"},
      {"ogg", "OggS\x00\x02"s, "application/ogg"},
      {"midi", "MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"avi",
       "RIFF\xAA\xBB\xCC\xDD"
       "AVI LIST"s,
       "video/avi"},
      {"wave", "RIFF\xAA\xBB\xCC\xDDWAVEfmt "s, "audio/wave"},
      {"snd", ".snd\x00\x00\x00\x18"s, "audio/basic"},
      {"embedded opentype", std::string(34, '\x07') + "LP", "application/vnd.ms-fontobject"},
      {"truetype", "\x00\x01\x00\x00\x00\x10"s, "font/ttf"},
      {"opentype", "OTTO\x00\x0A"s, "font/otf"},
      {"font collection", "ttcf\x00\x01"s, "font/collection"},
      {"woff", "wOFF\x00\x01"s, "font/woff"},
      {"woff2", "wOF2\x00\x01"s, "font/woff2"},
      {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
      {"rar 4", "Rar!\x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
      {"rar 5", "Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"wasm",
       "\x00"
       "asm\x01\x00\x00\x00"s,
       "application/wasm"},
  });
}

TEST(DetectContentType, Mp4ByItsTypeBox) {
  // The first four bytes form a big-endian box size that must not exceed the data and must be a
  // multiple of four. Brands are read in four-byte slots after "ftyp": the major brand, then
  // compatible brands from offset 16 within the box. The minor version slot at offset 12 is
  // skipped, so "mp41" there does not count. For example, a size of 0x10 ends the box before the
  // slot that holds "mp41".
  expectAll({
      {"major brand",
       "\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00mp42isom"s,
       "video/mp4"},
      {"compatible brand",
       "\x00\x00\x00\x18"
       "ftypisom\x00\x00\x02\x00isommp41"s,
       "video/mp4"},
      {"minor version is no brand",
       "\x00\x00\x00\x14"
       "ftypisommp41iso2"s,
       kBinary},
      {"brand past the box",
       "\x00\x00\x00\x10"
       "ftypisom\x00\x00\x02\x00mp41"s,
       kBinary},
      {"box longer than the data",
       "\x00\x00\x00\x40"
       "ftypmp42\x00\x00\x00\x00"s,
       kBinary},
      {"box size not a multiple of four",
       "\x00\x00\x00\x0D"
       "ftypmp42\x00\x00\x00\x00\x00"s,
       kBinary},
      {"other box", "\x00\x00\x00\x10moovmp42\x00\x00\x00\x00"s, kBinary},
  });
}

TEST(DetectContentType, WebmByItsDocType) {
  // The cases differ only in what follows the common prefix. The doc type is found whether its
  // size takes one byte or four, only "webm" yields video/webm, and 30 extra bytes push it out of
  // the scanned range.
  const std::string ebml = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01"s;
  expectAll({
      {"webm", ebml + "\x42\x82\x84webm\x42\x87"s, "video/webm"},
      {"long size field", ebml + "\x42\x82\x10\x00\x00\x04webm\x42\x87"s, "video/webm"},
      {"matroska", ebml + "\x42\x82\x88matroska\x42\x87"s, kBinary},
      {"doctype too far in", ebml + std::string(30, '\xEC') + "\x42\x82\x84webm\x42\x87"s, kBinary},
  });
}

TEST(DetectContentType, TextOrBinaryByControlBytes) {
  // Only these byte values make a sample binary. Tab, LF, form feed, CR, 0x1B and every byte from
  // 0x20 up leave it as text.
  const std::string binary =
      "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0E\x0F\x10\x11\x12\x13"
      "\x14\x15\x16\x17\x18\x19\x1A\x1C\x1D\x1E\x1F"s;
  // Empty input counts as plain text, not octet-stream.
  EXPECT_EQ(platform::DetectContentType(""), kText);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool isBinary = binary.find(c) != std::string::npos;
    EXPECT_EQ(platform::DetectContentType("text " + std::string(1, c) + " more"),
              isBinary ? kBinary : kText)
        << "byte " << b;
  }
}

TEST(DetectContentType, OnlyTheFirst512BytesCount) {
  // A NUL at index 511 is seen, but one at index 512 is not. For tags, 509 spaces plus "<b>" put
  // '>' at index 511, inside the window. With 510 spaces, '>' lands at index 512, so the tag is
  // never closed.
  expectAll({
      {"binary byte last", std::string(511, 'a') + '\0', kBinary},
      {"binary byte past the limit", std::string(512, 'a') + '\0', kText},
      {"tag closed on the last byte", std::string(509, ' ') + "<b>", kHtml},
      {"tag closed past the limit", std::string(510, ' ') + "<b>", kText},
  });
}

}  // namespace
