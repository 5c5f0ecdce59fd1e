#pragma once

// printf-style formatting with the placeholders the log and replies use:
// %s text, %d whole number, %v default form (an absent Error prints "<nil>"),
// %+v a list of texts as "[a b c]", %q a double-quoted text with escapes, %% a percent sign.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/text/error.hpp"

namespace platform {

struct FmtArg {
  enum class Kind { Text, Int, Uint, Bool, NilError, List };
  Kind kind = Kind::Text;
  std::string_view text;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  const std::vector<std::string>* list = nullptr;
};

inline FmtArg ToFmtArg(std::string_view s) { return FmtArg{FmtArg::Kind::Text, s}; }
inline FmtArg ToFmtArg(const std::string& s) { return FmtArg{FmtArg::Kind::Text, s}; }
inline FmtArg ToFmtArg(const char* s) { return FmtArg{FmtArg::Kind::Text, s}; }
inline FmtArg ToFmtArg(bool b) {
  FmtArg a;
  a.kind = FmtArg::Kind::Bool;
  a.i = b;
  return a;
}
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) FmtArg
    ToFmtArg(T v) {
  FmtArg a;
  if constexpr (std::is_signed_v<T>) {
    a.kind = FmtArg::Kind::Int;
    a.i = v;
  } else {
    a.kind = FmtArg::Kind::Uint;
    a.u = v;
  }
  return a;
}
inline FmtArg ToFmtArg(const Error& e) {
  if (!e) {
    FmtArg a;
    a.kind = FmtArg::Kind::NilError;
    return a;
  }
  return FmtArg{FmtArg::Kind::Text, e.Text()};
}
inline FmtArg ToFmtArg(const std::vector<std::string>& v) {
  FmtArg a;
  a.kind = FmtArg::Kind::List;
  a.list = &v;
  return a;
}

std::string FormatArgs(std::string_view format, std::span<const FmtArg> args);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatArgs(format, {});
  } else {
    const FmtArg list[] = {ToFmtArg(args)...};
    return FormatArgs(format, list);
  }
}

// A text between double quotes, with quotes, backslashes and non-printable characters escaped.
std::string Quote(std::string_view s);

}  // namespace platform
