#include "BlockPool.h"

#include <cstdlib>

namespace tarnwell::vendor {
namespace {

// A thread's own lists, taken whole from the shared stacks; given back when the thread ends.
struct LocalLists {
  BlockPool::FreeBlock* head[BlockPool::kClasses] = {};
  ~LocalLists() {
    for (uint32_t c = 0; c < BlockPool::kClasses; ++c) {
      while (BlockPool::FreeBlock* block = head[c]) {
        head[c] = block->next;
        BlockPool::Instance().Give(block, c);
      }
    }
  }
};

thread_local LocalLists local;

}  // namespace

BlockPool& BlockPool::Instance() {
  static auto* pool = new BlockPool;
  return *pool;
}

uint32_t BlockPool::ClassOf(size_t bytes) {
  if (bytes > kStep * kClasses) return kUnpooled;
  return bytes == 0 ? 0 : static_cast<uint32_t>((bytes - 1) / kStep);
}

void* BlockPool::Take(uint32_t sizeClass) {
  FreeBlock*& mine = local.head[sizeClass];
  if (mine == nullptr) {
    // The whole stack at once: no other taker can see a block between its being read and its unlinking, so
    // the stack needs no guard against a block that was taken and given back meanwhile.
    FreeBlock* all = shared_[sizeClass].exchange(nullptr, std::memory_order_acquire);
    int32_t count = 0;
    for (FreeBlock* block = all; block != nullptr; block = block->next) ++count;
    keptBytes_.fetch_sub(static_cast<int64_t>(count) * static_cast<int64_t>(BytesOf(sizeClass)),
                         std::memory_order_relaxed);
    mine = all;
  }
  if (FreeBlock* block = mine) {
    mine = block->next;
    return block;
  }
  return std::malloc(BytesOf(sizeClass));
}

void BlockPool::Give(void* block, uint32_t sizeClass) {
  const auto bytes = static_cast<int64_t>(BytesOf(sizeClass));
  if (keptBytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes > kMostKeptBytes) {
    keptBytes_.fetch_sub(bytes, std::memory_order_relaxed);
    std::free(block);
    return;
  }
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = shared_[sizeClass].load(std::memory_order_relaxed);
  while (!shared_[sizeClass].compare_exchange_weak(freed->next, freed, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
  }
}

}  // namespace tarnwell::vendor
