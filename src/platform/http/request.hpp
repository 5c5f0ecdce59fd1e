#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/http/body_reader.hpp"
#include "platform/http/form_values.hpp"
#include "platform/http/headers.hpp"

namespace platform {

// One HTTP request as the server hands it to a handler.
struct Request {
  std::string method;
  std::string target;    // the request target as received
  std::string path;      // its path, percent-decoded
  std::string rawPath;   // its path as sent
  std::string rawQuery;  // what follows "?", undecoded
  std::string host;      // the Host header (or the target's authority)
  int versionMajor = 1;
  int versionMinor = 1;
  Headers headers;
  std::string remoteAddr;  // "host:port" of the connection, "[v6]:port" for IPv6
  Values form;             // filled by whoever parses the form (the API middleware)
  std::optional<std::uint64_t> contentLength;  // absent for chunked bodies
  bool chunked = false;
  BodyReader* body = nullptr;  // never null while a handler runs; empty bodies end at once
};

}  // namespace platform
