#include "server/windows_service.hpp"

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "qzlog/log.hpp"
#include "server/app.hpp"

namespace server {
namespace {

// The dispatcher calls back on threads of its own: what they share is set before it starts.
const Settings* serviceSettings = nullptr;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
std::atomic<bool> servingFailed = false;

void report(DWORD state, DWORD win32ExitCode = NO_ERROR, DWORD serviceExitCode = 0) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = win32ExitCode;
  status.dwServiceSpecificExitCode = serviceExitCode;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
  switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      qzlog::Warn("service stop: %s",
                  code == SERVICE_CONTROL_STOP ? "stop control" : "system shutdown");
      report(SERVICE_STOP_PENDING);
      SetEvent(stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// A service starts in the system directory with no standard output or error.
void settleBesideProgram() {
  std::wstring exe(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  if (n == 0 || n >= exe.size()) return;
  exe.resize(n);
  const std::filesystem::path dir = std::filesystem::path(exe).parent_path();
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  if (ec) return;
  const int fd = _wopen((dir / L"fielddrop.log").c_str(),
                        _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return;
  _dup2(fd, 1);
  _dup2(fd, 2);
  if (fd > 2) _close(fd);
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  statusHandle = RegisterServiceCtrlHandlerExW(L"", control, nullptr);
  if (statusHandle == nullptr) return;
  settleBesideProgram();
  // Serving returns only when it failed (after its minute of waiting).
  std::thread([] {
    Serve(*serviceSettings);
    servingFailed = true;
    SetEvent(stopEvent);
  }).detach();
  report(SERVICE_RUNNING);
  WaitForSingleObject(stopEvent, INFINITE);
  if (servingFailed) {
    report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1);
  } else {
    report(SERVICE_STOPPED);
  }
}

}  // namespace

void ServeIfWindowsService(const Settings& settings) {
  serviceSettings = &settings;
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent == nullptr) return;
  // A service of its own process: the manager ignores the name, which may be empty.
  wchar_t name[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  // Fails at once (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) when started from a console.
  if (!StartServiceCtrlDispatcherW(table)) {
    CloseHandle(stopEvent);
    return;
  }
  // The service has stopped. No orderly stop, as for a kill: connections are dropped, and an
  // upload in progress leaves only its temporary file.
  std::_Exit(servingFailed ? 1 : 0);
}

}  // namespace server

#else

namespace server {

void ServeIfWindowsService(const Settings&) {}

}  // namespace server

#endif
