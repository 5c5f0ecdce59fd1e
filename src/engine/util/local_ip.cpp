/*
 * Finds the machine's local IPv4 addresses. A platform-specific lister (GetAdaptersAddresses on
 * Windows, getifaddrs elsewhere) turns each interface address into raw bytes plus a netmask flag.
 * FilterLocalIPv4 keeps the non-loopback IPv4 ones as dotted text in the listed order, and
 * GetLocalIP returns the first of them.
 */
#include "engine/util/local_ip.hpp"

#include <cstring>
#include <memory>

#include "qzlog/log.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// after the socket headers, which it needs
#include <iphlpapi.h>
#else
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#endif

namespace engine::util {
namespace {

// Copies the 4 or 16 address bytes in network order; any other family leaves ip empty, which the
// filter then skips as malformed.
InterfaceAddress fromSockaddr(const sockaddr* sa, bool hasNetmask) {
  InterfaceAddress a;
  a.hasNetmask = hasNetmask;
  if (sa->sa_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&in4->sin_addr);
    a.ip.assign(b, b + 4);
  } else if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr);
    a.ip.assign(b, b + 16);
  }
  return a;
}

// The addresses of all interfaces in the platform's order; false when they cannot be listed.
bool listInterfaceAddresses(std::vector<InterfaceAddress>& out) {
#ifdef _WIN32
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // Starts with a 16 KiB guess. On ERROR_BUFFER_OVERFLOW the call writes the size it needs into
  // size, so the next attempt allocates that much; up to four attempts cover adapters added
  // between calls.
  ULONG size = 16 * 1024;
  std::unique_ptr<char[]> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf = std::make_unique<char[]>(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()), &size);
  }
  // ERROR_NO_DATA means there are no adapters, which is an empty list rather than a failure.
  if (rc == ERROR_NO_DATA) return true;
  if (rc != NO_ERROR) return false;
  for (auto* ad = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); ad; ad = ad->Next) {
    for (auto* u = ad->FirstUnicastAddress; u; u = u->Next) {
      // Unicast entries carry their on-link prefix, i.e. a netmask.
      if (u->Address.lpSockaddr) out.push_back(fromSockaddr(u->Address.lpSockaddr, true));
    }
  }
  return true;
#else
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (const ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr) continue;
    const int family = it->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;  // link-layer and other entries
    // getifaddrs leaves ifa_netmask null for entries without one, and the filter then drops those
    // entries.
    out.push_back(fromSockaddr(it->ifa_addr, it->ifa_netmask != nullptr));
  }
  // The list is freed only after every address has been copied out of it.
  freeifaddrs(list);
  return true;
#endif
}

}  // namespace

std::vector<std::string> FilterLocalIPv4(const std::vector<InterfaceAddress>& addrs) {
  // These twelve bytes begin an IPv4-mapped IPv6 address ::ffff:a.b.c.d; the IPv4 part is in the
  // last four bytes.
  static const std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  std::vector<std::string> out;
  for (const auto& a : addrs) {
    if (!a.hasNetmask) continue;
    const std::uint8_t* v4 = nullptr;
    if (a.ip.size() == 4) {
      v4 = a.ip.data();
    } else if (a.ip.size() == 16 && std::memcmp(a.ip.data(), kMappedPrefix, 12) == 0) {
      v4 = a.ip.data() + 12;
    } else {
      continue;  // IPv6 proper (::1 included) or a malformed entry
    }
    if (v4[0] == 127) continue;
    out.push_back(std::to_string(v4[0]) + '.' + std::to_string(v4[1]) + '.' +
                  std::to_string(v4[2]) + '.' + std::to_string(v4[3]));
  }
  return out;
}

std::string GetLocalIP() {
  std::vector<InterfaceAddress> addrs;
  // A listing failure and an empty result both give empty text, so the caller cannot tell them
  // apart.
  if (!listInterfaceAddresses(addrs)) return {};
  const std::vector<std::string> ips = FilterLocalIPv4(addrs);
  if (ips.empty()) return {};
  qzlog::Info("localIps: %+v, first: %s", ips, ips.front());
  return ips.front();
}

}  // namespace engine::util
