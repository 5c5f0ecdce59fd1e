#pragma once

#include <string>

namespace server {

// "<os>.<arch>.<toolchain> <build stamp> <revision> <program version>", without a line feed.
std::string VersionLine();

}  // namespace server
