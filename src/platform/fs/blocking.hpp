#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

namespace platform::disk {

// The threads that make the blocking file-system calls of requests, so that the threads that
// serve sockets never wait on a disk. Flushes of concurrent requests run side by side there
// and share the file system's journal commits. Started on first use, lives as long as the
// process.
boost::asio::thread_pool& BlockingPool();

// The calls on the pool that will resume a coroutine of one execution context (an event
// loop). The context waits for them when it shuts down: a call that ended after the loop was
// gone would hand its result to freed memory.
class BlockingCalls : public boost::asio::execution_context::service {
 public:
  using key_type = BlockingCalls;
  static inline boost::asio::execution_context::id id;
  explicit BlockingCalls(boost::asio::execution_context& ctx) : service(ctx) {}
  void Begin();
  void End();

 private:
  void shutdown() override;
  std::mutex mu_;
  std::condition_variable done_;
  int running_ = 0;
};

// Runs f() on the blocking pool and resumes the calling coroutine on its own executor with
// f's result (or its exception). f may refer to the caller's locals: the caller waits until f
// has returned.
template <typename F>
auto Blocking(F f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  namespace asio = boost::asio;
  using Result = std::invoke_result_t<F&>;
  static_assert(std::is_default_constructible_v<Result>, "give the blocking call a result");
  const auto ex = co_await asio::this_coro::executor;
  BlockingCalls& calls =
      asio::use_service<BlockingCalls>(asio::query(ex, asio::execution::context));
  calls.Begin();
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                          void(std::exception_ptr, Result)>(
      [&f, &calls, ex](auto handler) {
        asio::post(BlockingPool(), [&f, &calls, ex, handler = std::move(handler)]() mutable {
          std::exception_ptr failure;
          Result result{};
          try {
            result = f();
          } catch (...) {
            failure = std::current_exception();
          }
          asio::post(ex,
                     [handler = std::move(handler), failure, result = std::move(result)]() mutable {
                       std::move(handler)(failure, std::move(result));
                     });
          calls.End();
        });
      },
      asio::use_awaitable);
}

}  // namespace platform::disk
