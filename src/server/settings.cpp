/*
 * Turns the process argument list into Settings and the action to take. It uses a FlagSet whose
 * defaults come from a default-constructed Settings.
 */
#include "server/settings.hpp"

#include <string_view>

#include "platform/cli/flag_set.hpp"

namespace server {

CommandLine ParseCommandLine(std::span<const std::string> argv) {
  CommandLine out;
  Settings& s = out.settings;
  // The flag defaults are Settings' own member initializers, so a default changed there changes
  // the flag's default.
  const Settings defaults;
  platform::FlagSet flags;
  flags.Text(&s.port, "p", defaults.port, "server port");
  flags.Text(&s.resDir, "r", defaults.resDir, "res dir");
  flags.Bool(&s.version, "v", defaults.version, "run version");
  flags.Int64(&s.saveDays, "d", defaults.saveDays, "save days");
  flags.Text(&s.uploadToken, "t", defaults.uploadToken, "upload token");

  const std::string_view program = argv.empty() ? std::string_view() : argv.front();
  // The program path is dropped before parsing; an empty argv is passed on as it is.
  const platform::FlagParseResult parsed = flags.Parse(argv.empty() ? argv : argv.subspan(1));
  switch (parsed.kind) {
    case platform::FlagParseResult::Kind::Ok:
      // With -v set, a successful parse prints the version instead of serving.
      out.action = s.version ? CommandLine::Action::PrintVersion : CommandLine::Action::Serve;
      break;
    case platform::FlagParseResult::Kind::Help:
      out.action = CommandLine::Action::Exit;
      out.errorOutput = flags.Usage(program);
      break;
    // A parse error exits with code 2 and puts the message before the usage text; help exits with
    // the default code 0.
    case platform::FlagParseResult::Kind::Error:
      out.action = CommandLine::Action::Exit;
      out.exitCode = 2;
      out.errorOutput = parsed.message + "\n" + flags.Usage(program);
      break;
  }
  return out;
}

}  // namespace server
