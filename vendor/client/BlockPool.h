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
  static constexpr uint32_t kClasses = 5;  // 128, 256, 512, 1024 and 2048 bytes
  static constexpr uint32_t kUnpooled = kClasses;
  /// Blocks of one size kept on the shared stack at most; beyond that a freed block goes to the allocator.
  static constexpr int32_t kMostKept = 16384;

  /// The process's pool (never freed: messages may be freed while the process exits).
  static BlockPool& Instance();

  /// The size class that holds `bytes`, or kUnpooled for a block larger than the largest class.
  static uint32_t ClassOf(size_t bytes);
  static size_t BytesOf(uint32_t sizeClass) { return size_t{128} << sizeClass; }

  /// A block of BytesOf(sizeClass) bytes: a recycled one when there is one, else a new one (nullptr when
  /// memory is out). Any thread.
  void* Take(uint32_t sizeClass);
  /// Gives back a block that Take handed out for the same class. Any thread.
  void Give(void* block, uint32_t sizeClass);
  /// Blocks of the class on the shared stack now (a recent value; tests and diagnostics).
  int32_t Kept(uint32_t sizeClass) const { return kept_[sizeClass].load(std::memory_order_relaxed); }

  struct FreeBlock {
    FreeBlock* next;
  };

 private:
  std::atomic<FreeBlock*> shared_[kClasses] = {};
  std::atomic<int32_t> kept_[kClasses] = {};
};

}  // namespace tarnwell::vendor
