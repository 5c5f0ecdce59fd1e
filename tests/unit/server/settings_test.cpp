/*
 * Checks that ParseCommandLine turns an argument vector into a CommandLine holding an action,
 * Settings, an exit code and text for standard error. Accepted inputs must give Serve or
 * PrintVersion with empty error output; help flags and bad input give Exit with the usage text,
 * whose first line names argv[0].
 */
#include "server/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = server::CommandLine::Action;

// Expected usage for the program name that most cases pass: flags in alphabetical order, each with
// its value type and default, and the boolean -v on a single line.
const std::string kUsage =
    "Usage of ./fielddrop:\n"
    "  -d int\n"
    "    \tsave days (default 90)\n"
    "  -p string\n"
    "    \tserver port (default \"10082\")\n"
    "  -r string\n"
    "    \tres dir (default \"media\")\n"
    "  -t string\n"
    "    \tupload token\n"
    "  -v\trun version\n";

// Starts from default Settings and applies change, so each case names only the fields that differ.
template <typename Change>
server::Settings With(Change change) {
  server::Settings s;
  change(s);
  return s;
}

TEST(ParseCommandLine, ActionsAndSettings) {
  struct Case {
    std::vector<std::string> argv;
    Action action;
    server::Settings settings;
  };
  // An empty argv still serves with defaults. Parsing stops at the first non-flag argument, so -v
  // after serve is ignored. Two dashes work like one, -d takes a hex prefix (0x10 gives 16) and
  // negative values, -p is stored unchecked, and -v=false or -v=0 switch the flag off.
  const Case cases[] = {
      {{"./fielddrop"}, Action::Serve, {}},
      {{}, Action::Serve, {}},
      {{"./fielddrop", "-v"}, Action::PrintVersion, With([](auto& s) { s.version = true; })},
      {{"./fielddrop", "-v=false"}, Action::Serve, {}},
      {{"./fielddrop", "serve", "-v"}, Action::Serve, {}},
      {{"./fielddrop", "--p=8080"}, Action::Serve, With([](auto& s) { s.port = "8080"; })},
      {{"./fielddrop", "-p", "8080"}, Action::Serve, With([](auto& s) { s.port = "8080"; })},
      {{"./fielddrop", "-p", "not a port"}, Action::Serve, With([](auto& s) {
         s.port = "not a port";
       })},
      {{"./fielddrop", "-d", "0x10"}, Action::Serve, With([](auto& s) { s.saveDays = 16; })},
      {{"./fielddrop", "-d=-1"}, Action::Serve, With([](auto& s) { s.saveDays = -1; })},
      {{"./fielddrop", "-r", "/srv/drop", "-t", "s3cret", "-d", "7", "-v=0"},
       Action::Serve,
       With([](auto& s) {
         s.resDir = "/srv/drop";
         s.uploadToken = "s3cret";
         s.saveDays = 7;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(no arguments)" : c.argv.back());
    const server::CommandLine got = server::ParseCommandLine(c.argv);
    EXPECT_EQ(got.action, c.action) << got.errorOutput;
    EXPECT_EQ(got.settings, c.settings);
    EXPECT_EQ(got.errorOutput, "");
  }
}

TEST(ParseCommandLine, ExitsWithUsage) {
  struct Case {
    std::vector<std::string> argv;
    int exitCode;
    std::string errorOutput;
  };
  // Help in any of its spellings exits 0 with usage alone; every other error exits 2 with a
  // one-line message before usage, even after a valid flag. A too-large number is reported as out
  // of range rather than as a parse error, and three dashes count as bad syntax.
  const Case cases[] = {
      {{"./fielddrop", "-h"}, 0, kUsage},
      {{"./fielddrop", "-help"}, 0, kUsage},
      {{"./fielddrop", "--help"}, 0, kUsage},
      {{"./fielddrop", "-x"}, 2, "flag provided but not defined: -x\n" + kUsage},
      {{"./fielddrop", "-v", "-x"}, 2, "flag provided but not defined: -x\n" + kUsage},
      {{"./fielddrop", "-d", "1.5"},
       2,
       "invalid value \"1.5\" for flag -d: parse error\n" + kUsage},
      {{"./fielddrop", "-d", "99999999999999999999"},
       2,
       "invalid value \"99999999999999999999\" for flag -d: value out of range\n" + kUsage},
      {{"./fielddrop", "-v=maybe"},
       2,
       "invalid boolean value \"maybe\" for -v: parse error\n" + kUsage},
      {{"./fielddrop", "-p"}, 2, "flag needs an argument: -p\n" + kUsage},
      {{"./fielddrop", "---p"}, 2, "bad flag syntax: ---p\n" + kUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    const server::CommandLine got = server::ParseCommandLine(c.argv);
    EXPECT_EQ(got.action, Action::Exit);
    EXPECT_EQ(got.exitCode, c.exitCode);
    EXPECT_EQ(got.errorOutput, c.errorOutput);
  }
}

// argv[0] appears in the usage header exactly as given, with its directory and extension kept.
TEST(ParseCommandLine, UsageNamesTheProgramAsInvoked) {
  const std::vector<std::string> argv = {"C:\\tools\\fielddrop.exe", "-h"};
  const std::string out = server::ParseCommandLine(argv).errorOutput;
  EXPECT_EQ(out.substr(0, out.find('\n')), "Usage of C:\\tools\\fielddrop.exe:");
}

}  // namespace
