#include "platform/fs/blocking.hpp"

#include <atomic>
#include <mutex>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace platform::disk {
namespace {

int processId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

struct OwnedPool {
  // Threads waiting on a flush hold no processor, so there are more of them than cores:
  // enough that sixteen concurrent uploads flush at the same time.
  boost::asio::thread_pool pool{16};
  int pid = processId();
};

}  // namespace

void BlockingCalls::Begin() {
  std::lock_guard lock(mu_);
  ++running_;
}

void BlockingCalls::End() {
  std::lock_guard lock(mu_);
  if (--running_ == 0) done_.notify_all();
}

void BlockingCalls::shutdown() {
  std::unique_lock lock(mu_);
  done_.wait(lock, [this] { return running_ == 0; });
}

boost::asio::thread_pool& BlockingPool() {
  // Never destroyed: requests may still be waiting on it while the process ends. A child made
  // by fork has none of its parent's threads, so it starts a pool of its own.
  static std::atomic<OwnedPool*> current{nullptr};
  static std::mutex mu;
  OwnedPool* p = current.load(std::memory_order_acquire);
  if (p != nullptr && p->pid == processId()) return p->pool;
  std::lock_guard lock(mu);
  p = current.load(std::memory_order_acquire);
  if (p == nullptr || p->pid != processId()) {
    p = new OwnedPool;
    current.store(p, std::memory_order_release);
  }
  return p->pool;
}

}  // namespace platform::disk
