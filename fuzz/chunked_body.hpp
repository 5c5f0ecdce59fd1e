// A request body for the fuzz targets: hands out at most `chunk` bytes per read, then the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/http/body_reader.hpp"

namespace fuzzsupport {

class ChunkedBody : public platform::BodyReader {
 public:
  ChunkedBody(std::string_view data, std::size_t chunk) : data_(data), chunk_(chunk) {}

  boost::asio::awaitable<std::size_t> ReadSome(std::span<char> buf, std::error_code& ec) override {
    ec.clear();
    if (data_.empty()) {
      ec = platform::BodyEnd();
      co_return 0;
    }
    const std::size_t n = std::min({buf.size(), chunk_, data_.size()});
    std::memcpy(buf.data(), data_.data(), n);
    data_.remove_prefix(n);
    co_return n;
  }

 private:
  std::string_view data_;
  std::size_t chunk_;
};

}  // namespace fuzzsupport
