#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

struct FlagParseResult {
  enum class Kind {
    Ok,
    Help,   // -h or -help given and not defined: show the usage text alone
    Error,  // a bad command line: message, then the usage text
  };
  Kind kind = Kind::Ok;
  std::string message;  // one line without a line feed, set for Error
  // How many arguments were read as options, a closing "--" included (for Ok).
  std::size_t argsRead = 0;
};

// Command-line options of three kinds: text, boolean and signed 64-bit whole number. Each is bound
// to a variable that receives its default when defined and its value when parsed.
class FlagSet {
 public:
  void Text(std::string* target, std::string name, std::string defaultValue, std::string usage);
  void Bool(bool* target, std::string name, bool defaultValue, std::string usage);
  void Int64(std::int64_t* target, std::string name, std::int64_t defaultValue, std::string usage);

  // args are the arguments after the program path. Options end at "--" (read), at "-" alone or at
  // the first argument that does not begin with "-"; an option given twice keeps the last value.
  FlagParseResult Parse(std::span<const std::string> args);

  // "Usage of <programPath>:" and one entry per option, in the order of the names.
  std::string Usage(std::string_view programPath) const;

 private:
  struct Flag {
    std::variant<std::string*, bool*, std::int64_t*> target;
    std::string usage;
    std::string shownDefault;  // empty when the default is empty, zero or false
  };

  void define(std::string name, Flag flag);

  std::map<std::string, Flag, std::less<>> flags_;
};

}  // namespace platform
