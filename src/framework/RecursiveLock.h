#pragma once
// A recursive lock in twelve bytes for state that one thread takes far more often than any other: every
// node carries one and takes it for each notification. Taking it again on the owning thread is a count;
// taking a free one is one compare-and-swap and letting it go one exchange; a thread that finds it taken
// sleeps on the lock word until the owner lets go. Usable with std::lock_guard and std::unique_lock.

#include <atomic>
#include <cstdint>

namespace tarnwell {

class TRecursiveLock {
 public:
  TRecursiveLock() = default;
  TRecursiveLock(const TRecursiveLock&) = delete;
  TRecursiveLock& operator=(const TRecursiveLock&) = delete;

  void lock() {
    if (try_lock()) return;
    Wait();
    Own();
  }

  bool try_lock() {
    // Only this thread ever stores its own tag, and it clears it before letting go, so seeing it here
    // means this thread holds the lock.
    if (owner_.load(std::memory_order_relaxed) == ThreadTag()) {
      ++depth_;
      return true;
    }
    std::uint32_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      return false;
    }
    Own();
    return true;
  }

  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kContended) state_.notify_one();
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kTaken = 1;
  static constexpr std::uint32_t kContended = 2;  // taken, and a thread may be asleep on it

  void Wait() {
    // Marking the lock contended before each sleep makes its owner wake a sleeper when it lets go; a thread
    // that takes it this way leaves it marked, which costs at most one needless wake-up.
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
      state_.wait(kContended, std::memory_order_relaxed);
    }
  }

  /// Just taken: this thread holds it once.
  void Own() {
    owner_.store(ThreadTag(), std::memory_order_relaxed);
    depth_ = 1;
  }

  /// This thread's tag, never 0.
  static std::uint32_t ThreadTag() {
    static std::atomic<std::uint32_t> next{1};
    thread_local const std::uint32_t tag = next.fetch_add(1, std::memory_order_relaxed);
    return tag;
  }

  std::atomic<std::uint32_t> state_{kFree};
  std::atomic<std::uint32_t> owner_{0};
  std::uint32_t depth_ = 0;  // touched only by the owner
};

}  // namespace tarnwell
