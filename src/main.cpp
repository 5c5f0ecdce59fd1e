/*
 * Entry point: parses the command line into one action, then either exits with the prepared
 * output, prints the version, or serves; the Windows service hook runs before the ordinary server.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "server/app.hpp"
#include "server/settings.hpp"
#include "server/version.hpp"
#include "server/windows_service.hpp"

int main(int argc, char** argv) {
  // argv is copied into strings with the program path included, as the parser expects.
  const std::vector<std::string> args(argv, argv + argc);
  const server::CommandLine cmd = server::ParseCommandLine(args);
  switch (cmd.action) {
    case server::CommandLine::Action::Exit:
      std::fputs(cmd.errorOutput.c_str(), stderr);
      return cmd.exitCode;
    case server::CommandLine::Action::PrintVersion:
      std::printf("%s\n", server::VersionLine().c_str());
      return 0;
    case server::CommandLine::Action::Serve:
      break;
  }
  server::ServeIfWindowsService(cmd.settings);  // returns unless started as a service
  return server::Serve(cmd.settings);
}
