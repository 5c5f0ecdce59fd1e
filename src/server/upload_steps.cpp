/*
 * Holds multipart helpers shared by the upload handlers. RefusedName screens names taken from the
 * request, CopyPart streams a part into an open file, and ReadField buffers a field up to a size
 * cap. Both readers loop on ReadView until BodyEnd, which marks the end of the part and counts as
 * success.
 */
#include "server/upload_steps.hpp"

#include <algorithm>

#include "platform/gofmt.hpp"
#include "platform/static_path.hpp"

namespace server {

bool RefusedName(std::string_view relativePath) {
  // A NUL byte is refused on every platform; outside Windows nothing else is checked here.
  if (relativePath.find('\0') != std::string_view::npos) return true;
#ifdef _WIN32
  std::string slashed(relativePath);
  // Backslashes become slashes first, so the Windows check sees every element whichever separator
  // the client used.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return platform::IsUnsafeWindowsPath(slashed);
#else
  return false;
#endif
}

boost::asio::awaitable<platform::Error> CopyPart(platform::MultipartReader& mr, platform::File& f,
                                                 const std::string& path, std::uint64_t& copied) {
  // Reset first, so the caller sees only this part's bytes.
  copied = 0;
  for (;;) {
    std::error_code ec;
    const std::string_view chunk = co_await mr.ReadView(ec);
    if (ec == platform::BodyEnd()) co_return platform::Error();
    if (ec) co_return platform::Error(ec.message());
    // A failed write stops the copy, leaving copied at the bytes written before this chunk.
    if (auto wec = f.WriteAll(chunk)) co_return platform::Error::FromCode("write", path, wec);
    copied += chunk.size();
  }
}

boost::asio::awaitable<platform::Error> ReadField(platform::MultipartReader& mr,
                                                  const std::string& formName, std::string& data) {
  for (;;) {
    std::error_code ec;
    const std::string_view chunk = co_await mr.ReadView(ec);
    if (ec == platform::BodyEnd()) co_return platform::Error();
    if (ec) co_return platform::Error(ec.message());
    // With 10 MiB minus 3 bytes held and a 5-byte chunk, only 3 bytes are appended. data ends at
    // exactly kMaxFieldBytes and the rest of the part stays unread.
    if (data.size() + chunk.size() > kMaxFieldBytes) {
      data.append(chunk.substr(0, kMaxFieldBytes - data.size()));
      co_return platform::Error(platform::Sprintf("form field %q is larger than 10 MiB", formName));
    }
    data.append(chunk);
  }
}

}  // namespace server
