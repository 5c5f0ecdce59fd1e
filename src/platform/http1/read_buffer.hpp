#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

// An allowance of bytes shared by many buffers: what every connection's buffer holds beyond its
// first block comes out of it, so unfinished request heads together stay bounded.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t total) : left_(total) {}
  bool Take(std::size_t n);
  void Give(std::size_t n) { left_.fetch_add(n, std::memory_order_relaxed); }
  std::size_t Left() const { return left_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> left_;
};

// Bytes read from a connection and not yet used: request heads, chunked framing, the first
// bytes of a body. Holds no memory while empty and released; starts with one small block and
// grows only for a head that keeps arriving.
class ReadBuffer {
 public:
  static constexpr std::size_t kFirstBlock = 16 * 1024;

  explicit ReadBuffer(ByteBudget& budget) : budget_(budget) {}
  ~ReadBuffer();
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  std::string_view Data() const { return {data_.get() + begin_, end_ - begin_}; }
  std::size_t Size() const { return end_ - begin_; }
  void Consume(std::size_t n);
  // Free room after the unread bytes (moved to the front first); empty when the block is full.
  std::span<char> Room();
  void Commit(std::size_t n) { end_ += n; }
  // A block four times larger, at most limit bytes, paid for from the budget; false when at
  // the limit already or the budget cannot pay.
  bool Grow(std::size_t limit);
  // Gives the memory back when nothing is unread.
  void Release();
  std::size_t Capacity() const { return capacity_; }

 private:
  ByteBudget& budget_;
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace platform
