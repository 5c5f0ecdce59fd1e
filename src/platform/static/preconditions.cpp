/*
 * Evaluates HTTP conditional request headers for a file that has a modification time but no entity
 * tag. Because no tag exists, an entity-tag list can succeed only through "*", so the tag helpers
 * only recognise well-formed tags and look for a star. Dates go through ParseHttpDate and are
 * compared with modTime in whole seconds. CheckPreconditions combines four headers in precedence
 * order, and IfRangeHolds is the separate test for Range requests.
 */
#include "platform/static/preconditions.hpp"

#include <string_view>

#include "platform/http/http_date.hpp"
#include "platform/text/ascii.hpp"

namespace platform {
namespace {

// kNone means the header is absent or unusable, so the next header in precedence decides.
enum class Cond { kNone, kTrue, kFalse };

// Length of the entity tag (W/"..." or "...") that s begins with, 0 when it begins with none.
std::size_t entityTagLength(std::string_view s) {
  // Example: W/"v1",x gives open 2; the closing quote sits at index 5, so the result is 6.
  const std::size_t open = s.starts_with("W/") ? 2 : 0;
  if (s.size() < open + 2 || s[open] != '"') return 0;
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') return i + 1;
    // Tag characters are 0x21, 0x23 to 0x7E and any byte from 0x80. A control character, space or
    // DEL before the closing quote makes the tag malformed.
    if (c != 0x21 && (c < 0x23 || c > 0x7E) && c < 0x80) return 0;
  }
  // No closing quote was found.
  return 0;
}

// Whether a list of entity tags holds "*" before anything malformed; no other tag can match a
// representation that has none.
bool listHoldsStar(std::string_view list) {
  for (;;) {
    list = TrimBlanks(list);
    if (list.empty()) return false;
    // Empty elements between commas are skipped.
    if (list[0] == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list[0] == '*') return true;
    const std::size_t n = entityTagLength(list);
    // Scanning stops at the first malformed element, so a "*" after it is never seen.
    if (n == 0) return false;
    list.remove_prefix(n);
  }
}

Cond ifMatch(const Headers& h) {
  const std::string_view v = h.Get("If-Match");
  if (v.empty()) return Cond::kNone;
  // Any list without "*" fails, because there is no tag it could match.
  return listHoldsStar(v) ? Cond::kTrue : Cond::kFalse;
}

Cond ifUnmodifiedSince(const Headers& h, std::int64_t modTime) {
  const std::string_view v = h.Get("If-Unmodified-Since");
  if (v.empty()) return Cond::kNone;
  const auto t = ParseHttpDate(v);
  // An unparsable date is ignored, as if the header were absent.
  if (!t) return Cond::kNone;
  // Example: with modTime 1000 and a header date of 999, the result is kFalse because the file
  // changed after that date.
  return modTime <= *t ? Cond::kTrue : Cond::kFalse;
}

Cond ifNoneMatch(const Headers& h) {
  const std::string_view v = h.Get("If-None-Match");
  if (v.empty()) return Cond::kNone;
  // "*" matches any existing representation, and this one exists, so the condition is false.
  return listHoldsStar(v) ? Cond::kFalse : Cond::kTrue;
}

}  // namespace

Precondition CheckPreconditions(const Headers& request, std::int64_t modTime) {
  Cond c = ifMatch(request);
  if (c == Cond::kNone) c = ifUnmodifiedSince(request, modTime);
  if (c == Cond::kFalse) return Precondition::kFailed;
  // A false If-None-Match gives 304 whatever the request method.
  switch (ifNoneMatch(request)) {
    case Cond::kFalse:
      return Precondition::kNotModified;
    case Cond::kNone:
      // If-Modified-Since is consulted only when If-None-Match is absent.
      if (NotModifiedSince(request, modTime)) return Precondition::kNotModified;
      break;
    case Cond::kTrue:
      break;
  }
  return Precondition::kProceed;
}

bool NotModifiedSince(const Headers& request, std::int64_t modTime) {
  const std::string_view v = request.Get("If-Modified-Since");
  if (v.empty()) return false;
  const auto t = ParseHttpDate(v);
  return t && modTime <= *t;
}

bool IfRangeHolds(const Headers& request, std::int64_t modTime) {
  const std::string_view v = request.Get("If-Range");
  if (v.empty()) return true;
  // An entity tag never holds, since the file has none to compare. A date must equal modTime
  // exactly; a later date or an unparsable one also fails.
  if (entityTagLength(TrimBlanks(v)) != 0) return false;
  const auto t = ParseHttpDate(v);
  return t && *t == modTime;
}

}  // namespace platform
