/*
 * Starts a program with fork and execv, sending its standard output and error into files in the
 * work directory so tests can poll them. WaitExit is the only method that reaps the child; it
 * caches the exit status, and Running, Kill and the destructor go through that state. FreePort
 * asks the kernel for an unused loopback port.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/live_server.hpp"

namespace testsupport {

// The names combine the test process id with rand() so that captures of different children can be
// told apart.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& workDir)
    : out_(workDir / ("stdout-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()))),
      err_(workDir / ("stderr-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()))) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // The exit codes differ so a test can tell a failed chdir (126) from a failed execv (127).
    // _exit skips the atexit handlers and stdio buffers copied from the parent.
    if (::chdir(workDir.c_str()) != 0) _exit(126);
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    // execv needs a null-terminated array and does no PATH search, so argv[0] must be a path to
    // the program.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    // An unfinished child is killed and reaped so no zombie remains before the capture files are
    // removed.
    Kill(SIGKILL);
    WaitExit(5000);
  }
  std::error_code ec;
  std::filesystem::remove(out_, ec);
  std::filesystem::remove(err_, ec);
}

int ChildProcess::WaitExit(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reaped_) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // A death by signal maps to 128 plus the signal number, as shells do; SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // The deadline is checked after one poll, so a timeout of 0 still polls once; Running depends
    // on this.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool ChildProcess::Running() { return WaitExit(0) == -1; }

void ChildProcess::Kill(int signal) {
  // Once the child has been reaped its pid may belong to another process, so no signal is sent.
  if (!reaped_) ::kill(pid_, signal);
}

std::string ChildProcess::Stdout() const { return ReadFile(out_); }
std::string ChildProcess::Stderr() const { return ReadFile(err_); }

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Each poll rereads the whole stdout file.
  while (Stdout().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Binding to port 0 makes the kernel choose the port. Once the socket is closed, another process
// may take the port before the test uses it.
unsigned short FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace testsupport
