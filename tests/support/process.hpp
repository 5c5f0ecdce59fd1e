#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A child process with its standard output and error captured into files.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& workDir);
  ~ChildProcess();
  // Waits up to timeoutMs for the exit; -1 when still running (the process is left alone).
  int WaitExit(int timeoutMs);
  bool Running();
  void Kill(int signal);
  std::string Stdout() const;
  std::string Stderr() const;
  // Polls stdout until it contains text or timeoutMs passes.
  bool WaitForOutput(const std::string& text, int timeoutMs) const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short FreePort();

}  // namespace testsupport
