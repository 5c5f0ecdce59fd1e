#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>

namespace platform::disk {

// The threads that make the blocking file-system calls of requests, so that the threads that
// serve sockets never wait on a disk. Flushes of concurrent requests run side by side there
// and share the file system's journal commits. Started on first use, lives as long as the
// process.
boost::asio::thread_pool& BlockingPool();

// Runs f() on the blocking pool and resumes the calling coroutine on its own executor with
// f's result. f may refer to the caller's locals: the caller waits until f has returned.
template <typename F>
auto Blocking(F f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  using Result = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<Result>, "give the blocking call a result");
  co_return co_await boost::asio::co_spawn(
      BlockingPool(), [&f]() -> boost::asio::awaitable<Result> { co_return f(); },
      boost::asio::use_awaitable);
}

}  // namespace platform::disk
