/*
 * Tests FlagSet parsing, number syntax, help handling and usage text through tables of cases. Each
 * case registers its flags on a fresh Options, so one case cannot leak values into the next. The
 * defaults in Values equal those passed to FlagSet, so want = {} means no flag changed. For a
 * successful parse the result reports how many arguments were consumed, and the tests compare both
 * that count and the variables.
 */
#include "platform/cli/flag_set.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = platform::FlagParseResult::Kind;

// These member defaults must stay equal to the defaults registered in Options; otherwise the
// comparison of untouched fields would fail.
struct Values {
  std::string s = "def";
  bool b = false;
  bool on = true;
  std::int64_t n = 90;
  bool operator==(const Values&) const = default;
};

// gtest finds PrintTo by lookup and uses it to show Values in failure messages.
void PrintTo(const Values& v, std::ostream* os) {
  *os << "{s=\"" << v.s << "\" b=" << v.b << " on=" << v.on << " n=" << v.n << "}";
}

struct Options {
  Values values;
  platform::FlagSet flags;
  Options() {
    flags.Text(&values.s, "s", "def", "a text");
    flags.Bool(&values.b, "b", false, "a switch");
    flags.Bool(&values.on, "on", true, "a switch that is on");
    flags.Int64(&values.n, "n", 90, "a number");
  }
};

struct Case {
  std::vector<std::string> args;
  Kind kind;
  std::string message;
  // argsRead and want are compared only for Ok cases.
  std::size_t argsRead = 0;
  Values want;
};

// The designated initializers in the table set only the fields they name. For example, {.s = "x"}
// leaves b, on and n at their defaults.
Case Ok(std::vector<std::string> args, std::size_t argsRead, Values want = {}) {
  return {std::move(args), Kind::Ok, "", argsRead, std::move(want)};
}
Case Help(std::vector<std::string> args) { return {std::move(args), Kind::Help, "", 0, {}}; }
Case Fail(std::vector<std::string> args, std::string message) {
  return {std::move(args), Kind::Error, std::move(message), 0, {}};
}

// The brackets make empty arguments visible in the trace; for example, {"-s", ""} prints as
// "[-s][]".
std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += "[" + a + "]";
  return out;
}

TEST(FlagSetParse, Rules) {
  // Parsing stops at the first non-flag argument or at "-". A "--" is consumed and counted, and
  // any flag after it is not parsed. For example, {"-s","x","rest","-n","1"} reads 2 and leaves n
  // at 90. A bool never takes the next argument, so "-b false" reads 1. It accepts only the listed
  // spellings after "=". -h and -help ask for help only while no flag of that name is defined. A
  // non-help error that comes earlier in the arguments wins over a later help request.
  const Case cases[] = {
      Ok({}, 0),
      // Value forms and dashes.
      Ok({"-s", "x"}, 2, {.s = "x"}),
      Ok({"--s", "x"}, 2, {.s = "x"}),
      Ok({"-s=x"}, 1, {.s = "x"}),
      Ok({"--s=x"}, 1, {.s = "x"}),
      Ok({"-s=a=b"}, 1, {.s = "a=b"}),
      Ok({"-s="}, 1, {.s = ""}),
      Ok({"-s", ""}, 2, {.s = ""}),
      Ok({"-s", "-b"}, 2, {.s = "-b"}),
      Ok({"-n", "-5"}, 2, {.n = -5}),
      Ok({"-s", "a", "-s", "b"}, 4, {.s = "b"}),
      // Where the options end.
      Ok({"--"}, 1),
      Ok({"--", "-s", "x"}, 1),
      Ok({"-b", "--", "-s", "x"}, 2, {.b = true}),
      Ok({"-", "-s", "x"}, 0),
      Ok({"rest", "-s", "x"}, 0),
      Ok({"-s", "x", "rest", "-n", "1"}, 2, {.s = "x"}),
      Ok({"rest", "-undefined"}, 0),
      // Booleans: never the next argument as value; the words for on and off.
      Ok({"-b"}, 1, {.b = true}),
      Ok({"--b"}, 1, {.b = true}),
      Ok({"-b", "false"}, 1, {.b = true}),
      Ok({"-b=1"}, 1, {.b = true}),
      Ok({"-b=t"}, 1, {.b = true}),
      Ok({"-b=T"}, 1, {.b = true}),
      Ok({"-b=TRUE"}, 1, {.b = true}),
      Ok({"-b=true"}, 1, {.b = true}),
      Ok({"-b=True"}, 1, {.b = true}),
      Ok({"-on=0"}, 1, {.on = false}),
      Ok({"-on=f"}, 1, {.on = false}),
      Ok({"-on=F"}, 1, {.on = false}),
      Ok({"-on=FALSE"}, 1, {.on = false}),
      Ok({"-on=false"}, 1, {.on = false}),
      Ok({"-on=False"}, 1, {.on = false}),
      Ok({"-b", "-b=false"}, 2, {.b = false}),
      Ok({"-on=false", "-on"}, 2, {.on = true}),
      Fail({"-b=yes"}, R"(invalid boolean value "yes" for -b: parse error)"),
      Fail({"-b=tRUE"}, R"(invalid boolean value "tRUE" for -b: parse error)"),
      Fail({"-b="}, R"(invalid boolean value "" for -b: parse error)"),
      Fail({"--on=2"}, R"(invalid boolean value "2" for -on: parse error)"),
      // Syntax and unknown names.
      Fail({"---s"}, "bad flag syntax: ---s"),
      Fail({"---"}, "bad flag syntax: ---"),
      Fail({"-=x"}, "bad flag syntax: -=x"),
      Fail({"--=x"}, "bad flag syntax: --=x"),
      Fail({"-="}, "bad flag syntax: -="),
      Fail({"-x"}, "flag provided but not defined: -x"),
      Fail({"--x=1"}, "flag provided but not defined: -x"),
      Fail({"-S"}, "flag provided but not defined: -S"),
      Fail({"-s", "x", "-help2"}, "flag provided but not defined: -help2"),
      Fail({"-s"}, "flag needs an argument: -s"),
      Fail({"-b", "--n"}, "flag needs an argument: -n"),
      Fail({"-n", "1.5"}, R"(invalid value "1.5" for flag -n: parse error)"),
      Fail({"-n=a\"b\x01"}, R"(invalid value "a\"b\x01" for flag -n: parse error)"),
      Fail({"-n", "9223372036854775808"},
           R"(invalid value "9223372036854775808" for flag -n: value out of range)"),
      // The first problem ends the parse.
      Fail({"-x", "-h"}, "flag provided but not defined: -x"),
      Fail({"-n", "z", "-x"}, R"(invalid value "z" for flag -n: parse error)"),
      // Help, when not defined.
      Help({"-h"}),
      Help({"-help"}),
      Help({"--h"}),
      Help({"--help"}),
      Help({"-help=1"}),
      Help({"-s", "x", "-h"}),
      Help({"-h", "-x"}),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    // Fresh flags and variables for each case keep values set by earlier cases from carrying over.
    Options o;
    const platform::FlagParseResult r = o.flags.Parse(c.args);
    // A failed ASSERT returns from the whole test body, so the remaining cases in the table are
    // not run.
    ASSERT_EQ(r.kind, c.kind) << r.message;
    EXPECT_EQ(r.message, c.message);
    if (c.kind == Kind::Ok) {
      EXPECT_EQ(r.argsRead, c.argsRead);
      EXPECT_EQ(o.values, c.want);
    }
  }
}

TEST(FlagSetParse, WholeNumbers) {
  struct NumberCase {
    std::string text;
    // An empty value means the text must be rejected with the given reason.
    std::optional<std::int64_t> value;  // empty: rejected with reason
    std::string reason = "";
  };
  const std::string kSyntax = "parse error";
  const std::string kRange = "value out of range";
  // Accepted forms are an optional sign, the 0x, 0o and 0b prefixes or a leading 0 for octal, and
  // underscores only between digits or just after a prefix. Range is checked before syntax, so
  // "99999999999999999999x" reports out of range.
  const NumberCase cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+5", 5},
      {"-5", -5},
      {"0x10", 16},
      {"0X1f", 31},
      {"-0x10", -16},
      {"0o17", 15},
      {"0O17", 15},
      {"017", 15},
      {"-017", -15},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"0b_1_0", 2},
      {"0_7", 7},
      {"-1_0", -10},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fff_ffff_ffff_ffff", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
      {"", std::nullopt, kSyntax},
      {"-", std::nullopt, kSyntax},
      {"+-1", std::nullopt, kSyntax},
      {"--1", std::nullopt, kSyntax},
      {" 1", std::nullopt, kSyntax},
      {"1 ", std::nullopt, kSyntax},
      {"1.5", std::nullopt, kSyntax},
      {"1e3", std::nullopt, kSyntax},
      {"abc", std::nullopt, kSyntax},
      {"0x", std::nullopt, kSyntax},
      {"0b", std::nullopt, kSyntax},
      {"0xg", std::nullopt, kSyntax},
      {"08", std::nullopt, kSyntax},
      {"0o8", std::nullopt, kSyntax},
      {"0b2", std::nullopt, kSyntax},
      {"_1", std::nullopt, kSyntax},
      {"1_", std::nullopt, kSyntax},
      {"1__0", std::nullopt, kSyntax},
      {"0x__1", std::nullopt, kSyntax},
      {"0x_", std::nullopt, kSyntax},
      {"0_", std::nullopt, kSyntax},
      {"_", std::nullopt, kSyntax},
      {"9223372036854775808", std::nullopt, kRange},
      {"-9223372036854775809", std::nullopt, kRange},
      {"18446744073709551616", std::nullopt, kRange},
      {"0x1_0000_0000_0000_0000", std::nullopt, kRange},
      // An overflow is found before a stray character further on.
      {"99999999999999999999x", std::nullopt, kRange},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    Options o;
    // The text goes in as a separate argument, so even "" and "-" are taken as the value of -n.
    const std::vector<std::string> args = {"-n", c.text};
    const platform::FlagParseResult r = o.flags.Parse(args);
    if (c.value) {
      ASSERT_EQ(r.kind, Kind::Ok) << r.message;
      EXPECT_EQ(o.values.n, *c.value);
    } else {
      ASSERT_EQ(r.kind, Kind::Error);
      EXPECT_EQ(r.message, "invalid value \"" + c.text + "\" for flag -n: " + c.reason);
    }
  }
}

// Once h and help are defined, they parse as ordinary flags. As a bool, -h does not consume
// "--help=me".
TEST(FlagSetParse, HelpNamesAreOrdinaryWhenDefined) {
  bool h = false;
  std::string help;
  platform::FlagSet flags;
  flags.Bool(&h, "h", false, "");
  flags.Text(&help, "help", "", "");
  const std::vector<std::string> args = {"-h", "--help=me"};
  const platform::FlagParseResult r = flags.Parse(args);
  ASSERT_EQ(r.kind, Kind::Ok) << r.message;
  EXPECT_TRUE(h);
  EXPECT_EQ(help, "me");
}

// Entries are sorted by name. A one-letter bool stays on its own line after a tab, while every
// other entry puts its text on the next line. Defaults appear only when they differ from false, 0
// or "", and text defaults are quoted with escapes.
TEST(FlagSetUsage, EntriesSortedByNameWithDefaults) {
  std::string quoted, empty;
  bool v = true, verbose = true;
  std::int64_t zero = 0, negative = 0;
  platform::FlagSet flags;
  flags.Bool(&v, "v", false, "one letter");
  flags.Text(&quoted, "q", "say \"hi\"\\\t", "quoted default");
  flags.Int64(&zero, "z", 0, "zero");
  flags.Bool(&verbose, "verbose", true, "long name");
  flags.Text(&empty, "e", "", "empty default");
  flags.Int64(&negative, "m", -7, "negative");
  EXPECT_EQ(flags.Usage("/bin/prog x"),
            "Usage of /bin/prog x:\n"
            "  -e string\n    \tempty default\n"
            "  -m int\n    \tnegative (default -7)\n"
            "  -q string\n    \tquoted default (default \"say \\\"hi\\\"\\\\\\t\")\n"
            "  -v\tone letter\n"
            "  -verbose\n    \tlong name (default true)\n"
            "  -z int\n    \tzero\n");
  // Defining an option sets its variable to the default.
  EXPECT_FALSE(v);
  // Registering a flag overwrote the starting values: v went from true to false and negative from
  // 0 to -7.
  EXPECT_EQ(negative, -7);
}

}  // namespace
