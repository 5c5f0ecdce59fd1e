#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace server {

// Written once while the command line is read, read-only afterwards.
struct Settings {
  std::string port = "10082";
  std::string resDir = "media";
  bool version = false;
  std::int64_t saveDays = 90;
  std::string uploadToken;

  bool operator==(const Settings&) const = default;
};

// What the process does after reading its command line.
struct CommandLine {
  enum class Action {
    Serve,
    PrintVersion,
    Exit,  // write errorOutput to standard error and end with exitCode
  };
  Settings settings;
  Action action = Action::Serve;
  int exitCode = 0;
  std::string errorOutput;
};

// argv is the whole process argument list, the program path first.
CommandLine ParseCommandLine(std::span<const std::string> argv);

}  // namespace server
