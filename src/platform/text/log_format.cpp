/*
 * Formats a template with typed arguments and quotes texts for logs. FormatArgs copies the
 * template and replaces each placeholder with the next argument through appendArg, so arguments
 * are consumed strictly in order. Mismatches are reported inline as "%!d(MISSING)", "%!(EXTRA
 * ...)" or "%!(NOVERB)" rather than failing. Quote walks the text as UTF-8, keeps printable
 * characters and escapes the rest.
 */
#include "platform/text/log_format.hpp"

#include <cstdio>

#include "platform/text/utf8.hpp"

namespace platform {
namespace {

// Writes the low digits hex digits of v, most significant first, in lower case. Example: v 0x1b
// with digits 4 gives "001b".
void appendHex(std::string& out, unsigned v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  for (int d = digits - 1; d >= 0; --d) out += kHex[(v >> (4 * d)) & 0xF];
}

// Non-printable means C0 controls, DEL, C1 controls, the soft hyphen, the line and paragraph
// separators, the byte-order mark and private use U+E000 to U+F8FF.
bool isPrintable(int cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  return true;
}

// The verb changes only Text ("q" quotes), NilError ("s" gives "%!s(<nil>)") and List ("q" quotes
// each element). Numbers and booleans print the same for every verb.
void appendArg(std::string& out, char verb, bool plus, const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Kind::Text:
      if (verb == 'q') {
        out += Quote(a.text);
      } else {
        out += a.text;
      }
      return;
    case FmtArg::Kind::Int:
      out += std::to_string(a.i);
      return;
    case FmtArg::Kind::Uint:
      out += std::to_string(a.u);
      return;
    case FmtArg::Kind::Bool:
      out += a.i ? "true" : "false";
      return;
    case FmtArg::Kind::NilError:
      out += verb == 's' ? "%!s(<nil>)" : "<nil>";
      return;
    case FmtArg::Kind::List: {
      (void)plus;
      out += '[';
      for (std::size_t k = 0; k < a.list->size(); ++k) {
        if (k) out += ' ';
        // Elements are joined by one space and are unquoted unless the verb is 'q', so {"a b",
        // "c"} prints as [a b c].
        out += verb == 'q' ? Quote((*a.list)[k]) : (*a.list)[k];
      }
      out += ']';
      return;
    }
  }
}

}  // namespace

std::string FormatArgs(std::string_view format, std::span<const FmtArg> args) {
  std::string out;
  // The 32 bytes per argument is only a capacity hint.
  out.reserve(format.size() + 32 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    bool plus = false;
    ++i;
    // The flags '+', '#' and '-' are skipped; only '+' is recorded.
    while (i < format.size() && (format[i] == '+' || format[i] == '#' || format[i] == '-')) {
      plus = plus || format[i] == '+';
      ++i;
    }
    // A template ending after flags, such as "x%+", also has no verb.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[i];
    // "%%" consumes no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Example: Sprintf("%s=%d", "a") gives "a=%!d(MISSING)".
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    appendArg(out, verb, plus, args[next++]);
  }
  // Unused arguments are listed in default form. Example: Sprintf("x", 1, "b") gives "x%!(EXTRA 1,
  // b)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      appendArg(out, 'v', false, args[k]);
    }
    out += ')';
  }
  return out;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    const int cp = DecodeUtf8(s, i, len);
    // A byte that does not start valid UTF-8 becomes \x and its value, so 0xff becomes \xff, and
    // decoding resumes at the next byte.
    if (cp < 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(s.substr(i, len));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            appendHex(out, static_cast<unsigned>(cp), 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            appendHex(out, static_cast<unsigned>(cp), 4);
          } else {
            out += "\\U";
            appendHex(out, static_cast<unsigned>(cp), 8);
          }
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace platform
