#include "framework/DataNode.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "framework/DataNodeThread.h"
#include "framework/DebugLog.h"
#include "framework/UserInterfaceThread.h"

namespace tarnwell {

// A channel's listeners by node id, and how many handles keep it. It leaves the registry when it has
// neither. Its first line holds what every delivery reads, the listener table and the entry of one
// listener, so that a vendor record reaches its symbol's listener through no other memory.
struct alignas(64) TBroadcastChannel::TState {
  struct TListener {
    TDataNode* node;
    THandler handler;
  };
  explicit TState(const std::string& n) : name(n) {}
  // Under the channel lock, as is the table.
  TListener* NewListener(TDataNode* node, THandler handler) {
    if (inlineListener.node) return new TListener{node, std::move(handler)};
    inlineListener = {node, std::move(handler)};
    return &inlineListener;
  }
  void FreeListener(TListener* listener) {
    if (listener == &inlineListener) {
      inlineListener = {};
    } else {
      delete listener;
    }
  }

  tSoleFirstIntegerTable<TListener*> listeners;  // guarded by the channel lock; most channels have one
  TListener inlineListener{};                    // the entry of one listener, free while its node is null
  std::atomic<std::int32_t> handles{0};
  std::string name;
};

namespace {

// The ids of the nodes alive, one bit per id ever given. Ids only grow, so the bits sit in pages of 4096
// ids, and a page whose nodes are all gone is freed: a long run keeps a pointer per page behind it.
class TLiveNodeIds {
 public:
  void Add(std::int64_t id) {
    const std::size_t page = PageOf(id);
    if (page >= pages_.size()) pages_.resize(page + 1);
    TPage*& p = pages_[page];
    if (!p) p = new TPage{};
    p->bits[Word(id)] |= Bit(id);
    ++p->live;
    ++count_;
  }
  void Remove(std::int64_t id, std::int64_t newest) {
    TPage* p = PageAt(id);
    if (!p || !(p->bits[Word(id)] & Bit(id))) return;
    p->bits[Word(id)] &= ~Bit(id);
    --count_;
    // The newest page stays while it fills, so that making and freeing one node does not churn it.
    if (--p->live == 0 && PageOf(id) != PageOf(newest)) {
      delete p;
      pages_[PageOf(id)] = nullptr;
    }
  }
  bool Contains(std::int64_t id) const {
    const TPage* p = PageAt(id);
    return p && (p->bits[Word(id)] & Bit(id));
  }
  std::int32_t Count() const { return count_; }

 private:
  static constexpr int kPageBits = 12;
  struct TPage {
    std::uint64_t bits[(1 << kPageBits) / 64];
    std::int32_t live;
  };
  static std::size_t PageOf(std::int64_t id) { return static_cast<std::size_t>(id) >> kPageBits; }
  static std::size_t Word(std::int64_t id) {
    return (static_cast<std::size_t>(id) >> 6) & ((1 << (kPageBits - 6)) - 1);
  }
  static std::uint64_t Bit(std::int64_t id) { return std::uint64_t{1} << (id & 63); }
  TPage* PageAt(std::int64_t id) const {
    const std::size_t page = PageOf(id);
    return id > 0 && page < pages_.size() ? pages_[page] : nullptr;
  }

  std::vector<TPage*> pages_;
  std::int32_t count_ = 0;
};

// Process-wide state. Allocated once and never freed: the data node thread may still run while the
// process exits, and must never meet a destroyed registry.
struct TRegistries {
  std::recursive_mutex registryLock;
  std::recursive_mutex autoLinkLock;
  TKeyRegistry keyed;  // guarded by registryLock

  std::recursive_mutex nodeRegistryLock;
  TLiveNodeIds nodes;           // guarded by nodeRegistryLock
  std::int64_t nextNodeId = 1;  // guarded by nodeRegistryLock

  // Listening nodes may be built on the user interface thread while the data node thread delivers, so the
  // channel registry has a lock of its own. It is never held while a handler runs.
  std::recursive_mutex channelLock;
  tStringHashTable<TBroadcastChannel::TState*> channels;  // guarded by channelLock
};

TRegistries& Registries() {
  static TRegistries* registries = new TRegistries;
  return *registries;
}

// Snapshots of a table's entries for loops that call out while the table may change. Kept per thread and
// per nesting depth, so a notification costs no allocation once warm.
template <class Entry>
class TSnapshot {
 public:
  TSnapshot() : entries_(Acquire()) { entries_.clear(); }
  ~TSnapshot() { --Depth(); }
  std::vector<Entry>& Entries() { return entries_; }

 private:
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
  static std::vector<Entry>& Acquire() {
    thread_local std::vector<std::unique_ptr<std::vector<Entry>>> stack;
    int depth = Depth()++;
    if (static_cast<std::size_t>(depth) == stack.size())
      stack.push_back(std::make_unique<std::vector<Entry>>());
    return *stack[static_cast<std::size_t>(depth)];
  }
  std::vector<Entry>& entries_;
};

// With thousands of symbols a listener is rarely in cache when its turn comes, and each call would wait for
// memory after the last. So a notification asks for the first lines of the listeners a few turns ahead while
// it calls the current one: their fetches overlap rather than queue (some 15% more updates per second at
// 5000 symbols; a fetch past an object's end is harmless).
constexpr std::size_t kFetchAhead = 8;
constexpr int kFetchLines = 4;
inline void FetchListener(const void* target) {
  for (int line = 0; line < kFetchLines; ++line) {
    __builtin_prefetch(static_cast<const char*>(target) + 64 * line, 1, 3);
  }
}

// Link identities are serial numbers, never addresses: a link made during a notification must not pass for
// a released one whose memory it happens to reuse.
std::atomic<std::intptr_t> nextLinkId{1};

}  // namespace

std::recursive_mutex& RegistryLock() {
  return Registries().registryLock;
}

// --- TDataNodeLink ---------------------------------------------------------------------------------------

static_assert(sizeof(TDataNodeLink) == 5 * sizeof(void*),
              "a link is five words: its number, source, callback, next");

void TDataNodeLink::SetReceiveInput(bool value) {
  if (value) {
    if (callback_.IsAssigned() && !ExchangeReceive(true)) {
      source_->listenersChanged_.fetch_add(TDataNode::kListenersChange, std::memory_order_release);
    }
    return;
  }
  std::lock_guard guard(source_->NodeLock());
  if (ExchangeReceive(false)) {
    source_->listenersChanged_.fetch_add(TDataNode::kListenersChange, std::memory_order_release);
  }
}

void TDataNodeLink::SetReceiveInput(TDataNodeLink* link, bool value) {
  if (!link) {
    AssertionFailure(value ? "Calling SetReceiveInput(True) on Nil"
                           : "Calling SetReceiveInput(False) on Nil");
  }
  link->SetReceiveInput(value);
}

void TDataNodeLink::Fire() {
  if (!callback_.IsAssigned() || !ReceiveInput()) return;
  try {
    callback_();
  } catch (...) {
    Failed(std::current_exception());
  }
}

void TDataNodeLink::Failed(std::exception_ptr failure) const {
  throw ECallbackFailure(DescribeCallbackFailure(callback_, failure));
}

void TDataNodeLink::Release(TDataNodeLink* link) {
  Assert(link != nullptr);
  link->source_->RemoveLink(link);  // stops the link first, under the same NodeLock
  delete link;
}

// --- TDataNode -------------------------------------------------------------------------------------------

namespace {

// The memory nodes live in, with their links and listener snapshots. Nodes are made by the hundred thousand
// when alerts are bound, and each update reaches hundreds of them; the general allocator spreads them over
// small pages with a header each. Here they are cut one after the other from blocks of 2 MB that ask the
// system for large pages, so that the nodes of one symbol, made together, lie together, and a freed node's
// room goes to the next node of its size. Blocks are never given back: the nodes of a running server come
// and go in like numbers. Nodes and listener snapshots are cut in steps of 16 bytes, the alignment a node
// gets; links and registry entries, which need no more than a pointer's, in steps of 8 from blocks of
// their own (a link is 40 bytes, and a day makes millions).
template <std::size_t kGrain>
class TNodeMemory {
 public:
  static TNodeMemory& Instance() {
    static auto* memory = new TNodeMemory;  // never freed: nodes may go while the process exits
    return *memory;
  }

  void* Allocate(std::size_t size) {
    if (size > kLargest) return ::operator new(size);
    const std::size_t grains = Grains(size);
    std::lock_guard guard(lock_);
    if (TFree* slot = free_[grains]) {
      free_[grains] = slot->next;
      return slot;
    }
    const std::size_t bytes = grains * kGrain;
    if (static_cast<std::size_t>(end_ - next_) < bytes) NewBlock();
    void* p = next_;
    next_ += bytes;
    return p;
  }

  void Free(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (size > kLargest) {
      ::operator delete(p);
      return;
    }
    const std::size_t grains = Grains(size);
    std::lock_guard guard(lock_);
    auto* slot = static_cast<TFree*>(p);
    slot->next = free_[grains];
    free_[grains] = slot;
  }

 private:
  static constexpr std::size_t kLargest = 2048;
  static constexpr std::size_t kBlock = std::size_t{2} << 20;
  struct TFree {
    TFree* next;
  };
  static std::size_t Grains(std::size_t size) {
    return (std::max<std::size_t>(size, 1) + kGrain - 1) / kGrain;
  }

  void NewBlock() {
    // Twice the size, then trimmed to a 2 MB boundary: a large page needs one.
    void* area = ::mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + kBlock - 1) & ~(kBlock - 1);
    if (aligned > start) ::munmap(area, aligned - start);
    if (aligned + kBlock < start + 2 * kBlock) {
      ::munmap(reinterpret_cast<void*>(aligned + kBlock), start + 2 * kBlock - (aligned + kBlock));
    }
    ::madvise(reinterpret_cast<void*>(aligned), kBlock, MADV_HUGEPAGE);  // a hint: without it, small pages
    next_ = reinterpret_cast<char*>(aligned);
    end_ = next_ + kBlock;
  }

  std::mutex lock_;
  TFree* free_[kLargest / kGrain + 1] = {};  // by size in grains; guarded by lock_
  char* next_ = nullptr;                      // guarded by lock_, as is end_
  char* end_ = nullptr;
};

using TAlignedMemory = TNodeMemory<16>;
using TPointerMemory = TNodeMemory<8>;

}  // namespace

void* TDataNode::operator new(std::size_t size) {
  return TAlignedMemory::Instance().Allocate(size);
}

void TDataNode::operator delete(void* p, std::size_t size) noexcept {
  TAlignedMemory::Instance().Free(p, size);
}

void* TDataNodeLink::operator new(std::size_t size) {
  return TPointerMemory::Instance().Allocate(size);
}

void TDataNodeLink::operator delete(void* p, std::size_t size) noexcept {
  TPointerMemory::Instance().Free(p, size);
}

std::mutex& TDataNode::TableLock() const {
  struct alignas(64) TStripe {
    std::mutex lock;
  };
  static constexpr std::size_t kStripes = 64;
  static auto* stripes = new TStripe[kStripes];  // never freed: nodes may go while the process exits
  return stripes[static_cast<std::uint64_t>(nodeId_) % kStripes].lock;
}

TDataNode::TRarelyUsed& TDataNode::RarelyUsed() {
  if (!rarelyUsed_) rarelyUsed_ = std::make_unique<TRarelyUsed>();
  return *rarelyUsed_;
}

TDataNode::TDataNode(bool permanent) {
  TRegistries& r = Registries();
  {
    std::lock_guard guard(r.nodeRegistryLock);
    nodeId_ = r.nextNodeId++;
    r.nodes.Add(nodeId_);
  }
  permanent_ = permanent;
}

TDataNode::~TDataNode() {
  TRegistries& r = Registries();
  {
    std::lock_guard guard(r.nodeRegistryLock);
    r.nodes.Remove(nodeId_, r.nextNodeId - 1);
  }
  if (rarelyUsed_) {
    for (const std::string& channel : rarelyUsed_->channels) TBroadcastMessage::RemoveListener(channel, this);
    rarelyUsed_->channels.clear();
  }
  ReleaseAutoLinks();
  FreeSnapshot();
}

void TDataNode::FreeSnapshot() {
  if (TSnapshotBlock* block = SnapshotBlock()) {
    TAlignedMemory::Instance().Free(block, TSnapshotBlock::Bytes(block->capacity));
  }
  snapshotWord_ = nullptr;
  snapshotThunk_ = nullptr;
}

void TDataNode::AfterConstruction() {
  SetAutoLinksReceiveInput(true);
  constructed_ = true;
  std::vector<std::pair<int, TCallback>> deferred;
  if (rarelyUsed_) {
    deferred.swap(rarelyUsed_->deferred);
    // Most nodes needed it only for the calls their constructors made. Let go only on the data node thread:
    // elsewhere a callback of the node, live from here on, may be adding a channel to it on that thread.
    if (rarelyUsed_->channels.empty() && TDataNodeThread::IsCurrentThread()) rarelyUsed_.reset();
  }
  for (auto& [priority, callback] : deferred) RunOnDataNodeThread(priority, std::move(callback));
}

TDataNode::TAutoLinks::~TAutoLinks() {
  if (TBlock* block = Block()) TPointerMemory::Instance().Free(block, BlockBytes(block->capacity));
}

void TDataNode::TAutoLinks::Add(TDataNodeLink* link) {
  static_assert(alignof(TBlock) <= alignof(TDataNodeLink*) && sizeof(TBlock) % alignof(TDataNodeLink*) == 0);
  static_assert(alignof(TDataNodeLink) > 1 && alignof(TBlock) > 1);
  if (word_ == 0) {
    word_ = reinterpret_cast<std::uintptr_t>(link);
    return;
  }
  TBlock* block = Block();
  const std::uint32_t count = block ? block->count : 1;
  if (!block || count == block->capacity) {
    // Most nodes hold a handful: grow by a few at first, then by half.
    const std::uint32_t capacity = count < 4 ? count + 2 : count + count / 2;
    // From the nodes' memory, like the links: without the general allocator's header, and in steps of 8.
    auto* grown = static_cast<TBlock*>(TPointerMemory::Instance().Allocate(BlockBytes(capacity)));
    grown->count = count;
    grown->capacity = capacity;
    if (block) {
      std::copy(Links(block), Links(block) + count, Links(grown));
      TPointerMemory::Instance().Free(block, BlockBytes(block->capacity));
    } else {
      Links(grown)[0] = reinterpret_cast<TDataNodeLink*>(word_);
    }
    block = grown;
    word_ = reinterpret_cast<std::uintptr_t>(grown) | kBlock;
  }
  Links(block)[block->count++] = link;
}

void TDataNode::AddAutoLink(TDataNodeLink* link) {
  Assert(link != nullptr, "AddAutoLink(Nil)");
  std::lock_guard guard(Registries().autoLinkLock);
  autoLinks_.Add(link);
}

void TDataNode::SetAutoLinksReceiveInput(bool value) {
  if (value) {
    // Starting a link takes no lock, so it may run under the auto-link lock (every node made does this).
    std::lock_guard guard(Registries().autoLinkLock);
    autoLinks_.ForEach([](TDataNodeLink* link) { link->SetReceiveInput(true); });
    return;
  }
  // Stopping takes each source's node lock, which must never be waited for under the auto-link lock.
  std::vector<TDataNodeLink*> copy;
  {
    std::lock_guard guard(Registries().autoLinkLock);
    autoLinks_.ForEach([&copy](TDataNodeLink* link) { copy.push_back(link); });
  }
  for (TDataNodeLink* link : copy) link->SetReceiveInput(false);
}

void TDataNode::ReleaseAutoLinks() {
  TAutoLinks links;
  {
    std::lock_guard guard(Registries().autoLinkLock);
    links.Swap(autoLinks_);
  }
  links.ForEach([](TDataNodeLink* link) { TDataNodeLink::Release(link); });
}

TDataNodeLink* TDataNode::CreateLink(TCallback callback) {
  auto* link =
      new TDataNodeLink(nextLinkId.fetch_add(1, std::memory_order_relaxed), this, std::move(callback));
  InsertLink(link);
  return link;
}

void TDataNode::SkipLinkNumbers(int count) {
  nextLinkId.fetch_add(count, std::memory_order_relaxed);
}

void TDataNode::InsertLink(TDataNodeLink* link) {
  std::lock_guard guard(TableLock());
  if (!link->Callback().IsAssigned()) {
    ++holderCount_;
    return;
  }
  listenerLinks_.Put(link->Id(), link);
  listenersChanged_.fetch_add(kListenersChange, std::memory_order_release);
}

bool TDataNode::IsUnreferenced() {
  std::lock_guard guard(TableLock());
  return !permanent_ && listenerLinks_.Count() == 0 && HolderLinkCount() == 0;
}

void TDataNode::RemoveLink(TDataNodeLink* link) {
  std::int64_t id;
  bool queue;
  {
    // Waits out a notification running on another thread; on this thread (a callback releasing a link of
    // the node that calls it) the lock is already ours and the notification skips the removed link.
    std::lock_guard notifyGuard(nodeLock_);
    link->ExchangeReceive(false);
    std::lock_guard guard(TableLock());
    if (link->Callback().IsAssigned()) {
      listenerLinks_.Remove(link->Id());
      listenersChanged_.fetch_add(kListenersChange, std::memory_order_release);
    } else {
      --holderCount_;
    }
    if (permanent_ || listenerLinks_.Count() > 0 || HolderLinkCount() > 0) return;  // still in use
    // Read while the table lock still keeps the node: once it goes, a freeing already queued on the data
    // node thread may find the node unreferenced and free it.
    id = nodeId_;
    queue = constructed_ && !TDataNodeThread::IsCurrentThread();
  }
  // No lock held here: on the data node thread the node may be freed at once, and its destructor takes
  // other nodes' locks. A link made meanwhile keeps the node, as the freeing looks again.
  if (queue) {
    TDataNodeThread::Instance().Enqueue(1, id, TW_METHOD(this, FreeIfUnreferenced));
  } else {
    RunOnDataNodeThread(1, TW_METHOD(this, FreeIfUnreferenced));
  }
}

void TDataNode::FreeIfUnreferenced() {
  {
    std::lock_guard guard(RegistryLock());
    if (!IsUnreferenced()) return;
    LeaveRegistry();
  }
  // Freed outside the registry lock: the destructor releases links of other nodes, taking their node
  // locks, while a notification holding such a lock may be waiting for the registry lock (a callback that
  // finds or creates a node). Out of the registry, nobody can link the node meanwhile.
  delete this;
}

int TDataNode::ListenerCount() {
  std::lock_guard guard(TableLock());
  return listenerLinks_.Count();
}

int TDataNode::HolderCount() {
  std::lock_guard guard(TableLock());
  return HolderLinkCount();
}

void TDataNode::NotifyListeners() {
  // Nobody to tell as of the snapshot, and no change since: most notifications of values that others only
  // read end here, without the lock.
  if (snapshotChanges_.load(std::memory_order_relaxed) == listenersChanged_.load(std::memory_order_acquire)) {
    return;
  }
  std::lock_guard guard(nodeLock_);
  std::uint32_t changes = snapshotChanges_.load(std::memory_order_relaxed) & ~kSnapshotHeard;
  if (changes != listenersChanged_.load(std::memory_order_acquire)) {
    // A nested notification (a callback notifying this node again) must leave the outer walk's snapshot
    // as it is: it walks a copy of its own.
    if (notifyDepth_ > 0) return NotifyFromCopy();
    changes = TakeSnapshot();
  }
  if (snapshotThunk_) {
    const TListenerCall call{snapshotWord_, snapshotThunk_};
    return CallListeners(&call, nullptr, 1, changes);
  }
  if (TSnapshotBlock* block = SnapshotBlock()) {
    CallListeners(block->Calls(), block->Keys(), block->size, changes);
  }
}

std::uint32_t TDataNode::CollectListeners(TListenerCall* calls, TListenerKey* keys, std::uint32_t& changes) {
  // The count first: a link that starts receiving after this read counts again.
  changes = listenersChanged_.load(std::memory_order_acquire);
  std::uint32_t n = 0;
  listenerLinks_.ForEach([&](std::intptr_t id, TDataNodeLink* link) {
    const TCallback& callback = link->Callback();
    if (!callback.IsAssigned() || !link->ReceiveInput()) return;
    calls[n] = {callback.Target(), callback.GetThunk()};
    keys[n++] = {id};
  });
  return n;
}

std::uint32_t TDataNode::TakeSnapshot() {
  std::uint32_t changes;
  // The receiving links in table order, into arrays with room for every link (counted under the same
  // table lock as the walk, so that none is added in between).
  std::lock_guard tableGuard(TableLock());
  const auto count = static_cast<std::uint32_t>(listenerLinks_.Count());
  TSnapshotBlock* block = SnapshotBlock();
  std::uint32_t size = 0;
  if (!block && count <= 1) {
    TListenerCall call{};  // stays null without a listener
    TListenerKey key;
    size = CollectListeners(&call, &key, changes);
    snapshotWord_ = call.target;
    snapshotThunk_ = call.thunk;
  } else {
    if (!block || block->capacity < count) {
      FreeSnapshot();
      // From the nodes' memory too: every notification reads its calls, and there they lie in large pages.
      void* memory = TAlignedMemory::Instance().Allocate(TSnapshotBlock::Bytes(count));
      block = static_cast<TSnapshotBlock*>(memory);
      block->capacity = count;
      snapshotWord_ = block;
    }
    size = block->size = CollectListeners(block->Calls(), block->Keys(), changes);
  }
  snapshotChanges_.store(size > 0 ? changes | kSnapshotHeard : changes, std::memory_order_relaxed);
  return changes;
}

void TDataNode::NotifyFromCopy() {
  std::vector<TListenerCall> calls;
  std::vector<TListenerKey> keys;
  std::uint32_t changes;
  {
    std::lock_guard tableGuard(TableLock());
    const auto count = static_cast<std::size_t>(listenerLinks_.Count());
    calls.resize(count);
    keys.resize(count);
    const std::uint32_t n = CollectListeners(calls.data(), keys.data(), changes);
    calls.resize(n);
    keys.resize(n);
  }
  CallListeners(calls.data(), keys.data(), calls.size(), changes);
}

void TDataNode::CallListeners(const TListenerCall* calls, const TListenerKey* keys, std::size_t count,
                              std::uint32_t changes) {
  struct TDepth {
    std::int32_t& depth;
    explicit TDepth(std::int32_t& d) : depth(d) { ++depth; }
    ~TDepth() { --depth; }
  } depth(notifyDepth_);
  // While no change is counted, every entry of the snapshot is still present and receiving (removals and
  // stops need NodeLock, which this thread holds); after a change during the round each key is looked up
  // again and its link asked.
  // The first is called at once: fetching it ahead would gain nothing.
  for (std::size_t i = 1; i < std::min(count, kFetchAhead); ++i) FetchListener(calls[i].target);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kFetchAhead < count) FetchListener(calls[i + kFetchAhead].target);
    // The sole listener's link is still there and receiving whatever changed: taking it away or stopping it
    // needs NodeLock, and no callback has run yet.
    if (keys && listenersChanged_.load(std::memory_order_acquire) != changes) {
      if (TDataNodeLink* link = ListenerLink(keys[i].id)) link->Fire();
      continue;
    }
    try {
      calls[i].thunk(calls[i].target);
    } catch (...) {
      // The callback may have let go of its link before it failed: a link that is gone (with the description
      // its callback carried) is not read.
      TDataNodeLink* link = keys ? ListenerLink(keys[i].id) : ListenerLinkCalling(calls[i]);
      if (link) link->Failed(std::current_exception());
      throw ECallbackFailure(DescribeCallbackFailure(TCallback(), std::current_exception()));
    }
  }
}

TDataNodeLink* TDataNode::ListenerLink(std::intptr_t id) {
  std::lock_guard tableGuard(TableLock());
  return listenerLinks_.Get(id);
}

TDataNodeLink* TDataNode::ListenerLinkCalling(const TListenerCall& call) {
  std::lock_guard tableGuard(TableLock());
  TDataNodeLink* found = nullptr;
  // Two links with the same call name the same callback, so either serves.
  listenerLinks_.ForEach([&](std::intptr_t, TDataNodeLink* link) {
    const TCallback& callback = link->Callback();
    if (!found && callback.Target() == call.target && callback.GetThunk() == call.thunk) found = link;
  });
  return found;
}

void TDataNode::QueueCallback(int priority, TCallback callback) {
  if (nodeId_ == 0) AssertionFailure("Not initialized:  " + ClassNameOf(typeid(*this)));
  TDataNodeThread::Instance().Enqueue(priority, nodeId_, std::move(callback));
}

void TDataNode::RunOnDataNodeThread(int priority, TCallback callback) {
  if (!constructed_) {
    RarelyUsed().deferred.emplace_back(priority, std::move(callback));
    return;
  }
  if (TDataNodeThread::IsCurrentThread()) {
    callback();
    return;
  }
  QueueCallback(priority, std::move(callback));
}

void TDataNode::ListenForBroadcast(const std::string& channel, THandler handler) {
  // The channel knows its listeners by node: asking it is one look-up, where a walk over the node's own list
  // (a vendor listener keeps a channel per symbol) made a day's subscriptions quadratic in its symbols.
  if (TBroadcastMessage::AddListener(channel, this, std::move(handler))) {
    RarelyUsed().channels.push_back(channel);
  }
}

void TDataNode::StopListening(const std::string& channel) {
  if (!rarelyUsed_) return;
  std::vector<std::string>& channels = rarelyUsed_->channels;
  auto it = std::find(channels.begin(), channels.end(), channel);
  if (it == channels.end()) return;
  channels.erase(it);
  TBroadcastMessage::RemoveListener(channel, this);
}

void TDataNode::SetCurrentTime(TDateTime time) {
  TDataNodeThread::Instance().SetCurrentDataTime(time);
}

void TDataNode::SynchronizeWithGui(const std::function<void()>& method) {
  IUserInterfaceThread* ui = UserInterfaceThread();
  if (!ui) {
    method();  // no user interface: nothing else reads node state
    return;
  }
  ui->RunAndWait(method);
}

std::int32_t TDataNode::LiveNodeCount() {
  std::lock_guard guard(Registries().nodeRegistryLock);
  return Registries().nodes.Count();
}

bool TDataNode::IsAlive(std::int64_t nodeId) {
  std::lock_guard guard(Registries().nodeRegistryLock);
  return Registries().nodes.Contains(nodeId);
}

// --- TKeyRegistry -----------------------------------------------------------------------------------------

namespace {

// The pieces that packed keys refer to, by number: a piece once numbered keeps its number for the process, so
// that a key always packs the same. Numbers are handed out under a lock of the table's own (keys are packed
// under the registry lock, but tests pack without it); reading a piece needs none, as the pieces stay where
// they are and a key only holds numbers given before it was packed.
class TKeyPieces {
 public:
  static TKeyPieces& Instance() {
    static auto* pieces = new TKeyPieces;  // never freed: keys are read while the process exits
    return *pieces;
  }

  static constexpr std::uint32_t kMost = 1u << 16;

  /// The piece's number, numbering it when new; kMost once the numbers are used up and it has none (so it
  /// never gets one, and stays in its keys as text).
  std::uint32_t NumberOf(std::string_view piece) {
    std::lock_guard guard(lock_);
    lookup_.assign(piece);  // its room kept from piece to piece
    const std::int32_t found = numbers_.Get(lookup_);
    if (found >= 0) return static_cast<std::uint32_t>(found);
    const std::uint32_t count = count_.load(std::memory_order_relaxed);
    if (count == kMost) return kMost;
    std::string*& chunk = chunks_[count / kChunk];
    if (!chunk) chunk = new std::string[kChunk];
    chunk[count % kChunk] = piece;
    numbers_.Put(lookup_, static_cast<std::int32_t>(count));
    count_.store(count + 1, std::memory_order_release);
    return count;
  }
  const std::string& Piece(std::uint32_t number) const { return chunks_[number / kChunk][number % kChunk]; }

 private:
  static constexpr std::uint32_t kChunk = 256;

  std::mutex lock_;
  tStringIntegerHashTable numbers_;  // guarded by lock_, as is lookup_
  std::string lookup_;
  std::string* chunks_[kMost / kChunk] = {};
  std::atomic<std::uint32_t> count_{0};
};

// How a packed key is written: a piece numbered below 256 as kShortPiece and its number, a higher one as
// kLongPiece and two bytes; a type tag "N : " (N below 65536, written without leading zeros) as kNumberTag
// and two bytes, "int : " as kIntTag, True and False as kTrue and kFalse; the marks themselves, where a key
// has them, as kLiteral and the byte.
constexpr char kShortPiece = '\x01';
constexpr char kLongPiece = '\x02';
constexpr char kLiteral = '\x03';
constexpr char kNumberTag = '\x04';
constexpr char kIntTag = '\x05';
constexpr char kTrue = '\x06';
constexpr char kFalse = '\x07';

bool IsMark(char c) {
  return c >= kShortPiece && c <= kFalse;
}

constexpr std::array<bool, 256> kWordChars = [] {
  std::array<bool, 256> word{};
  for (int c = 0; c < 256; ++c) {
    word[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return word;
}();

// Appends a piece kept in the table: its number, or its text once the numbers are used up.
void PackPiece(std::string_view piece, std::string& packed) {
  const std::uint32_t number = TKeyPieces::Instance().NumberOf(piece);
  if (number == TKeyPieces::kMost) {
    packed += piece;  // a piece has no marks
  } else if (number < 256) {
    const char code[2] = {kShortPiece, static_cast<char>(number)};
    packed.append(code, 2);
  } else {
    const char code[3] = {kLongPiece, static_cast<char>(number >> 8), static_cast<char>(number & 0xFF)};
    packed.append(code, 3);
  }
}

// Appends text as it is, its marks (rare in a key) escaped.
void PackText(std::string_view text, std::string& packed) {
  for (auto mark = std::find_if(text.begin(), text.end(), IsMark); mark != text.end();
       mark = std::find_if(text.begin(), text.end(), IsMark)) {
    packed.append(text.begin(), mark);
    packed += kLiteral;
    packed += *mark;
    text.remove_prefix(static_cast<std::size_t>(mark - text.begin()) + 1);
  }
  packed += text;
}

// Appends the packed form of the key to `packed`. A word that starts the key or follows '(' or ' ' is a piece
// when a ';' follows it (a class name: the ';' and a '(' after it go with it), when " : " does (a type tag,
// with the " : "), or when it is True or False; everything else is text. Only the text decides, so a key
// always packs the same.
void PackInto(std::string_view key, std::string& packed) {
  const char* const end = key.data() + key.size();
  const char* text = key.data();  // where the text not yet packed starts
  const char* at = key.data();    // the key's start, or just after a '(' or a ' '
  auto flushText = [&] {
    if (text < at) PackText(std::string_view(text, static_cast<std::size_t>(at - text)), packed);
  };
  while (at < end) {
    const char* wordEnd = at;
    while (wordEnd < end && kWordChars[static_cast<unsigned char>(*wordEnd)]) ++wordEnd;
    const std::string_view word(at, static_cast<std::size_t>(wordEnd - at));
    if (!word.empty() && wordEnd < end && *wordEnd == ';') {
      const char* pieceEnd = wordEnd + 1 < end && wordEnd[1] == '(' ? wordEnd + 2 : wordEnd + 1;
      flushText();
      PackPiece(std::string_view(at, static_cast<std::size_t>(pieceEnd - at)), packed);
      text = at = pieceEnd;
      if (at[-1] == '(') continue;  // at a word's start
    } else if (!word.empty() && end - wordEnd >= 3 && std::string_view(wordEnd, 3) == " : ") {
      flushText();
      std::uint32_t value = 0;
      const auto [last, error] = std::from_chars(word.data(), word.data() + word.size(), value);
      if (word == "int") {
        packed += kIntTag;
      } else if (error == std::errc() && last == wordEnd && value < 65536 &&
                 (word.size() == 1 || word[0] != '0')) {
        const char code[3] = {kNumberTag, static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
        packed.append(code, 3);
      } else {
        PackPiece(std::string_view(at, word.size() + 3), packed);
      }
      text = at = wordEnd + 3;
      continue;  // after the tag's ' ': at a word's start
    } else if (word == "True" || word == "False") {
      flushText();
      packed += word == "True" ? kTrue : kFalse;
      text = at = wordEnd;
    } else {
      at = wordEnd;
    }
    while (at < end && *at != '(' && *at != ' ') ++at;
    if (at < end) ++at;
  }
  PackText(std::string_view(text, static_cast<std::size_t>(end - text)), packed);
}

}  // namespace

std::string TKeyRegistry::Pack(std::string_view key) {
  std::string packed;
  PackInto(key, packed);
  return packed;
}

namespace {

// Walks a packed key as the text it stands for: calls part(text) for each piece and literal run, in order,
// until part returns false; whether it never did.
template <class Part>
bool ForEachPart(std::string_view packed, Part&& part) {
  const TKeyPieces& pieces = TKeyPieces::Instance();
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < packed.size();) {
    const char mark = packed[i];
    const std::size_t length = mark == kLongPiece || mark == kNumberTag  ? 3
                               : mark == kShortPiece || mark == kLiteral ? 2
                               : IsMark(mark)                            ? 1
                                                                         : 0;
    if (length == 0 || i + length > packed.size()) {  // text (a cut mark is not Pack's, and reads as text)
      ++i;
      continue;
    }
    if (runStart < i && !part(packed.substr(runStart, i - runStart))) return false;
    if (mark == kLiteral) {
      if (!part(packed.substr(i + 1, 1))) return false;
      i += 2;
    } else if (mark == kTrue || mark == kFalse || mark == kIntTag) {
      if (!part(mark == kTrue ? "True" : mark == kFalse ? "False" : "int : ")) return false;
      ++i;
    } else if (mark == kNumberTag) {
      const auto value =
          static_cast<unsigned char>(packed[i + 1]) * 256u + static_cast<unsigned char>(packed[i + 2]);
      char digits[12];
      char* last = std::to_chars(digits, digits + sizeof digits, value).ptr;
      *last++ = ' ';
      *last++ = ':';
      *last++ = ' ';
      if (!part(std::string_view(digits, static_cast<std::size_t>(last - digits)))) return false;
      i += 3;
    } else if (mark == kShortPiece) {
      if (!part(std::string_view(pieces.Piece(static_cast<unsigned char>(packed[i + 1]))))) return false;
      i += 2;
    } else {
      const auto number =
          static_cast<unsigned char>(packed[i + 1]) * 256u + static_cast<unsigned char>(packed[i + 2]);
      if (!part(std::string_view(pieces.Piece(number)))) return false;
      i += 3;
    }
    runStart = i;
  }
  return runStart >= packed.size() || part(packed.substr(runStart));
}

// Whether the packed key stands for the text.
bool PackedEquals(std::string_view packed, std::string_view text) {
  std::size_t at = 0;
  return ForEachPart(packed,
                     [&](std::string_view part) {
                       if (text.substr(at, part.size()) != part) return false;
                       at += part.size();
                       return true;
                     }) &&
         at == text.size();
}

}  // namespace

std::string TKeyRegistry::Unpack(std::string_view packed) {
  std::string text;
  text.reserve(packed.size() * 2);
  ForEachPart(packed, [&](std::string_view part) {
    text += part;
    return true;
  });
  return text;
}

std::string TKeyRegistry::TEntry::Key() const {
  return Unpack(Packed());
}

TKeyRegistry::~TKeyRegistry() {
  chains_.ForEach(&Free);
}

void TKeyRegistry::Free(TEntry* entry) {
  TPointerMemory::Instance().Free(entry, sizeof(TEntry) + entry->length + 1);
}

TKeyRegistry::TEntry** TKeyRegistry::Find(const std::string& key, std::int32_t hash) const {
  return chains_.Find(hash,
                      [&](const TEntry* e) { return e->hash == hash && PackedEquals(e->Packed(), key); });
}

TDataNode* TKeyRegistry::Get(const std::string& key) const {
  TEntry** at = Find(key, TStringKey::Hash(key));
  return at ? (*at)->node : nullptr;
}

const TKeyRegistry::TEntry& TKeyRegistry::PutNew(const std::string& key, TDataNode* node) {
  const std::int32_t hash = TStringKey::Hash(key);
  thread_local std::string packed;  // its room kept from key to key: a day's binding packs a million
  packed.clear();
  PackInto(key, packed);
  auto* entry = static_cast<TEntry*>(TPointerMemory::Instance().Allocate(sizeof(TEntry) + packed.size() + 1));
  *entry = TEntry{nullptr, node, hash, static_cast<std::uint32_t>(packed.size())};
  std::memcpy(entry + 1, packed.c_str(), packed.size() + 1);
  chains_.Insert(entry, hash);
  return *entry;
}

TDataNode* TKeyRegistry::Remove(const std::string& key) {
  TEntry** at = Find(key, TStringKey::Hash(key));
  return at ? Unlink(at) : nullptr;
}

bool TKeyRegistry::Remove(const TEntry& entry) {
  TEntry** at = chains_.Find(entry.hash, [&entry](const TEntry* e) { return e == &entry; });
  if (!at) return false;
  Unlink(at);
  return true;
}

TDataNode* TKeyRegistry::Unlink(TEntry** at) {
  TEntry* entry = chains_.Unlink(at);
  TDataNode* node = entry->node;
  Free(entry);
  return node;
}

// --- TRegisteredKey ---------------------------------------------------------------------------------------

std::string TRegisteredKey::Text() const {
  if (key_ == 0) return {};
  return Owned() ? *OwnCopy() : Entry()->Key();
}

void TRegisteredKey::Leave(TKeyRegistry& registry, const char* what) {
  if (!InTable()) return;
  const TKeyRegistry::TEntry& entry = *Entry();
  auto* own = new std::string(entry.Key());  // the entry goes with its characters
  key_ = reinterpret_cast<std::uintptr_t>(own) | kOwned;
  if (!registry.Remove(entry)) {
    AddLine(std::string("Assertion failure:  ") + what + " missing from the registry: " + *own);
  }
}

// --- TDataNodeWithStringKey ------------------------------------------------------------------------------

TDataNodeWithStringKey::~TDataNodeWithStringKey() {
  // A node without a key was never registered (its construction failed, or it was made outside
  // FindOrCreate); a freed one has left the registry already.
  if (!key_.InTable()) return;
  std::lock_guard guard(RegistryLock());
  LeaveRegistry();
}

void TDataNodeWithStringKey::LeaveRegistry() { key_.Leave(Registries().keyed, "keyed node"); }

std::string TDataNodeWithStringKey::Key() const { return key_.Text(); }

std::string TDataNodeWithStringKey::MakeKey(std::string_view keyClass, std::string_view keyText) {
  std::string key;
  key.reserve(keyClass.size() + 1 + keyText.size());
  key.append(keyClass).append(";").append(keyText);
  return key;
}

std::pair<TDataNodeWithStringKey*, TDataNodeLink*> TDataNodeWithStringKey::FindOrCreateKeyed(
    const std::string& key, const std::string& keyText, TDataNodeWithStringKey* (*create)(const std::string&),
    TCallback callback) {
  std::lock_guard guard(RegistryLock());
  auto* node = static_cast<TDataNodeWithStringKey*>(Registries().keyed.Get(key));
  if (!node) {
    node = create(keyText);
    node->key_.Registered(Registries().keyed.PutNew(key, node));
  }
  return {node, node->CreateLink(std::move(callback))};
}

// --- TBroadcastChannel -----------------------------------------------------------------------------------

namespace {

// Under the channel lock: takes the channel out of the registry and frees it when nothing keeps it.
void DropIfUnused(TBroadcastChannel::TState* state) {
  if (state->handles.load(std::memory_order_acquire) != 0 || state->listeners.Count() != 0) return;
  Registries().channels.Remove(state->name);
  delete state;
}

// Under the channel lock: the channel of the name, made when missing.
TBroadcastChannel::TState* FindOrMakeChannel(const std::string& name) {
  TRegistries& r = Registries();
  TBroadcastChannel::TState* state = r.channels.Get(name);
  if (!state) {
    state = new TBroadcastChannel::TState(name);
    r.channels.Put(name, state);
  }
  return state;
}

}  // namespace

TBroadcastChannel::TBroadcastChannel(const std::string& name) {
  std::lock_guard guard(Registries().channelLock);
  state_ = FindOrMakeChannel(name);
  state_->handles.fetch_add(1, std::memory_order_relaxed);
}

TBroadcastChannel::TBroadcastChannel(const TBroadcastChannel& other) : state_(other.state_) {
  // The other handle keeps the channel meanwhile, so no lock is needed to count one more.
  if (state_) state_->handles.fetch_add(1, std::memory_order_relaxed);
}

TBroadcastChannel::~TBroadcastChannel() {
  if (!state_ || state_->handles.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The last handle: the channel goes unless it has listeners (or a new handle was made by name meanwhile).
  std::lock_guard guard(Registries().channelLock);
  DropIfUnused(state_);
}

const std::string& TBroadcastChannel::Name() const {
  static const std::string* const none = new std::string;
  return state_ ? state_->name : *none;
}

// --- TBroadcastMessage -----------------------------------------------------------------------------------

void TBroadcastMessage::Finished() {
  delete this;
}

void TBroadcastMessage::Send(std::unique_ptr<TBroadcastMessage> message, const std::string& channel,
                             bool immediate, int priority) {
  Send(std::move(message), TBroadcastChannel(channel), immediate, priority);
}

void TBroadcastMessage::Send(std::unique_ptr<TBroadcastMessage> message, TBroadcastChannel channel,
                             bool immediate, int priority) {
  message->channel_ = std::move(channel);
  message->state_ = message->channel_.state_;
  TBroadcastMessage* raw = message.release();
  if (immediate && TDataNodeThread::IsCurrentThread()) {
    raw->Deliver();
    return;
  }
  TDataNodeThread::Instance().Enqueue(priority, -1, TW_METHOD(raw, Deliver));
}

void TBroadcastMessage::DeliverNow(TBroadcastMessage& message, const TBroadcastChannel& channel) {
  Assert(TDataNodeThread::IsCurrentThread(), "A broadcast is delivered on the data node thread");
  message.state_ = channel.state_;
  message.BeforeDelivery();
  message.DeliverToListeners();
}

void TBroadcastMessage::Deliver() {
  // Finished runs however delivery ends, so a failing handler does not leak the message (or the vendor
  // buffer behind it).
  struct TFinish {
    TBroadcastMessage* message;
    ~TFinish() { message->Finished(); }
  } finish{this};
  BeforeDelivery();
  DeliverToListeners();
}

const std::string& TBroadcastMessage::Channel() const {
  return state_ ? state_->name : TBroadcastChannel().Name();  // an empty handle names the empty string
}

void TBroadcastMessage::DeliverToListeners() {
  TBroadcastChannel::TState* state = state_;
  if (!state) return;
  TRegistries& r = Registries();
  std::optional<TSnapshot<std::intptr_t>> snapshot;  // the keys of more than one listener
  TDataNode* node = nullptr;
  THandler handler;
  {
    std::lock_guard guard(r.channelLock);
    const std::int32_t count = state->listeners.Count();
    if (count == 0) return;
    // The first listener's entry is taken at once: no handler runs before it, so it needs no second look.
    // With no other (as for most channels) the keys are not copied either.
    TBroadcastChannel::TState::TListener* first = nullptr;
    if (count == 1) {
      state->listeners.ForEach(
          [&first](std::intptr_t, TBroadcastChannel::TState::TListener* sole) { first = sole; });
    } else {
      snapshot.emplace();
      state->listeners.CopyKeys(snapshot->Entries());
      first = state->listeners.Get(snapshot->Entries().front());
    }
    node = first->node;
    handler = first->handler;
  }
  DeliverTo(*node, handler);
  if (!snapshot) return;
  const std::vector<std::intptr_t>& keys = snapshot->Entries();
  for (std::size_t i = 1; i < keys.size(); ++i) {
    {
      // A handler may have removed listeners: each later one is looked up again.
      std::lock_guard guard(r.channelLock);
      TBroadcastChannel::TState::TListener* listener = state->listeners.Get(keys[i]);
      if (!listener) continue;
      node = listener->node;
      handler = listener->handler;
    }
    DeliverTo(*node, handler);
  }
}

bool TBroadcastMessage::AddListener(const std::string& channel, TDataNode* node, THandler handler) {
  std::lock_guard guard(Registries().channelLock);
  TBroadcastChannel::TState* state = FindOrMakeChannel(channel);
  const auto id = static_cast<std::intptr_t>(node->NodeId());
  if (state->listeners.Get(id)) return false;
  state->listeners.Put(id, state->NewListener(node, std::move(handler)));
  return true;
}

void TBroadcastMessage::RemoveListener(const std::string& channel, TDataNode* node) {
  std::lock_guard guard(Registries().channelLock);
  TBroadcastChannel::TState* state = Registries().channels.Get(channel);
  if (!state) return;
  state->FreeListener(state->listeners.Remove(static_cast<std::intptr_t>(node->NodeId())));
  DropIfUnused(state);
}

std::int32_t TBroadcastMessage::ListenerCount(const std::string& channel) {
  std::lock_guard guard(Registries().channelLock);
  TBroadcastChannel::TState* state = Registries().channels.Get(channel);
  return state ? state->listeners.Count() : 0;
}

}  // namespace tarnwell
