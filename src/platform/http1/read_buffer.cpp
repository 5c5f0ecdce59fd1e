/*
 * Implements an atomic byte allowance shared by many buffers, and a per-connection read buffer
 * that charges only what it holds beyond its first 16 KiB block against that allowance. Memory is
 * allocated on the first Room call and enlarged by Grow. Release and the destructor hand the extra
 * back to the budget.
 */
#include "platform/http1/read_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace platform {

bool ByteBudget::Take(std::size_t n) {
  std::size_t left = left_.load(std::memory_order_relaxed);
  do {
    if (left < n) return false;
  } while (!left_.compare_exchange_weak(left, left - n, std::memory_order_relaxed));
  return true;
}

ReadBuffer::~ReadBuffer() {
  if (capacity_ > kFirstBlock) budget_.Give(capacity_ - kFirstBlock);
}

void ReadBuffer::Consume(std::size_t n) {
  begin_ += std::min(n, Size());
  if (begin_ == end_) begin_ = end_ = 0;
}

std::span<char> ReadBuffer::Room() {
  if (!data_) {
    data_ = std::make_unique_for_overwrite<char[]>(kFirstBlock);
    capacity_ = kFirstBlock;
  }
  if (begin_ > 0 && end_ == capacity_) {
    std::memmove(data_.get(), data_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return {data_.get() + end_, capacity_ - end_};
}

bool ReadBuffer::Grow(std::size_t limit) {
  if (capacity_ >= limit) return false;
  // Capacity goes 0 or 16K to 64K, then 256K, and so on, capped at limit. The budget pays only the
  // new excess over what is already paid: going from 64K to 256K takes 256K - 16K - 48K = 192K.
  const std::size_t next = std::min(std::max(capacity_, kFirstBlock) * 4, limit);
  const std::size_t paidNow = capacity_ > kFirstBlock ? capacity_ - kFirstBlock : 0;
  if (!budget_.Take(next - kFirstBlock - paidNow)) return false;
  auto bigger = std::make_unique_for_overwrite<char[]>(next);
  if (data_) std::memcpy(bigger.get(), data_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  data_ = std::move(bigger);
  capacity_ = next;
  return true;
}

void ReadBuffer::Release() {
  if (Size() != 0 || !data_) return;
  if (capacity_ > kFirstBlock) budget_.Give(capacity_ - kFirstBlock);
  data_.reset();
  capacity_ = 0;
  begin_ = end_ = 0;
}

}  // namespace platform
