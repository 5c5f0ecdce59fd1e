/*
 * Builds the version line from the target OS, architecture and compiler, all chosen at compile
 * time, plus the build stamp and revision. An unsupported platform stops the build with #error.
 */
#include "server/version.hpp"

#include "platform/text/log_format.hpp"
#include "server/build_info.hpp"

namespace server {
namespace {

#if defined(_WIN32)
constexpr const char* kTargetOs = "windows";
#elif defined(__APPLE__)
constexpr const char* kTargetOs = "darwin";
#elif defined(__linux__)
constexpr const char* kTargetOs = "linux";
#else
#error "unsupported target operating system"
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kTargetArch = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kTargetArch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* kTargetArch = "386";
#else
#error "unsupported target architecture"
#endif

// Gives "clang" or "gcc" followed by major.minor.patchlevel from the compiler's version macros.
std::string toolchain() {
  // clang also defines the GNU macros, so it is asked first.
#if defined(__clang__)
  return platform::Sprintf("clang%d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  return platform::Sprintf("gcc%d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
#error "unsupported compiler"
#endif
}

}  // namespace

// A linux amd64 gcc build starts "linux.amd64.gcc" plus its version. The trailing 1.0.3 is fixed
// in the format string.
std::string VersionLine() {
  return platform::Sprintf("%s.%s.%s %s %s 1.0.3", kTargetOs, kTargetArch, toolchain(), kBuildStamp,
                           kBuildRevision);
}

}  // namespace server
