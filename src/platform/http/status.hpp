#pragma once

namespace platform {

// Whether a response with this status may carry a body: every status but 1xx, 204 and 304.
inline bool StatusAllowsBody(int status) {
  return !(status / 100 == 1 || status == 204 || status == 304);
}

}  // namespace platform
