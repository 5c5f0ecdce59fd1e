/*
 * Checks MultipartReader, which reads a multipart body from a BodyReader one part at a time.
 * NextPart parses the delimiter line and part headers and returns the part, or nullptr with the
 * reason for the end in `ec`. ReadView or ReadSome then return the part's content until they set
 * `ec`. ChunkedBody serves a string in capped reads, and `collect` and `readBody` run that whole
 * sequence so tables can compare results across chunk sizes and read styles. Other tests cover the
 * header-block limit, many small parts, one large part, skipping unread content, repeated end
 * signals, and OpenMultipartReader's checks on the request Content-Type.
 */
#include "platform/multipart/multipart_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "support/run_awaitable.hpp"

namespace {

namespace asio = boost::asio;
using platform::BodyEnd;
using platform::MultipartErrc;
using platform::MultipartReader;
using testsupport::RunAwaitable;

// A body that hands out at most `chunk` bytes per read and then ends with `end`.
class ChunkedBody : public platform::BodyReader {
 public:
  // `end` defaults to BodyEnd, the normal end; other codes make the body end with an error.
  ChunkedBody(std::string data, std::size_t chunk, std::error_code end = BodyEnd())
      : data_(std::move(data)), chunk_(chunk), end_(end) {}

  asio::awaitable<std::size_t> ReadSome(std::span<char> buf, std::error_code& ec) override {
    ec.clear();
    // Once all data is served, every later call returns 0 with `end_`, so the end repeats.
    if (pos_ == data_.size()) {
      ec = end_;
      co_return 0;
    }
    // Each read is capped by the caller's span, the chunk size and the bytes left.
    const std::size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    co_return n;
  }

 private:
  std::string data_;
  std::size_t chunk_;
  std::error_code end_;
  std::size_t pos_ = 0;
};

struct GotPart {
  std::string formName;
  std::string fileName;
  std::string data;
  std::vector<platform::Headers::Field> headers;
  // Defaulted equality compares the headers as well, so chunking must not change them.
  bool operator==(const GotPart&) const = default;
};

struct Collected {
  std::vector<GotPart> parts;
  std::string end;  // the text that NextPart ended with
  std::size_t largestView = 0;
  // `largestView` is left out of equality, since view sizes depend on chunking.
  bool operator==(const Collected& o) const { return parts == o.parts && end == o.end; }
};

// Reads every part whole: through ReadView when span is 0, else through ReadSome into a span of
// that size.
asio::awaitable<Collected> collect(MultipartReader& r, std::size_t span) {
  Collected out;
  std::vector<char> buf(span);
  for (;;) {
    std::error_code ec;
    const platform::MultipartPart* part = co_await r.NextPart(ec);
    // A null part ends the body. Its message is "EOF" for a normal end, or the error's message
    // otherwise.
    if (part == nullptr) {
      out.end = ec.message();
      co_return out;
    }
    // Name and headers are copied before the content is read.
    GotPart got{part->formName, part->fileName, "", part->headers.All()};
    EXPECT_EQ(part->IsFile(), !part->fileName.empty());
    // A returned part leaves `ec` clear. Reading goes on until a read sets it, at the end of the
    // part or on an error, and the next NextPart reports which.
    while (!ec) {
      if (span == 0) {
        const std::string_view v = co_await r.ReadView(ec);
        // Reads never return nothing without setting `ec`, so this loop cannot spin.
        EXPECT_TRUE(ec || !v.empty());
        out.largestView = std::max(out.largestView, v.size());
        got.data += v;
      } else {
        const std::size_t n = co_await r.ReadSome(buf, ec);
        EXPECT_TRUE(ec || n > 0);
        got.data.append(buf.data(), n);
      }
    }
    out.parts.push_back(std::move(got));
  }
}

Collected readBody(const std::string& boundary, const std::string& body, std::size_t chunk,
                   std::size_t span = 0, std::error_code end = BodyEnd()) {
  // The source and reader live on this frame until RunAwaitable has run the coroutine to
  // completion.
  ChunkedBody source(body, chunk, end);
  MultipartReader reader(source, boundary);
  return RunAwaitable(collect(reader, span));
}

std::string errText(MultipartErrc e) { return std::error_code(e).message(); }

// One header line naming the field "a".
const std::string kCD = "Content-Disposition: form-data; name=\"a\"\r\n";

struct WantPart {
  std::string formName;
  std::string fileName;
  std::string data;
};

struct BodyCase {
  const char* name;
  std::string body;  // with the boundary "b"
  std::vector<WantPart> parts;
  std::string end;
  // Lets a case end its source with an error instead of BodyEnd.
  std::error_code bodyEnd = BodyEnd();
};

// Each body gives exactly its parts and its end, read whole, in small chunks and through small
// spans alike.
void expectBodies(std::span<const BodyCase> cases) {
  for (const auto& c : cases) {
    // A chunk of body size plus one delivers the whole body in one read, which gives the reference
    // result.
    const Collected whole = readBody("b", c.body, c.body.size() + 1, 0, c.bodyEnd);
    EXPECT_EQ(whole.parts.size(), c.parts.size()) << c.name;
    for (std::size_t i = 0; i < std::min(c.parts.size(), whole.parts.size()); ++i) {
      EXPECT_EQ(whole.parts[i].formName, c.parts[i].formName) << c.name;
      EXPECT_EQ(whole.parts[i].fileName, c.parts[i].fileName) << c.name;
      EXPECT_EQ(whole.parts[i].data, c.parts[i].data) << c.name;
    }
    EXPECT_EQ(whole.end, c.end) << c.name;
    for (std::size_t chunk : {1, 2, 3, 4, 5, 7, 13}) {
      // Every small chunking must give the same parts, headers and end as the whole read.
      EXPECT_EQ(readBody("b", c.body, chunk, 0, c.bodyEnd), whole) << c.name << " by " << chunk;
    }
    // Chunks of 3 read through 2-byte spans exercise ReadSome instead of ReadView.
    EXPECT_EQ(readBody("b", c.body, 3, 2, c.bodyEnd), whole) << c.name << " into 2-byte spans";
  }
}

const std::string kUnexpectedEnd = errText(MultipartErrc::kUnexpectedEnd);
const std::string kBadBoundaryLine = errText(MultipartErrc::kMalformedBoundaryLine);

TEST(MultipartReader, ReadsBodiesAlikeWhateverTheChunking) {
  const std::string badHeader = errText(MultipartErrc::kMalformedHeader);
  // Per the table, preamble and epilogue are skipped, and spaces or tabs may follow the boundary.
  // A closing delimiter needs no line end, and a boundary followed by text or a single dash is not
  // a delimiter. When the body ends without a closing delimiter, the content read so far is kept
  // and the end is kUnexpectedEnd or the source's own error. An unparsable disposition gives a
  // part with no names.
  const BodyCase cases[] = {
      {"one field", "--b\r\n" + kCD + "\r\nhello\r\n--b--\r\n", {{"a", "", "hello"}}, "EOF"},
      {"preamble and epilogue",
       "preamble line\r\nmore --b text\r\n--b\r\n" + kCD + "\r\nx\r\n--b--\r\nepilogue\r\n--b\r\n",
       {{"a", "", "x"}},
       "EOF"},
      {"transport padding",
       "--b \t\r\n" + kCD + "\r\nx\r\n--b\t \r\n" + kCD + "\r\ny\r\n--b--  \r\n",
       {{"a", "", "x"}, {"a", "", "y"}},
       "EOF"},
      {"bare LF line ends",
       "--b\nContent-Disposition: form-data; name=\"a\"\n\nline1\nline2\n--b\n"
       "Content-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\n\ndata\n--b--\n",
       {{"a", "", "line1\nline2"}, {"f", "x.txt", "data"}},
       "EOF"},
      {"closing delimiter without line end",
       "--b\r\n" + kCD + "\r\nx\r\n--b--",
       {{"a", "", "x"}},
       "EOF"},
      {"empty content", "--b\r\n" + kCD + "\r\n\r\n--b--\r\n", {{"a", "", ""}}, "EOF"},
      {"delimiter right after the header block",
       "--b\r\n" + kCD + "\r\n--b--",
       {{"a", "", ""}},
       "EOF"},
      {"no headers", "--b\r\n\r\nraw\r\n--b--", {{"", "", "raw"}}, "EOF"},
      {"content that looks like a boundary",
       "--b\r\n" + kCD + "\r\nx\r\n--bb\r\n-b\r\n--\r\n\n--bz--b\r\r\n--b--",
       {{"a", "", "x\r\n--bb\r\n-b\r\n--\r\n\n--bz--b\r"}},
       "EOF"},
      {"CRs before the delimiter",
       "--b\r\n" + kCD + "\r\n\r\r\r\n--b--",
       {{"a", "", "\r\r"}},
       "EOF"},
      {"many parts",
       "--b\r\n" + kCD + "\r\n1\r\n--b\r\n" + kCD + "\r\n22\r\n--b\r\n" + kCD + "\r\n333\r\n--b--",
       {{"a", "", "1"}, {"a", "", "22"}, {"a", "", "333"}},
       "EOF"},
      {"no part at all", "--b--\r\n", {}, "EOF"},
      {"no part after a preamble", "preamble\r\n--b--", {}, "EOF"},
      {"quoted-printable part",
       "--b\r\n" + kCD +
           "Content-Transfer-Encoding: Quoted-Printable\r\n\r\n"
           "caf=C3=A9 =\r\nau lait  \r\nend=\r\n--b--",
       {{"a", "", "caf\xC3\xA9 au lait\r\nend"}},
       "EOF"},
      {"other dispositions have no form name",
       "--b\r\nContent-Disposition: attachment; name=\"a\"; filename=\"f.txt\"\r\n\r\nx\r\n--b--",
       {{"", "f.txt", "x"}},
       "EOF"},
      {"disposition type in any letter case",
       "--b\r\nContent-Disposition: Form-Data; NAME=\"a\"\r\n\r\nx\r\n--b--",
       {{"a", "", "x"}},
       "EOF"},
      {"extended file name wins",
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"plain.jpg\"; "
       "filename*=UTF-8''%E2%82%AC.jpg\r\n\r\nx\r\n--b--",
       {{"f", "\xE2\x82\xAC.jpg", "x"}},
       "EOF"},
      {"empty file name is a field",
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\nx\r\n--b--",
       {{"f", "", "x"}},
       "EOF"},
      {"unparsable disposition",
       "--b\r\nContent-Disposition: form-data; name=\"f\r\n\r\nx\r\n--b--",
       {{"", "", "x"}},
       "EOF"},
      {"missing closing delimiter",
       "--b\r\n" + kCD + "\r\nhello\r\n",
       {{"a", "", "hello\r\n"}},
       kUnexpectedEnd},
      {"cut inside a delimiter",
       "--b\r\n" + kCD + "\r\nhello\r\n--",
       {{"a", "", "hello\r\n--"}},
       kUnexpectedEnd},
      {"cut after the boundary",
       "--b\r\n" + kCD + "\r\nhello\r\n--b",
       {{"a", "", "hello\r\n--b"}},
       kUnexpectedEnd},
      {"cut in the closing delimiter",
       "--b\r\n" + kCD + "\r\nhello\r\n--b-",
       {{"a", "", "hello\r\n--b-"}},
       kUnexpectedEnd},
      {"boundary followed by one dash is content",
       "--b\r\n" + kCD + "\r\nhello\r\n--b-x\r\n--b--",
       {{"a", "", "hello\r\n--b-x"}},
       "EOF"},
      {"cut in the boundary line", "--b  \r", {}, kUnexpectedEnd},
      {"cut in the headers", "--b\r\nContent-Disposition: form", {}, kUnexpectedEnd},
      {"cut before the header end", "--b\r\n" + kCD, {}, kUnexpectedEnd},
      {"empty body", "", {}, kUnexpectedEnd},
      {"only a preamble", "no boundary here", {}, kUnexpectedEnd},
      {"connection lost",
       "--b\r\n" + kCD + "\r\npartial",
       {{"a", "", "partial"}},
       std::make_error_code(std::errc::connection_reset).message(),
       std::make_error_code(std::errc::connection_reset)},
      {"body cut short", "--b\r\n" + kCD, {}, platform::BodyCut().message(), platform::BodyCut()},
      {"text after the boundary", "--b x\r\n" + kCD + "\r\nx\r\n--b--", {}, kBadBoundaryLine},
      {"single dash after the boundary is preamble", "--b-x\r\n", {}, kUnexpectedEnd},
      {"CR without LF after the boundary", "--b\rx", {}, kBadBoundaryLine},
      {"bad boundary line after a part",
       "--b\r\n" + kCD + "\r\nx\r\n--b -\r\n",
       {{"a", "", "x"}},
       kBadBoundaryLine},
      {"header without colon", "--b\r\nno colon\r\n\r\nx\r\n--b--", {}, badHeader},
      {"header with empty name", "--b\r\n: v\r\n\r\nx\r\n--b--", {}, badHeader},
      {"header name with a space", "--b\r\nBad Name: v\r\n\r\nx\r\n--b--", {}, badHeader},
      {"continuation first", "--b\r\n folded: v\r\n\r\nx\r\n--b--", {}, badHeader},
  };
  expectBodies(cases);
}

// The first delimiter line sets the body's line-end style; after it only a line start of that
// style begins a delimiter, and everything else between delimiters is content.
TEST(MultipartReader, TakesDelimitersOnlyInTheBodysLineEndStyle) {
  // The same header as kCD, but ending in a bare LF.
  const std::string lf = "Content-Disposition: form-data; name=\"a\"\n";
  const std::string file = "Content-Disposition: form-data; name=\"f\"; filename=\"one.txt\"\r\n";
  const std::string hidden =
      "Content-Disposition: form-data; name=\"g\"; filename=\"hidden.txt\"\r\n";
  // The first delimiter fixes the line-end style. After a CRLF delimiter, "\n--b" is content, and
  // a delimiter line that ends in the other style is kMalformedBoundaryLine.
  const BodyCase cases[] = {
      // CRLF bodies: a delimiter of the LF style is content.
      {"LF closing delimiter inside CRLF content",
       "--b\r\n" + file + "\r\nabc\n--b--\nxyz\r\n--b--\r\n",
       {{"f", "one.txt", "abc\n--b--\nxyz"}},
       "EOF"},
      {"a part hidden in CRLF content behind an LF delimiter",
       "--b\r\n" + file + "\r\nabc\n--b\r\n" + hidden + "\r\nevil\r\n--b--\r\n",
       {{"f", "one.txt", "abc\n--b\r\n" + hidden + "\r\nevil"}},
       "EOF"},
      {"content ends in LF and CR bytes",
       "--b\r\n" + kCD + "\r\nx\n\r\r\n--b\r\n" + kCD + "\r\n\n\r\n--b--",
       {{"a", "", "x\n\r"}, {"a", "", "\n"}},
       "EOF"},
      {"content that starts with an LF delimiter",
       "--b\r\n" + kCD + "\r\n\n--b\r\n--b--",
       {{"a", "", "\n--b"}},
       "EOF"},
      {"only an LF closing delimiter after CRLF ones",
       "--b\r\n" + kCD + "\r\nx\n--b--\n",
       {{"a", "", "x\n--b--\n"}},
       kUnexpectedEnd},
      {"CRLF delimiter line ending in LF",
       "--b\r\n" + kCD + "\r\nx\r\n--b\n" + kCD + "\r\ny\r\n--b--",
       {{"a", "", "x"}},
       kBadBoundaryLine},
      {"padding, preamble and epilogue in a CRLF body",
       "pre\n--bx\nmore --b\r\n--b \t\r\n" + kCD + "\r\nx\r\n--b\t\r\n" + kCD +
           "\r\ny\n--b \n\r\n--b--\t\nepilogue\n--b\n",
       {{"a", "", "x"}, {"a", "", "y\n--b \n"}},
       "EOF"},
      // LF bodies: a CR before the delimiter is content.
      {"LF body",
       "--b\n" + lf + "\nline1\r\nline2\r\n--b\n" + lf + "\n\r\n--b--\n",
       {{"a", "", "line1\r\nline2\r"}, {"a", "", "\r"}},
       "EOF"},
      {"padding, preamble and epilogue in an LF body",
       "pre\r\n--bb\n--b \n" + lf + "\nx\n--b\t\n" + lf + "\ny\n--b--\r\nepilogue",
       {{"a", "", "x"}, {"a", "", "y"}},
       "EOF"},
      {"LF delimiter line ending in CRLF",
       "--b\n" + lf + "\nx\n--b\r\n" + lf + "\ny\n--b--",
       {{"a", "", "x"}},
       kBadBoundaryLine},
      {"LF body that switches to CRLF delimiters",
       "--b\n" + lf + "\nx\r\n--b\r\n" + kCD + "\r\ny\r\n--b--\r\n",
       {{"a", "", "x\r"}},
       kBadBoundaryLine},
  };
  expectBodies(cases);
}

TEST(MultipartReader, KeepsHeadersAndHidesDecodedTransferEncoding) {
  // Headers keep their order, folded lines are joined with single spaces, and values are trimmed.
  // A quoted-printable encoding is decoded and its header removed, while base64 is kept along with
  // the raw content.
  const std::string body =
      "--b\r\n"
      "Content-Disposition: form-data; name=\"q\"\r\n"
      "X-Folded: first\r\n"
      "  second \r\n"
      "\tthird\r\n"
      "content-transfer-encoding: QUOTED-PRINTABLE\r\n"
      "Content-Type:text/plain  \r\n"
      "\r\n"
      "a=3Db\r\n"
      "--b\r\n"
      "Content-Disposition: form-data; name=\"r\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "a=3Db\r\n"
      "--b--";
  // The whole body arrives in one read.
  const Collected got = readBody("b", body, body.size());
  ASSERT_EQ(got.parts.size(), 2u);
  using F = platform::Headers::Field;
  EXPECT_EQ(got.parts[0].headers, (std::vector<F>{
                                      {"Content-Disposition", "form-data; name=\"q\""},
                                      {"X-Folded", "first second third"},
                                      {"Content-Type", "text/plain"},
                                  }));
  EXPECT_EQ(got.parts[0].data, "a=b");
  EXPECT_EQ(got.parts[1].headers, (std::vector<F>{
                                      {"Content-Disposition", "form-data; name=\"r\""},
                                      {"Content-Transfer-Encoding", "base64"},
                                  }));
  EXPECT_EQ(got.parts[1].data, "a=3Db");
}

TEST(MultipartReader, LimitsThePartHeaderBlock) {
  // Header lines of 1000 bytes each, with their CRLF.
  const auto bodyWithHeaderBytes = [](std::size_t lines) {
    std::string body = "--b\r\n";
    for (std::size_t i = 0; i < lines; ++i) body += "X-Pad: " + std::string(991, 'p') + "\r\n";
    return body + "\r\nx\r\n--b--";
  };
  // 65 lines and the blank line fit in 64 KiB; 66 lines do not.
  const Collected fits = readBody("b", bodyWithHeaderBytes(65), 1000);
  ASSERT_EQ(fits.parts.size(), 1u);
  EXPECT_EQ(fits.parts[0].headers.size(), 65u);
  EXPECT_EQ(fits.end, "EOF");
  // Reads of 1000 bytes and a single 1 MiB read must both refuse the block, so the limit holds
  // however the block arrives.
  for (std::size_t chunk : {1000, 1 << 20}) {
    const Collected over = readBody("b", bodyWithHeaderBytes(66), chunk);
    EXPECT_TRUE(over.parts.empty());
    EXPECT_EQ(over.end, errText(MultipartErrc::kHeaderTooLarge));
  }
  // A single 70000-byte line exceeds the limit before any line end is seen.
  const Collected oneLongLine =
      readBody("b", "--b\r\nX-Long: " + std::string(70000, 'l') + "\r\n\r\nx\r\n--b--", 4096);
  EXPECT_EQ(oneLongLine.end, errText(MultipartErrc::kHeaderTooLarge));
}

TEST(MultipartReader, ReadsTenThousandTinyParts) {
  std::string body = "preamble\r\n";
  for (int i = 0; i < 10000; ++i) {
    body += "--xYzZY\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) +
            "\"\r\n\r\n" + std::to_string(i) + "\r\n";
  }
  body += "--xYzZY--\r\n";
  for (std::size_t chunk : {std::size_t{7}, body.size()}) {
    const Collected got = readBody("xYzZY", body, chunk);
    ASSERT_EQ(got.parts.size(), 10000u);
    // Spot-checks every 997th part for its name and content.
    for (int i = 0; i < 10000; i += 997) {
      EXPECT_EQ(got.parts[i].formName, std::string("f").append(std::to_string(i)));
      EXPECT_EQ(got.parts[i].data, std::to_string(i));
    }
    EXPECT_EQ(got.end, "EOF");
  }
}

TEST(MultipartReader, StreamsABigPartThroughAFixedBuffer) {
  const std::string boundary = "xYz0123456789";
  // Pseudo-random bytes with near-delimiters mixed in: they are all content.
  std::string content;
  // A fixed seed makes the content the same on every run.
  std::uint32_t seed = 12345;
  const std::string decoys[] = {
      "\r\n--xYz012345678!", "\r\n--xYz0123456789X", "\n--xYz!", "x--xYz0123456789\r\n", "\r\r\n-",
      "\r\n--xYz0123456789+"};
  while (content.size() < (4u << 20)) {
    seed = seed * 1103515245 + 12345;
    // About one step in 97 inserts a decoy, chosen by bits above the lowest 8; every other step
    // appends one byte.
    if (seed % 97 == 0) {
      content += decoys[(seed >> 8) % std::size(decoys)];
    } else {
      content += static_cast<char>(seed >> 16);
    }
  }
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\""
                           "\r\n\r\n" +
                           content + "\r\n--" + boundary + "--\r\n";
  // Chunk sizes 61 and 4093 split delimiters and decoys at varied points, and the whole body
  // checks a single read.
  for (std::size_t chunk : {std::size_t{61}, std::size_t{4093}, body.size()}) {
    const Collected got = readBody(boundary, body, chunk);
    ASSERT_EQ(got.parts.size(), 1u);
    EXPECT_TRUE(got.parts[0].data == content) << "chunks of " << chunk;
    EXPECT_EQ(got.end, "EOF");
    // Even when all 4 MiB arrive in one read, each view must stay within 128 KiB.
    EXPECT_LE(got.largestView, 128u * 1024) << "the buffer grew with the part";
  }
  // The same content read through 1000-byte spans from 64 KiB source reads.
  const Collected bySpans = readBody(boundary, body, 1 << 16, 1000);
  ASSERT_EQ(bySpans.parts.size(), 1u);
  EXPECT_TRUE(bySpans.parts[0].data == content);
}

// The form name of the next part, or "(none)".
asio::awaitable<std::string> nextName(MultipartReader& r) {
  std::error_code ec;
  const platform::MultipartPart* p = co_await r.NextPart(ec);
  co_return p == nullptr ? "(none)" : p->formName;
}

// Up to max bytes of the current part, read by ReadSome.
asio::awaitable<std::string> readUpTo(MultipartReader& r, std::size_t max) {
  std::string out;
  std::error_code ec;
  char buf[64];
  while (out.size() < max) {
    // The span is trimmed to the bytes still wanted, so at most `max` bytes are taken from the
    // part.
    const std::size_t n = co_await r.ReadSome({buf, std::min(sizeof buf, max - out.size())}, ec);
    // Stops at the end of the part or on an error.
    if (ec) break;
    out.append(buf, n);
  }
  co_return out;
}

// co_await stays out of EXPECT_* (and any if condition): g++ 12 miscompiles it there.
asio::awaitable<void> skipUnreadParts(MultipartReader& r) {
  std::string name = co_await nextName(r);
  EXPECT_EQ(name, "one");
  name = co_await nextName(r);  // nothing of "one" read
  EXPECT_EQ(name, "two");
  const std::string two = co_await readUpTo(r, 2);
  EXPECT_EQ(two, "se");
  name = co_await nextName(r);  // "two" read in part
  EXPECT_EQ(name, "three");
  const std::string three = co_await readUpTo(r, 100);
  EXPECT_EQ(three, "third");
}

TEST(MultipartReader, NextPartSkipsTheUnreadRest) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"one\"\r\n\r\n" + std::string(100000, '1') +
      "\r\n--b\r\nContent-Disposition: form-data; name=\"two\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n=73=65cond" +
      std::string(100000, '2') +
      "\r\n--b\r\nContent-Disposition: form-data; name=\"three\"\r\n\r\nthird\r\n--b--";
  // Chunks of 1, 999 and the whole body move the skipped content across many reads or one.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{999}, body.size()}) {
    ChunkedBody source(body, chunk);
    MultipartReader reader(source, "b");
    RunAwaitable(skipUnreadParts(reader));
  }
}

// Before any part, reads give BodyEnd. At the end of a part, reads keep returning BodyEnd.
// NextPart at the end returns nullptr with the same message twice, and reads after that still
// fail.
asio::awaitable<void> checkSignals(MultipartReader& r, std::string wantEnd) {
  std::error_code ec;
  char c;
  std::size_t n = co_await r.ReadSome({&c, 1}, ec);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ec, BodyEnd()) << "before the first part";
  const std::string name = co_await nextName(r);
  EXPECT_EQ(name, "");
  std::string_view v = co_await r.ReadView(ec);
  EXPECT_EQ(v, "x");
  v = co_await r.ReadView(ec);
  EXPECT_EQ(v, "");
  EXPECT_EQ(ec, BodyEnd()) << "end of the part";
  n = co_await r.ReadSome({&c, 1}, ec);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ec, BodyEnd()) << "still the end of the part";
  for (int i = 0; i < 2; ++i) {
    const platform::MultipartPart* p = co_await r.NextPart(ec);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ec.message(), wantEnd) << "call " << i;
  }
  n = co_await r.ReadSome({&c, 1}, ec);
  EXPECT_EQ(n, 0u);
  // After the body ends, only the fact that some error is set is checked.
  EXPECT_TRUE(ec);
}

TEST(MultipartReader, EndSignalsRepeat) {
  const struct {
    std::string body;
    std::string end;
  } cases[] = {
      {"--b\r\n\r\nx\r\n--b--", "EOF"},
      {"--b\r\n\r\nx\r\n--b\r\nbroken\r\n\r\n--b--", errText(MultipartErrc::kMalformedHeader)},
  };
  for (const auto& c : cases) {
    ChunkedBody source(c.body, 2);
    MultipartReader reader(source, "b");
    RunAwaitable(checkSignals(reader, c.end));
    const bool isEnd = c.end == "EOF";
    std::error_code ec;
    // A third NextPart reports BodyEnd only after a proper closing delimiter; a malformed header
    // keeps reporting its own error.
    RunAwaitable(reader.NextPart(ec));
    EXPECT_EQ(ec == BodyEnd(), isEnd) << "only the closing delimiter is the end signal";
  }
}

// OpenMultipartReader accepts multipart/form-data and multipart/mixed in any letter case, and
// needs a non-empty boundary. A value that fails to parse is reported as not multipart/form-data.
TEST(OpenMultipartReader, AcceptsOnlyMultipartWithABoundary) {
  const struct {
    const char* contentType;  // nullptr: no header
    std::string error;        // empty: opens
  } cases[] = {
      {"multipart/form-data; boundary=b", ""},
      {"multipart/mixed; boundary=\"b\"", ""},
      {"Multipart/Form-Data; BOUNDARY=b", ""},
      {nullptr, "request Content-Type isn't multipart/form-data"},
      {"", "request Content-Type isn't multipart/form-data"},
      {"text/plain; boundary=b", "request Content-Type isn't multipart/form-data"},
      {"multipart/related; boundary=b", "request Content-Type isn't multipart/form-data"},
      {"multipart/form-data; boundary", "request Content-Type isn't multipart/form-data"},
      {"multipart/form-data", "no multipart boundary param in Content-Type"},
      {"multipart/form-data; charset=utf-8", "no multipart boundary param in Content-Type"},
      {"multipart/form-data; boundary=\"\"", "no multipart boundary param in Content-Type"},
  };
  for (const auto& c : cases) {
    // A fresh source for each case, because reading consumes it.
    ChunkedBody source("--b\r\n\r\nx\r\n--b--", 64);
    platform::Request req;
    req.body = &source;
    if (c.contentType != nullptr) req.headers.Add("Content-Type", c.contentType);
    std::error_code ec;
    auto reader = platform::OpenMultipartReader(req, ec);
    const char* name = c.contentType ? c.contentType : "(none)";
    if (c.error.empty()) {
      ASSERT_NE(reader, nullptr) << name;
      EXPECT_FALSE(ec) << name;
      // An opened reader must read the one part, with content "x".
      const Collected got = RunAwaitable(collect(*reader, 0));
      ASSERT_EQ(got.parts.size(), 1u) << name;
      EXPECT_EQ(got.parts[0].data, "x") << name;
    } else {
      EXPECT_EQ(reader, nullptr) << name;
      EXPECT_EQ(ec.message(), c.error) << name;
    }
  }
}

}  // namespace
