#pragma once
// Data nodes: shared, reference-counted pieces of state wired into a graph by links. A node finds or creates
// its inputs, links one of its methods to each, and recomputes when they notify. Users never free nodes:
// they release their links, and a node whose last link goes is freed on the data node thread, which
// releases the node's own input links in turn.
//
// Locks: callbacks run under their source's NodeLock, and a callback may release links or find nodes, which
// takes the registry lock. So nothing that holds the registry lock may wait for a NodeLock held on another
// thread: the link tables have a short lock (never held while anything else is taken, so nodes share a few
// of them), and finding or linking a node takes only that one. Removing a link does take NodeLock (so a
// link is never freed while its source notifies on another thread), and lets go of it before the node may
// be freed; a node is freed outside the registry lock, as its destructor releases links of other nodes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/Callback.h"
#include "framework/Clock.h"
#include "framework/DataNodeThread.h"
#include "framework/HashTable.h"
#include "framework/RecursiveLock.h"

static_assert(sizeof(std::intptr_t) == sizeof(std::int64_t), "node ids serve as integer keys");

namespace tarnwell {

class TDataNode;
class TDataNodeLink;
class TBroadcastMessage;

/// A broadcast handler: (message, listening node).
using THandler = TBoundMethod<TBroadcastMessage&, TDataNode&>;

/// Binds a published handler method: TW_HANDLER(this, OnReply).
#define TW_HANDLER(object, Method) \
  ::tarnwell::THandler::Bind<&std::remove_cvref_t<decltype(*(object))>::Method>((object), #Method)

/// The lock over the keyed registry and every node release.
std::recursive_mutex& RegistryLock();

class TDataNode;

/// The registry of shared nodes by key text (a keyed class's, or the generic nodes'), under the registry
/// lock. Each entry is one block with its key after it, cut from the nodes' memory: a key costs its packed
/// length and 24 bytes, where a table entry of a string key costs 56 and, past 15 characters, a string on
/// the heap besides. Keys are kept packed: the pieces that recur from key to key (a class name with its ';'
/// and any '(' after it, a parameter's type tag such as "256 : ", True and False) stand in a key as one to
/// three bytes (class names are kept once for the process), which takes a generic alert's key from some 45
/// bytes to some 19. A lookup hashes the key text and reads the packed keys of its chain without unpacking
/// them; only a new key is packed. Lookups only: a registry is never walked.
class TKeyRegistry {
 public:
  struct TEntry {
    TEntry* next;
    TDataNode* node;
    std::int32_t hash;  // the key text's
    std::uint32_t length;
    /// The packed key follows the entry, with a terminating zero.
    std::string_view Packed() const { return {reinterpret_cast<const char*>(this + 1), length}; }
    /// The key's text.
    std::string Key() const;
  };

  TKeyRegistry() = default;
  ~TKeyRegistry();

  /// The node of the key, or null.
  TDataNode* Get(const std::string& key) const;
  /// Adds a key the caller knows to be absent; its entry stays where it is until the key is removed.
  const TEntry& PutNew(const std::string& key, TDataNode* node);
  /// Removes the key and returns its node, or null when absent.
  TDataNode* Remove(const std::string& key);
  /// Removes an entry PutNew gave out, found by its place rather than its key; false when the registry does
  /// not hold it.
  bool Remove(const TEntry& entry);
  std::int32_t Count() const { return chains_.Count(); }

  /// A key's packed form, and the text a packed key stands for (tests). Any thread.
  static std::string Pack(std::string_view key);
  static std::string Unpack(std::string_view packed);

 private:
  TEntry** Find(const std::string& key, std::int32_t hash) const;
  /// Unlinks the entry at a place Find gave and frees it; its node.
  TDataNode* Unlink(TEntry** at);
  static void Free(TEntry* entry);
  static TEntry*& NextOf(TEntry* entry) { return entry->next; }
  static std::int32_t HashOf(TEntry* entry) { return entry->hash; }  // kept, so a rebuild reads no key

  tChains<TEntry*, &NextOf, &HashOf> chains_;
};

/// A shared node's key (under the registry lock): its registry entry's while the node is registered, the
/// node's own copy once it has left the registry, so that the key still answers in the destructors.
class TRegisteredKey {
 public:
  TRegisteredKey() = default;
  TRegisteredKey(const TRegisteredKey&) = delete;
  TRegisteredKey& operator=(const TRegisteredKey&) = delete;
  ~TRegisteredKey() {
    if (Owned()) delete OwnCopy();
  }

  /// The key; empty for a node that was never registered.
  std::string Text() const;
  bool InTable() const { return key_ != 0 && !Owned(); }
  void Registered(const TKeyRegistry::TEntry& entry) { key_ = reinterpret_cast<std::uintptr_t>(&entry); }

  /// Takes the entry out of the registry. A registry without an entry of the key is an inconsistency,
  /// reported in the debug log naming `what` (a destructor must not throw).
  void Leave(TKeyRegistry& registry, const char* what);

 private:
  // One word, as every shared node carries one: the entry's address, or the address of the node's own
  // copy with the lowest bit set (neither is at an odd address).
  static constexpr std::uintptr_t kOwned = 1;
  static_assert(alignof(std::string) > 1 && alignof(TKeyRegistry::TEntry) > 1);
  const TKeyRegistry::TEntry* Entry() const { return reinterpret_cast<const TKeyRegistry::TEntry*>(key_); }
  const std::string* OwnCopy() const { return reinterpret_cast<const std::string*>(key_ & ~kOwned); }
  bool Owned() const { return (key_ & kOwned) != 0; }

  std::uintptr_t key_ = 0;
};

/// One subscription to a node. Whoever asked for it owns it and releases it exactly once.
class TDataNodeLink {
 public:
  /// True: starts firing (only when a callback is assigned; no lock). False: stops, under the source's
  /// NodeLock, so that when it returns no thread is inside this link's callback.
  void SetReceiveInput(bool value);
  /// As the member, failing "Calling SetReceiveInput(True|False) on Nil" for a null link.
  static void SetReceiveInput(TDataNodeLink* link, bool value);

  /// Calls the callback when assigned and receiving; a failure is rethrown as ECallbackFailure.
  void Fire();

  /// Stops the link, removes it from its source and frees it. A null link fails "Assertion failure".
  static void Release(TDataNodeLink* link);
  void Release() { Release(this); }

  bool ReceiveInput() const { return (state_.load(std::memory_order_acquire) & kReceiving) != 0; }
  TDataNode* Source() const { return source_; }
  const TCallback& Callback() const { return callback_; }

 private:
  friend class TDataNode;
  /// Re-raises the failure of this link's callback as ECallbackFailure naming it.
  [[noreturn]] void Failed(std::exception_ptr failure) const;
  TDataNodeLink(std::intptr_t id, TDataNode* source, TCallback callback)
      : state_(id * 2), source_(source), callback_(std::move(callback)) {}
  ~TDataNodeLink() = default;

  // Links come from the nodes' memory: made by the hundred thousand with the nodes, and without a header.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  /// The link's key in its source's link tables.
  std::intptr_t Id() const { return state_.load(std::memory_order_relaxed) >> 1; }
  /// Sets or clears the receiving bit; whether it was set.
  bool ExchangeReceive(bool value) {
    const std::intptr_t before = value ? state_.fetch_or(kReceiving, std::memory_order_acq_rel)
                                       : state_.fetch_and(~kReceiving, std::memory_order_acq_rel);
    return (before & kReceiving) != 0;
  }

  // Five words, as a day's binding makes millions of links: the number and the receiving bit share one.
  static constexpr std::intptr_t kReceiving = 1;
  std::atomic<std::intptr_t> state_;  // the link's number times two, plus kReceiving while it receives
  TDataNode* source_;
  TCallback callback_;
  TDataNodeLink* next_ = nullptr;  // the next in its chain of the source's listener table, under its TableLock
};

/// Releases the link it holds when it goes: for owners that are not nodes (windows, tests).
class TOwnedLink {
 public:
  TOwnedLink() = default;
  explicit TOwnedLink(TDataNodeLink* link) : link_(link) {}
  TOwnedLink(TOwnedLink&& other) noexcept : link_(std::exchange(other.link_, nullptr)) {}
  TOwnedLink& operator=(TOwnedLink&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.link_, nullptr));
    return *this;
  }
  ~TOwnedLink() { Reset(); }
  void Reset(TDataNodeLink* link = nullptr) {
    if (link_) TDataNodeLink::Release(link_);
    link_ = link;
  }
  TDataNodeLink* Get() const { return link_; }
  TDataNodeLink* operator->() const { return link_; }
  explicit operator bool() const { return link_ != nullptr; }

 private:
  TDataNodeLink* link_ = nullptr;
};

/// Raised by TDataNodeLink::Fire in place of a callback's failure; the message names the callback.
class ECallbackFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDataNode {
 public:
  explicit TDataNode(bool permanent = false);
  TDataNode(const TDataNode&) = delete;
  TDataNode& operator=(const TDataNode&) = delete;
  virtual ~TDataNode();

  // Nodes come from memory of their own (see TNodeMemory in DataNode.cpp): one after the other as they are
  // made, so that the nodes a symbol's updates reach lie together, in pages as large as the system gives.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
  // A node that needs more than 16-byte alignment comes from the general allocator.
  static void* operator new(std::size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
  }
  static void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept {
    ::operator delete(p, alignment);
  }

  /// Constructs a node and activates its auto links once the whole constructor chain has run.
  template <class T, class... A>
  static T* Create(A&&... args) {
    T* node = new T(std::forward<A>(args)...);
    node->AfterConstruction();
    return node;
  }
  virtual void AfterConstruction();

  /// Takes ownership of a link on one of this node's inputs; null fails "AddAutoLink(Nil)".
  void AddAutoLink(TDataNodeLink* link);
  /// AddAutoLink for what a Find returned; the node found.
  template <class T>
  T* Adopt(std::pair<T*, TDataNodeLink*> found) {
    AddAutoLink(found.second);
    return found.first;
  }
  void SetAutoLinksReceiveInput(bool value);
  void ReleaseAutoLinks();

  /// A new, inactive link on this node; the caller owns it. Without a callback it only holds the node.
  TDataNodeLink* CreateLink(TCallback callback = {});
  void InsertLink(TDataNodeLink* link);
  /// Uses up `count` link numbers without making links. A listener table fires in an order that follows the
  /// numbers, so an owner that holds one link on behalf of many users skips the numbers their own links
  /// would take, and every later link is numbered (and fires) as if each user held its own.
  static void SkipLinkNumbers(int count);
  void RemoveLink(TDataNodeLink* link);
  bool IsUnreferenced();

  /// Fires every active listener link, in the link table's order, under NodeLock. Links added meanwhile
  /// wait for the next notification; links removed meanwhile do not fire.
  void NotifyListeners();

  /// Queues a job for this node; it is dropped if the node is gone when it reaches the head of the queue.
  void QueueCallback(int priority, TCallback callback);
  /// On the data node thread: calls at once. Elsewhere: QueueCallback. During construction the call waits
  /// for AfterConstruction, so that it never meets a half-built node (a queued job could otherwise run
  /// while another thread is still in the constructor, and a call at once would reach a base class).
  void RunOnDataNodeThread(int priority, TCallback callback);

  /// Listens on a channel; a second call for the same channel keeps the first handler.
  void ListenForBroadcast(const std::string& channel, THandler handler);
  void StopListening(const std::string& channel);

  /// The queue time of the running job (0 between jobs): "now" for market logic. Data node thread.
  static TDateTime CurrentTime() { return TDataNodeThread::Instance().CurrentDataTime(); }
  /// Overrides CurrentTime for the rest of the running job (playback, fake data).
  static void SetCurrentTime(TDateTime time);
  /// From the data node thread: runs the method on the user interface thread and waits for it.
  static void SynchronizeWithGui(const std::function<void()>& method);

  std::int64_t NodeId() const { return nodeId_; }
  bool Permanent() const { return permanent_; }
  TRecursiveLock& NodeLock() { return nodeLock_; }
  int ListenerCount();
  /// The listener link that calls this callback (its method on its object), or null: for an owner that keeps
  /// the node it listens to rather than its link. Takes the table lock.
  TDataNodeLink* FindListenerLink(const TCallback& callback) {
    return ListenerLinkCalling({callback.Target(), callback.GetThunk()});
  }
  int HolderCount();

  /// Number of nodes alive in the process (diagnostics and tests).
  static std::int32_t LiveNodeCount();
  /// True while the node with that id exists (ids are never reused).
  static bool IsAlive(std::int64_t nodeId);

 protected:
  /// A job: frees the node if it is still unreferenced (a FindOrCreate may have linked it meanwhile).
  void FreeIfUnreferenced();
  /// Takes the node out of whatever registry finds it by key, so that nobody links it again. Under the
  /// registry lock, before a free; the default has no registry to leave.
  virtual void LeaveRegistry() {}
  /// The number a listener link of this node goes by in its tables: kept in place of the link by an owner
  /// that must not read a link that may be gone meanwhile.
  static std::intptr_t ListenerNumber(const TDataNodeLink& link) { return link.Id(); }
  /// The listener link of that number, or null once it is gone (takes TableLock).
  TDataNodeLink* ListenerLink(std::intptr_t id);

 private:
  friend class TDataNodeLink;  // counts receive changes
  /// The short lock over this node's link tables. Never held while anything else is taken, so nodes share a
  /// few of them (picked by node id) rather than each carrying its own.
  std::mutex& TableLock() const;
  /// Under TableLock().
  std::int32_t HolderLinkCount() const { return holderCount_; }

  // What few nodes need: broadcast channels listened to, and calls made during construction.
  struct TRarelyUsed {
    std::vector<std::string> channels;
    std::vector<std::pair<int, TCallback>> deferred;  // RunOnDataNodeThread calls made during construction
  };
  TRarelyUsed& RarelyUsed();

  TRecursiveLock nodeLock_;
  // Counts every change of the receiving listeners, in steps of kListenersChange: a listener link added or
  // removed, or a link of the node starting or stopping to receive input. Readable without the lock.
  std::atomic<std::uint32_t> listenersChanged_{0};
  static constexpr std::uint32_t kListenersChange = 2;
  static constexpr std::uint32_t kSnapshotHeard = 1;  // in snapshotChanges_: the snapshot holds a listener
  // Guarded by TableLock(); removal also under nodeLock_. Most nodes only ever have one listener.
  // The links themselves chain the table: it keeps nothing per link but its share of the buckets.
  static std::intptr_t LinkKey(TDataNodeLink* link) { return link->Id(); }
  static TDataNodeLink*& LinkNext(TDataNodeLink* link) { return link->next_; }
  tSoleFirstIntegerTable<TDataNodeLink*, &LinkKey, tChainedIntegerTable<TDataNodeLink*, &LinkKey, &LinkNext>>
      listenerLinks_;
  // Written under nodeLock_: listenersChanged_ when the snapshot was taken, plus kSnapshotHeard unless it is
  // empty. So it equals the count exactly while the node has nobody to tell, which a notification sees
  // without the lock. A new node's empty snapshot is right for its count 0, as every link added or starting
  // to receive counts.
  std::atomic<std::uint32_t> snapshotChanges_{0};
  std::int32_t notifyDepth_ = 0;  // guarded by nodeLock_
  // The receiving listener links as of one count of changes, reused by every notification until the next
  // change. A notification walks the calls, each its callback's two parts, so that it calls them without
  // touching the links; each call's key (the link's number, by which the table finds the link) lies in a
  // second array, read only after a change or a failure. Rebuilt in place only by an outermost
  // notification (a nested one, a callback notifying the same node, walks a copy of its own), so no walk
  // ever sees its list change. A node that never had more than one listener keeps that one's call in the
  // node itself, with no arrays, so that telling it reads no memory but the node's: most nodes are such.
  struct TListenerCall {
    void* target;
    TCallback::Thunk thunk;
  };
  struct TListenerKey {
    std::intptr_t id;
  };
  // The arrays of a node that has had more than one listener: this header, the calls, then the keys.
  struct alignas(16) TSnapshotBlock {
    std::uint32_t size;      // the calls in use
    std::uint32_t capacity;  // the room for calls and keys
    TListenerCall* Calls() { return reinterpret_cast<TListenerCall*>(this + 1); }
    TListenerKey* Keys() { return reinterpret_cast<TListenerKey*>(Calls() + capacity); }
    static std::size_t Bytes(std::uint32_t capacity) {
      return sizeof(TSnapshotBlock) + capacity * (sizeof(TListenerCall) + sizeof(TListenerKey));
    }
  };
  static_assert(sizeof(TListenerCall) % alignof(TListenerKey) == 0, "the keys follow the calls unpadded");
  // Guarded by nodeLock_. With a thunk: the sole listener's call, its target in the word. Without: the
  // word is the block of arrays, or null while the node has never had a listener to tell.
  void* snapshotWord_ = nullptr;
  TCallback::Thunk snapshotThunk_ = nullptr;
  TSnapshotBlock* SnapshotBlock() const {
    return snapshotThunk_ ? nullptr : static_cast<TSnapshotBlock*>(snapshotWord_);
  }
  /// Under TableLock(): the receiving listener links in table order into arrays with room for every link,
  /// and the count of changes they are as of; how many there are.
  std::uint32_t CollectListeners(TListenerCall* calls, TListenerKey* keys, std::uint32_t& changes);
  /// Rebuilds the snapshot (outermost notification only); the count of changes it is as of.
  std::uint32_t TakeSnapshot();
  /// A nested notification after a change: walks a copy of its own.
  void NotifyFromCopy();
  /// The listener link that makes this call, or null once it is gone (takes TableLock).
  TDataNodeLink* ListenerLinkCalling(const TListenerCall& call);
  /// Without keys, the one call is the sole listener's, kept in the node.
  void CallListeners(const TListenerCall* calls, const TListenerKey* keys, std::size_t count,
                     std::uint32_t changes);
  void FreeSnapshot();
  std::int64_t nodeId_ = 0;
  // The links this node holds on its inputs, in the order they were added: one word in the node, holding
  // the link itself while there is one (as for most nodes), else an array of their own.
  class TAutoLinks {
   public:
    TAutoLinks() = default;
    TAutoLinks(const TAutoLinks&) = delete;
    TAutoLinks& operator=(const TAutoLinks&) = delete;
    ~TAutoLinks();
    void Add(TDataNodeLink* link);
    void Swap(TAutoLinks& other) noexcept { std::swap(word_, other.word_); }
    template <class Fn>
    void ForEach(Fn&& fn) const {
      if (TBlock* block = Block()) {
        for (std::uint32_t i = 0; i < block->count; ++i) fn(Links(block)[i]);
      } else if (word_ != 0) {
        fn(reinterpret_cast<TDataNodeLink*>(word_));
      }
    }

   private:
    struct TBlock {
      std::uint32_t count;
      std::uint32_t capacity;
    };
    // The lowest bit tells an array from a link (neither is at an odd address).
    static constexpr std::uintptr_t kBlock = 1;
    TBlock* Block() const { return word_ & kBlock ? reinterpret_cast<TBlock*>(word_ & ~kBlock) : nullptr; }
    static TDataNodeLink** Links(TBlock* block) { return reinterpret_cast<TDataNodeLink**>(block + 1); }
    static std::size_t BlockBytes(std::uint32_t capacity) {
      return sizeof(TBlock) + capacity * sizeof(TDataNodeLink*);
    }
    std::uintptr_t word_ = 0;
  };
  TAutoLinks autoLinks_;  // guarded by the auto-link lock
  std::unique_ptr<TRarelyUsed> rarelyUsed_;
  // The links that hold this node without listening: only their number matters, as each is added once and
  // removed once. Guarded by TableLock().
  std::int32_t holderCount_ = 0;
  bool permanent_ = false;
  bool constructed_ = false;  // set by AfterConstruction
};

/// A node shared by key: class name, ";", key text. Each keyed class T provides
///   static constexpr const char* kKeyClass;              the class part of its keys
///   static T* CreateFromKey(const std::string& keyText); parses the key text and builds the node
class TDataNodeWithStringKey : public TDataNode {
 public:
  using TDataNode::TDataNode;
  ~TDataNodeWithStringKey() override;

  /// The full key it is registered under; empty when it is not registered.
  std::string Key() const;
  static std::string MakeKey(std::string_view keyClass, std::string_view keyText);

  /// The shared node of that key, created on first use, and a new inactive link on it that the caller
  /// activates (or hands to AddAutoLink) and releases exactly once.
  template <class T>
  static std::pair<T*, TDataNodeLink*> FindOrCreate(const std::string& keyText, TCallback callback = {}) {
    auto [node, link] = FindOrCreateKeyed(
        MakeKey(T::kKeyClass, keyText), keyText,
        [](const std::string& text) -> TDataNodeWithStringKey* { return T::CreateFromKey(text); },
        std::move(callback));
    return {static_cast<T*>(node), link};
  }

 private:
  static std::pair<TDataNodeWithStringKey*, TDataNodeLink*> FindOrCreateKeyed(
      const std::string& key, const std::string& keyText,
      TDataNodeWithStringKey* (*create)(const std::string&), TCallback callback);
  void LeaveRegistry() override;

  TRegisteredKey key_;
};

/// A broadcast channel found by name once and kept: a message sent through the handle needs neither a copy
/// of the name nor its hash. The channel's listener table lives while a handle or a listener does, so a
/// handle always reaches whoever listens by that name. Copies are cheap (a count); any thread.
class TBroadcastChannel {
 public:
  TBroadcastChannel() = default;
  /// The channel of that name, made when nobody has it yet.
  explicit TBroadcastChannel(const std::string& name);
  TBroadcastChannel(const TBroadcastChannel& other);
  TBroadcastChannel(TBroadcastChannel&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  TBroadcastChannel& operator=(TBroadcastChannel other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~TBroadcastChannel();

  /// The name; empty for an empty handle.
  const std::string& Name() const;
  explicit operator bool() const { return state_ != nullptr; }
  bool operator==(const TBroadcastChannel& other) const { return state_ == other.state_; }

  struct TState;  // the registry's entry of a channel

 private:
  friend class TBroadcastMessage;
  TState* state_ = nullptr;
};

/// A message to every node listening on a channel, delivered on the data node thread. Descendants add
/// their payload.
class TBroadcastMessage {
 public:
  virtual ~TBroadcastMessage() = default;

  /// Called once after delivery (also after a failing handler); the default frees the message.
  virtual void Finished();
  /// Runs at the start of delivery.
  virtual void BeforeDelivery() {}
  virtual void DeliverTo(TDataNode& node, const THandler& handler) { handler(*this, node); }

  /// Hands the message to the framework. Immediate and on the data node thread: delivered in the call;
  /// otherwise queued at the priority.
  static void Send(std::unique_ptr<TBroadcastMessage> message, const std::string& channel, bool immediate,
                   int priority);
  static void Send(std::unique_ptr<TBroadcastMessage> message, TBroadcastChannel channel, bool immediate,
                   int priority);
  /// Delivers a message the caller keeps (one on its stack, say) to every listener of the channel, now,
  /// without Finished. The message borrows the caller's handle rather than counting one of its own (a
  /// record per update would otherwise write to every channel it passes through), so it names its channel
  /// while that handle lives. Data node thread.
  static void DeliverNow(TBroadcastMessage& message, const TBroadcastChannel& channel);
  /// Delivers to every listener of the channel, then Finished. Data node thread.
  void Deliver();

  const std::string& Channel() const;

  /// Adds the node as a listener of the channel unless it is one already (its first handler stays); true
  /// when added.
  static bool AddListener(const std::string& channel, TDataNode* node, THandler handler);
  static void RemoveListener(const std::string& channel, TDataNode* node);
  /// Listeners on a channel (diagnostics and tests).
  static std::int32_t ListenerCount(const std::string& channel);

 private:
  void DeliverToListeners();

  TBroadcastChannel channel_;                    // a sent message keeps its channel
  TBroadcastChannel::TState* state_ = nullptr;  // the channel it goes to: channel_'s, or a borrowed one
};

}  // namespace tarnwell
