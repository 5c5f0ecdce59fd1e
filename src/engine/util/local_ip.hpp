#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine::util {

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
