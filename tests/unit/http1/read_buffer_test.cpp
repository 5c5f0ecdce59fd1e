/*
 * Checks how ReadBuffer charges its growth to a shared ByteBudget. The first block costs nothing,
 * each Grow is paid from the budget, and a failed Grow leaves the buffer as it was. Release and
 * destruction hand the payment back. The `fill` helper commits all free room, so afterwards Size
 * equals Capacity.
 */
#include "platform/http1/read_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

// Commits every free byte until Room is empty, leaving the buffer full.
void fill(ReadBuffer& b, char c) {
  for (;;) {
    auto room = b.Room();
    if (room.empty()) return;
    std::memset(room.data(), c, room.size());
    b.Commit(room.size());
  }
}

TEST(ReadBuffer, GrowsByFourKeepingItsBytesWhileTheBudgetPays) {
  // The budget covers exactly 256 KiB minus the uncharged first block. The first Grow reaches 64
  // KiB, the second reaches four times that, and the budget is then at zero.
  ByteBudget budget(256 * 1024 - ReadBuffer::kFirstBlock);
  ReadBuffer a(budget);
  fill(a, 'a');
  EXPECT_EQ(a.Capacity(), ReadBuffer::kFirstBlock);  // the first block is free
  ASSERT_TRUE(a.Grow(1 << 20));
  fill(a, 'a');
  ASSERT_TRUE(a.Grow(1 << 20));
  EXPECT_EQ(a.Capacity(), 256u * 1024);
  EXPECT_EQ(a.Size(), 64u * 1024);
  EXPECT_EQ(a.Data().find_first_not_of('a'), std::string_view::npos);
  EXPECT_EQ(budget.Left(), 0u);
  // The budget is spent, so a third Grow is refused.
  EXPECT_FALSE(a.Grow(1 << 20));
}

TEST(ReadBuffer, RefusesGrowthBeyondTheBudgetAndGetsItBack) {
  ByteBudget budget(64 * 1024);
  {
    ReadBuffer a(budget);
    ReadBuffer b(budget);
    fill(a, 'a');
    fill(b, 'b');
    ASSERT_TRUE(a.Grow(1 << 20));
    EXPECT_FALSE(b.Grow(1 << 20));    // the budget is spent on a
    EXPECT_FALSE(a.Grow(64 * 1024));  // at its limit
    // Once nothing is unread, Release drops the capacity to zero and returns a's payment, which
    // lets b grow.
    a.Consume(a.Size());
    a.Release();
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_TRUE(b.Grow(1 << 20));
  }
  EXPECT_EQ(budget.Left(), 64u * 1024);  // everything paid is returned
}

TEST(ReadBuffer, MovesUnreadBytesToTheFrontForRoom) {
  // With a zero budget the first block is still available, because it is never charged.
  ByteBudget budget(0);
  ReadBuffer b(budget);
  fill(b, 'x');
  b.Consume(b.Size() - 3);
  auto room = b.Room();
  // Asking for Room moves the 3 unread bytes to the front, so all but those 3 bytes of the block
  // are free again.
  EXPECT_EQ(room.size(), ReadBuffer::kFirstBlock - 3);
  EXPECT_EQ(b.Data(), "xxx");
  b.Release();  // unread bytes keep their memory
  EXPECT_EQ(b.Data(), "xxx");
}

}  // namespace
}  // namespace platform
