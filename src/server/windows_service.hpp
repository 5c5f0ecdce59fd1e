#pragma once

#include "server/settings.hpp"

namespace server {

// When the Windows service control manager started this process: connects to its dispatcher,
// makes the program's folder the working directory and appends standard output and error to
// fielddrop.log there (a service has no console), reports the service running and serves. The
// stop and shutdown controls stop the service and end the process, as a kill would; when serving
// fails, the service stops with service-specific error 1 (exit status 1), so the manager's
// recovery actions can restart it. Does not return then.
// Started from a console, and on every other platform, returns at once: the caller serves.
void ServeIfWindowsService(const Settings& settings);

}  // namespace server
