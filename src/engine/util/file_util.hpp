#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/error.hpp"

namespace engine::util {

// False only when the path (or a directory on the way to it) does not exist; any other
// failure to look counts as existing, so the caller goes on and meets the real error.
bool Exist(const std::string& path);

// Appends data to the file at path with one write, creating the file with mode when missing,
// and flushes it to stable storage. Returns the open, write (or "short write") or flush error,
// else the close error. Blocks.
platform::Error AppendFile(const std::string& path, std::string_view data, unsigned mode);

// One address of a network interface as the platform lists it: 4 or 16 raw bytes.
struct InterfaceAddress {
  std::vector<std::uint8_t> ip;
  bool hasNetmask = false;  // an interface address proper, not some other kind of entry
};

// The non-loopback IPv4 addresses (IPv4-mapped IPv6 ones as their IPv4 part) among the
// addresses that have a netmask, dotted-decimal, in the given order.
std::vector<std::string> FilterLocalIPv4(const std::vector<InterfaceAddress>& addrs);

// The machine's first non-loopback IPv4 address, or empty text. Logs the whole list when it
// found one.
std::string GetLocalIP();

}  // namespace engine::util
