/*
 * Builds deterministic payloads for tests and decodes gzip output. Decoding failures are reported
 * through gtest expectations instead of exceptions.
 */
#include "support/test_data.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>

namespace testsupport {

std::string Pattern(int seed, std::size_t size) {
  std::string s(size, '\0');
  // Each seed gives a different start state for the xorshift steps. The low byte of each state
  // becomes one output byte.
  std::uint32_t x = 2463534242u ^ static_cast<std::uint32_t>(seed * 7919 + 1);
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::string MultipartFilePart(const std::string& filename, const std::string& content) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + filename +
         "\"\r\n\r\n" + content + "\r\n";
}

std::string Gunzip(const std::string& data) {
  z_stream zs{};
  // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer instead of a zlib wrapper.
  EXPECT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[4096];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END) << "the gzip stream is not complete";
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the gzip trailer";
  inflateEnd(&zs);
  return out;
}

}  // namespace testsupport
