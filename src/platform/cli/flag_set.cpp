/*
 * Defines and parses command-line options. Each definer stores the default in the bound variable
 * at once and records how that default is shown in the usage text. Parse walks the arguments in
 * order, writes each value straight through the bound pointer, and stops at the first argument
 * that is not an option. Usage lists the entries in name order, taken from the sorted map. Options
 * must be defined before Parse, because an unknown name fails.
 */
#include "platform/cli/flag_set.hpp"

#include <cassert>
#include <optional>
#include <utility>

#include "platform/cli/number_literal.hpp"
#include "platform/text/log_format.hpp"

namespace platform {
namespace {

// Accepts exactly these twelve spellings; other casings such as "tRuE", and words such as "yes",
// are rejected.
std::optional<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return std::nullopt;
}

FlagParseResult failure(std::string message) {
  FlagParseResult r;
  r.kind = FlagParseResult::Kind::Error;
  r.message = std::move(message);
  return r;
}

}  // namespace

void FlagSet::Text(std::string* target, std::string name, std::string defaultValue,
                   std::string usage) {
  // An empty default shows nothing in the usage text; any other default is shown quoted.
  std::string shown = defaultValue.empty() ? std::string() : Quote(defaultValue);
  *target = std::move(defaultValue);
  define(std::move(name), Flag{target, std::move(usage), std::move(shown)});
}

void FlagSet::Bool(bool* target, std::string name, bool defaultValue, std::string usage) {
  *target = defaultValue;
  define(std::move(name), Flag{target, std::move(usage), defaultValue ? "true" : ""});
}

void FlagSet::Int64(std::int64_t* target, std::string name, std::int64_t defaultValue,
                    std::string usage) {
  *target = defaultValue;
  std::string shown = defaultValue == 0 ? std::string() : std::to_string(defaultValue);
  define(std::move(name), Flag{target, std::move(usage), std::move(shown)});
}

void FlagSet::define(std::string name, Flag flag) {
  // A name that could never be written on a command line, or one defined twice, is a programming
  // error.
  assert(!name.empty() && name[0] != '-' && name.find('=') == std::string::npos);
  [[maybe_unused]] const bool added = flags_.emplace(std::move(name), std::move(flag)).second;
  assert(added);
}

FlagParseResult FlagSet::Parse(std::span<const std::string> args) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A lone "-", or any argument that does not start with '-', ends the options and is left
    // unread.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      // A bare "--" is consumed and ends the options, so argsRead counts it.
      if (arg.size() == 2) {
        ++i;
        break;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Rejects "---x" and "-=x". name is never empty here: a single dash already needs a second
    // character, and "--" alone was handled above.
    if (name[0] == '-' || name[0] == '=') return failure(Sprintf("bad flag syntax: %s", arg));
    ++i;

    std::optional<std::string_view> value;
    // Splits "-port=80" into the name "port" and the value "80"; "-name=" gives an empty value,
    // which still counts as given.
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }

    const auto it = flags_.find(name);
    if (it == flags_.end()) {
      // h and help produce the help result only when no flag of that name was defined.
      if (name == "h" || name == "help") {
        FlagParseResult help;
        help.kind = FlagParseResult::Kind::Help;
        return help;
      }
      return failure(Sprintf("flag provided but not defined: -%s", name));
    }

    if (bool* const* target = std::get_if<bool*>(&it->second.target)) {
      // A boolean never takes the next argument: "-v false" leaves "false" to the rest.
      if (!value) {
        **target = true;
        continue;
      }
      const std::optional<bool> on = parseBool(*value);
      if (!on) {
        return failure(
            Sprintf("invalid boolean value %q for -%s: %v", *value, name, "parse error"));
      }
      **target = *on;
      continue;
    }

    // Without "=", a non-boolean flag takes the next argument even if it begins with '-', so
    // "-name -x" sets name to "-x".
    if (!value && i < args.size()) value = args[i++];
    if (!value) return failure(Sprintf("flag needs an argument: -%s", name));

    if (std::string* const* target = std::get_if<std::string*>(&it->second.target)) {
      **target = std::string(*value);
      continue;
    }
    // For example, "0x1F" gives 31, "1e3" fails with a parse error, and "9223372036854775808"
    // fails as out of range.
    const Int64Text number = ParseInt64Text(*value);
    if (number.ec != std::errc()) {
      const char* reason =
          number.ec == std::errc::result_out_of_range ? "value out of range" : "parse error";
      return failure(Sprintf("invalid value %q for flag -%s: %v", *value, name, reason));
    }
    *std::get<std::int64_t*>(it->second.target) = number.value;
  }
  FlagParseResult ok;
  // The caller finds the positional arguments starting at args[argsRead].
  ok.argsRead = i;
  return ok;
}

std::string FlagSet::Usage(std::string_view programPath) const {
  std::string out = Sprintf("Usage of %s:\n", programPath);
  for (const auto& [name, flag] : flags_) {
    std::string entry = "  -" + name;
    if (std::holds_alternative<std::string*>(flag.target)) entry += " string";
    if (std::holds_alternative<std::int64_t*>(flag.target)) entry += " int";
    // A one-letter boolean keeps its usage on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    entry += flag.usage;
    if (!flag.shownDefault.empty()) entry += " (default " + flag.shownDefault + ")";
    out += entry;
    out += '\n';
  }
  return out;
}

}  // namespace platform
