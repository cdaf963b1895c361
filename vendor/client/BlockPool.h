// Recycled memory for the library's messages. The caller frees a message on a thread of its own (the engine's
// busiest), and giving the block back to the general allocator there makes that thread wait on the lock of
// the reader thread's arena whenever the reader is allocating the next message. A freed block of a common
// size goes onto a shared stack of its size instead (a compare-and-swap, any thread); a thread that makes
// messages takes a whole stack at once into a list of its own and serves itself from that.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarnwell::vendor {

class BlockPool {
 public:
  /// Sizes in steps of 64 bytes up to 2 KB: a message takes at most 63 bytes more than it needs.
  static constexpr size_t kStep = 64;
  static constexpr uint32_t kClasses = 32;
  static constexpr uint32_t kUnpooled = kClasses;
  /// Bytes kept on the shared stacks at most; beyond that a freed block goes back to the allocator.
  static constexpr int64_t kMostKeptBytes = int64_t{2} << 20;

  /// The process's pool (never freed: messages may be freed while the process exits).
  static BlockPool& Instance();

  /// The size class that holds `bytes`, or kUnpooled for a block larger than the largest class.
  static uint32_t ClassOf(size_t bytes);
  static size_t BytesOf(uint32_t sizeClass) { return kStep * (sizeClass + 1); }

  /// A block of BytesOf(sizeClass) bytes: a recycled one when there is one, else a new one (nullptr when
  /// memory is out). Any thread.
  void* Take(uint32_t sizeClass);
  /// Gives back a block that Take handed out for the same class. Any thread.
  void Give(void* block, uint32_t sizeClass);
  /// Bytes on the shared stacks now (a recent value; tests and diagnostics).
  int64_t KeptBytes() const { return keptBytes_.load(std::memory_order_relaxed); }

  struct FreeBlock {
    FreeBlock* next;
  };

 private:
  std::atomic<FreeBlock*> shared_[kClasses] = {};
  std::atomic<int64_t> keptBytes_{0};
};

}  // namespace tarnwell::vendor
