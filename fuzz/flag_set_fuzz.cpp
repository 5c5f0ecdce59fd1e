// Arguments are the input split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag_set.hpp"
#include "platform/cli/number_literal.hpp"

namespace {

// Registers five flags, named p, r, v, d and t, with their defaults. Each parse uses a fresh
// Options, so no value carries over from an earlier parse.
struct Options {
  std::string port, dir, token;
  bool version = false;
  std::int64_t days = 0;
  platform::FlagSet flags;
  Options() {
    flags.Text(&port, "p", "10082", "server port");
    flags.Text(&dir, "r", "media", "res dir");
    flags.Bool(&version, "v", false, "run version");
    flags.Int64(&days, "d", 90, "save days");
    flags.Text(&token, "t", "", "upload token");
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

// Writes lower-case hex with a "0x" prefix and the sign in front of it. Example: -255 gives
// "-0xff". The magnitude is taken in unsigned arithmetic, so the most negative value gives 2^63
// without overflow.
std::string hexText(std::int64_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : v;
  std::string digits;
  // The do-while makes zero come out as "0x0".
  do {
    digits.insert(digits.begin(), kDigits[magnitude % 16]);
    magnitude /= 16;
  } while (magnitude != 0);
  return (v < 0 ? "-0x" : "0x") + digits;
}

// Names and values stand in messages as given, so only the beginning is fixed.
bool knownMessage(std::string_view m) {
  for (const std::string_view start :
       {"bad flag syntax: -", "flag provided but not defined: -", "flag needs an argument: -",
        "invalid value \"", "invalid boolean value \""}) {
    // The message must hold something after its fixed start, namely the name or value it quotes.
    if (m.starts_with(start) && m.size() > start.size()) return true;
  }
  return false;
}

// The value must come back unchanged when written in decimal or hexadecimal.
void checkRoundTrip(std::int64_t v) {
  // Both spellings must round-trip two ways: through ParseInt64Text and through the flag "-d".
  for (const std::string& text : {std::to_string(v), hexText(v)}) {
    const platform::Int64Text back = platform::ParseInt64Text(text);
    check(back.ec == std::errc() && back.value == v);
    Options again;
    const std::vector<std::string> args = {"-d", text};
    check(again.flags.Parse(args).kind == platform::FlagParseResult::Kind::Ok);
    check(again.days == v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  // Empty input gives no arguments. Otherwise N NUL bytes give N + 1 arguments, empty ones
  // included; for example "-d\0" gives "-d" and "".
  if (!input.empty()) {
    std::size_t start = 0;
    for (std::size_t nul; (nul = input.find('\0', start)) != std::string_view::npos;
         start = nul + 1) {
      args.emplace_back(input.substr(start, nul - start));
    }
    args.emplace_back(input.substr(start));
  }

  Options o;
  const platform::FlagParseResult r = o.flags.Parse(args);
  switch (r.kind) {
    case platform::FlagParseResult::Kind::Ok:
      check(r.message.empty() && r.argsRead <= args.size());
      // On success days holds either a parsed value or the default 90, and both must round-trip.
      checkRoundTrip(o.days);
      break;
    case platform::FlagParseResult::Kind::Help:
      check(r.message.empty());
      break;
    case platform::FlagParseResult::Kind::Error:
      check(knownMessage(r.message));
      break;
  }
  // Usage must work after any outcome, named by the first argument or by an empty string.
  check(o.flags.Usage(args.empty() ? "" : args[0]).starts_with("Usage of "));
  return 0;
}
