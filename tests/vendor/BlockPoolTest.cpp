// The client library's recycled message memory: blocks freed on one thread serve the next messages of their
// size on another, none is handed out twice, and the pool keeps no more than its limit.
#include "BlockPool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarnwell::vendor {
namespace {

TEST(BlockPoolTest, SizesFallIntoTheSmallestClassThatHoldsThem) {
  const struct {
    size_t bytes;
    uint32_t sizeClass;
  } cases[] = {{1, 0}, {64, 0}, {65, 1}, {300, 4}, {1000, 15}, {2048, 31}, {2049, BlockPool::kUnpooled}};
  for (const auto& c : cases) {
    EXPECT_EQ(BlockPool::ClassOf(c.bytes), c.sizeClass) << c.bytes << " bytes";
    if (c.sizeClass == BlockPool::kUnpooled) continue;
    EXPECT_GE(BlockPool::BytesOf(c.sizeClass), c.bytes);
    EXPECT_LT(BlockPool::BytesOf(c.sizeClass), c.bytes + BlockPool::kStep) << "no more than a step wasted";
  }
}

TEST(BlockPoolTest, ABlockFreedOnAnotherThreadServesTheNextOfItsSizeAndTheLimitHolds) {
  BlockPool& pool = BlockPool::Instance();
  constexpr uint32_t kClass = 2;
  void* block = pool.Take(kClass);
  ASSERT_NE(block, nullptr);
  const int64_t before = pool.KeptBytes();
  std::thread([&] { pool.Give(block, kClass); }).join();
  EXPECT_EQ(pool.KeptBytes(), before + static_cast<int64_t>(BlockPool::BytesOf(kClass)));
  // This thread's own list is empty or holds other blocks: drain it, and the shared stack, until ours shows
  // (no more blocks of the class than the bytes kept could hold).
  std::vector<void*> taken;
  bool found = false;
  const int64_t most = pool.KeptBytes() / static_cast<int64_t>(BlockPool::BytesOf(kClass));
  for (int64_t i = 0; i <= most && !found; ++i) {
    taken.push_back(pool.Take(kClass));
    found = taken.back() == block;
  }
  EXPECT_TRUE(found) << "the freed block was not handed out again";

  // More bytes given back than the limit: the rest go to the allocator.
  const auto limit =
      static_cast<int>(BlockPool::kMostKeptBytes / static_cast<int64_t>(BlockPool::BytesOf(kClass)));
  for (int i = 0; i < limit + 10; ++i) taken.push_back(pool.Take(kClass));
  for (void* b : taken) pool.Give(b, kClass);
  EXPECT_LE(pool.KeptBytes(), BlockPool::kMostKeptBytes);
  EXPECT_GT(pool.KeptBytes(), BlockPool::kMostKeptBytes - static_cast<int64_t>(BlockPool::BytesOf(kClass)));
  // The pool as it was found for the next test: every kept block taken out again and freed.
  for (void*& b : taken) b = pool.Take(kClass);
  for (void* b : taken) std::free(b);
  EXPECT_EQ(pool.KeptBytes(), 0);
}

// The engine's pattern under load: one thread makes messages, two others free them as they come. A block is
// never handed out while still in use, and what its user wrote stays as written until it is freed.
TEST(BlockPoolTest, TakersAndGiversOnSeveralThreadsNeverShareABlock) {
  BlockPool& pool = BlockPool::Instance();
  constexpr uint32_t kClass = 0;
  constexpr int kBlocks = 40000;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::pair<void*, int>> handed;  // guarded by lock
  std::set<void*> inUse;                     // guarded by lock
  bool done = false;                         // guarded by lock
  int shared = 0, corrupted = 0;             // guarded by lock

  auto giver = [&] {
    for (;;) {
      std::pair<void*, int> item;
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return !handed.empty() || done; });
        if (handed.empty()) return;
        item = handed.front();
        handed.pop_front();
        if (*static_cast<int*>(item.first) != item.second) ++corrupted;
        inUse.erase(item.first);
      }
      pool.Give(item.first, kClass);
    }
  };
  std::thread first(giver), second(giver);
  for (int i = 0; i < kBlocks; ++i) {
    void* block = pool.Take(kClass);
    *static_cast<int*>(block) = i;
    {
      std::lock_guard guard(lock);
      if (!inUse.insert(block).second) ++shared;
      handed.emplace_back(block, i);
    }
    changed.notify_one();
  }
  {
    std::lock_guard guard(lock);
    done = true;
  }
  changed.notify_all();
  first.join();
  second.join();
  EXPECT_EQ(shared, 0) << "a block was handed out while still in use";
  EXPECT_EQ(corrupted, 0);
}

}  // namespace
}  // namespace tarnwell::vendor
