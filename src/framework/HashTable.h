#pragma once
// The system's own chained hash map, one template for the whole family. Its growth, hashes and iteration
// order are part of observable behaviour (registries are walked in iteration order), so they are exact:
// buckets 0, 3, 7, 13, 22, 36, 57, ... and head insertion into chains. Iterators notice any structural
// change made behind their back and refuse to go on. No locking here: every shared table is guarded by its
// owner's lock.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/Errors.h"

namespace tarnwell {

inline constexpr const char* kIteratorNoLongerValid = "Iterator no longer valid";
inline constexpr const char* kEntryNotValid = "The entry is not valid";

/// Integer keys: 32-bit integers and object identities (pointer-sized, hashed on their low 32 bits).
struct TIntegerKey {
  using Key = std::intptr_t;
  static std::int32_t Hash(Key key) {
    std::uint32_t k = static_cast<std::uint32_t>(key);
    return static_cast<std::int32_t>(k ^ (k >> 7));
  }
  static Key FromPointer(const void* p) { return reinterpret_cast<Key>(p); }
};

struct TInt64Key {
  using Key = std::int64_t;
  static std::int32_t Hash(Key key) {
    std::uint32_t lo = static_cast<std::uint32_t>(static_cast<std::uint64_t>(key));
    std::uint32_t hi = static_cast<std::uint32_t>(static_cast<std::uint64_t>(key) >> 32);
    return static_cast<std::int32_t>(lo ^ ((lo >> 7) | (hi << 25)) ^ hi ^ (hi >> 9));
  }
};

struct TStringKey {
  using Key = std::string;
  /// Long keys are costly to hash and compare, so their entries keep the hash: a lookup compares keys only
  /// where the hashes agree, and a rebuild never hashes a key again.
  static constexpr bool kKeepsHash = true;
  /// Word-wise over the bytes and the terminating zero, then byte-wise over the tail.
  static std::int32_t Hash(const Key& s) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.c_str());  // c_str() includes the zero
    const std::size_t length = s.size();
    const std::size_t words = (length + 1) / 4;
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < words; ++i) {
      const unsigned char* w = bytes + 4 * i;
      std::uint32_t word = static_cast<std::uint32_t>(w[0]) | (static_cast<std::uint32_t>(w[1]) << 8) |
                           (static_cast<std::uint32_t>(w[2]) << 16) |
                           (static_cast<std::uint32_t>(w[3]) << 24);
      h = (h * 9u + static_cast<std::uint32_t>(i)) ^ word;
    }
    for (std::size_t i = 4 * words; i < length; ++i) h = h * 33u + bytes[i];
    return static_cast<std::int32_t>(h);
  }
};

/// The value a member returns for a missing key: nil, 0 or the empty string, or -1 for string to integer.
template <class V>
struct TDefaultMissing {
  static V Value() { return V{}; }
};
struct TMinusOneMissing {
  static std::int32_t Value() { return -1; }
};

/// Bucket of a hash: its magnitude (the most negative value reads as 2147483648) modulo the bucket count.
inline std::uint32_t BucketOf(std::int32_t hash, std::uint32_t bucketCount) {
  std::uint32_t magnitude =
      hash < 0 ? 0u - static_cast<std::uint32_t>(hash) : static_cast<std::uint32_t>(hash);
  return magnitude % bucketCount;
}

template <class K, class V>
class tMapIterator {
 public:
  virtual ~tMapIterator() = default;
  virtual void Next() = 0;
  virtual void RemoveCurrent() = 0;
  virtual bool HasNext() const = 0;
  virtual K Key() const = 0;
  virtual V Value() const = 0;
  virtual bool IsValid() const = 0;
  virtual void SetValue(const V& value) = 0;
  virtual bool IsCurrent() const = 0;
};

template <class KeyPolicy, class V, class Missing>
class tHashTableIterator;

template <class KeyPolicy>
concept KeepsHash = requires { requires KeyPolicy::kKeepsHash; };

/// An entry's key and value; a policy that asks for it also keeps the key's hash beside them. Integer keys
/// hash in a few instructions and most of their tables are a node's listeners, where size counts.
template <class KeyPolicy, class V>
struct THashEntryOf {
  typename KeyPolicy::Key key;
  V value;
  THashEntryOf* next;
  THashEntryOf(const typename KeyPolicy::Key& k, const V& v, THashEntryOf* n, std::int32_t)
      : key(k), value(v), next(n) {}
  std::int32_t Hash() const { return KeyPolicy::Hash(key); }
  bool Matches(const typename KeyPolicy::Key& k, std::int32_t) const { return key == k; }
};

template <KeepsHash KeyPolicy, class V>
struct THashEntryOf<KeyPolicy, V> {
  typename KeyPolicy::Key key;
  V value;
  THashEntryOf* next;
  std::int32_t hash;
  THashEntryOf(const typename KeyPolicy::Key& k, const V& v, THashEntryOf* n, std::int32_t h)
      : key(k), value(v), next(n), hash(h) {}
  std::int32_t Hash() const { return hash; }
  bool Matches(const typename KeyPolicy::Key& k, std::int32_t h) const { return hash == h && key == k; }
};

template <class KeyPolicy, class V, class Missing = TDefaultMissing<V>>
class tHashTable {
 public:
  using Key = typename KeyPolicy::Key;
  using Value = V;
  using Iterator = tHashTableIterator<KeyPolicy, V, Missing>;

  using THashEntry = THashEntryOf<KeyPolicy, V>;

  explicit tHashTable(std::uint32_t bucketCount = 0)
      : buckets_(NewBuckets(bucketCount)), bucketCount_(bucketCount) {}
  tHashTable(const tHashTable&) = delete;
  tHashTable& operator=(const tHashTable&) = delete;
  ~tHashTable() {
    FreeEntries();
    while (blocks_) {
      TBlock* next = blocks_->next;
      ::operator delete(blocks_);
      blocks_ = next;
    }
  }

  /// Rebuilds with the given number of buckets; chains come out in reverse of their old walk order.
  void Resize(std::uint32_t bucketCount) {
    std::unique_ptr<THashEntry*[]> old = std::exchange(buckets_, NewBuckets(bucketCount));
    const std::uint32_t oldCount = std::exchange(bucketCount_, bucketCount);
    ++version_;
    for (THashEntry* head : std::span(old.get(), oldCount)) {
      while (head) {
        THashEntry* next = head->next;
        THashEntry*& slot = buckets_[BucketOf(head->Hash(), bucketCount)];
        head->next = slot;
        slot = head;
        head = next;
      }
    }
  }

  void Grow() { Resize(static_cast<std::uint32_t>(3u * BucketCount()) / 2u + 3u); }

  void Add(const Key& key, const Value& value) { Put(key, value); }

  /// A new iterator on this table; the caller owns it.
  std::unique_ptr<Iterator> CreateIterator() { return std::make_unique<Iterator>(*this); }

  bool ContainsKey(const Key& key) const { return Find(key) != nullptr; }

  bool ContainsValue(const Value& value) const {
    for (THashEntry* e : Buckets()) {
      for (; e; e = e->next) {
        if (e->value == value) return true;
      }
    }
    return false;
  }

  /// The value, or the member's missing value.
  Value Get(const Key& key) const {
    THashEntry* e = Find(key);
    return e ? e->value : Missing::Value();
  }

  /// True when the key was new; an existing key gets the new value without a structural change.
  bool Put(const Key& key, const Value& value) {
    const std::int32_t hash = KeyPolicy::Hash(key);
    if (THashEntry* e = Find(key, hash)) {
      e->value = value;
      return false;
    }
    Insert(key, value, hash);
    return true;
  }

  /// Adds a key the caller knows to be absent and returns the table's own copy of it (as StoredKey would).
  const Key& PutNew(const Key& key, const Value& value) { return Insert(key, value, KeyPolicy::Hash(key))->key; }

  /// Removes the key and returns its value, or the missing value when absent.
  Value Remove(const Key& key) {
    if (bucketCount_ == 0) return Missing::Value();
    const std::int32_t hash = KeyPolicy::Hash(key);
    THashEntry** link = &buckets_[BucketOf(hash, BucketCount())];
    for (; *link; link = &(*link)->next) {
      if ((*link)->Matches(key, hash)) {
        THashEntry* e = *link;
        *link = e->next;
        Value value = std::move(e->value);
        FreeEntry(e);
        --count_;
        ++version_;
        return value;
      }
    }
    return Missing::Value();
  }

  std::int32_t Count() const { return count_; }

  void Clear() {
    FreeEntries();
    std::ranges::fill(Buckets(), nullptr);
    count_ = 0;
    ++version_;
  }

  /// Resize to round(count * 4 / 3) buckets.
  void Pack() { Resize(static_cast<std::uint32_t>(std::lround(count_ * 4.0 / 3.0))); }

  std::int32_t Version() const { return version_; }
  std::uint32_t BucketCount() const { return bucketCount_; }

  /// The table's own copy of a present key, or null. It stays where it is until its entry is removed, so a
  /// registered object can name itself by it instead of keeping a copy.
  const Key* StoredKey(const Key& key) const {
    const THashEntry* e = Find(key);
    return e ? &e->key : nullptr;
  }

  /// Every key in iteration order: the snapshot callers take before walking a table they may change.
  template <class Out>
  void CopyKeys(Out& out) const {
    for (THashEntry* e : Buckets()) {
      for (; e; e = e->next) out.push_back(e->key);
    }
  }

  /// Calls fn(key, value) for every entry in iteration order; fn must not change the table.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (THashEntry* e : Buckets()) {
      for (; e; e = e->next) fn(e->key, e->value);
    }
  }

 private:
  friend class tHashTableIterator<KeyPolicy, V, Missing>;

  THashEntry* Insert(const Key& key, const Value& value, std::int32_t hash) {
    ++version_;
    ++count_;
    if (3ull * BucketCount() < 4ull * count_) Grow();
    THashEntry*& slot = buckets_[BucketOf(hash, BucketCount())];
    slot = NewEntry(key, value, slot, hash);
    return slot;
  }

  THashEntry* Find(const Key& key) const {
    return bucketCount_ == 0 ? nullptr : Find(key, KeyPolicy::Hash(key));
  }

  THashEntry* Find(const Key& key, std::int32_t hash) const {
    if (bucketCount_ == 0) return nullptr;
    for (THashEntry* e = buckets_[BucketOf(hash, BucketCount())]; e; e = e->next) {
      if (e->Matches(key, hash)) return e;
    }
    return nullptr;
  }

  // Entries come from blocks owned by the table and go back to its free list, so growing, walking and
  // rebuilding touch memory that lies together, and a Put rarely calls the allocator. The blocks are chained
  // through a header of their own and the buckets are a bare array: a node has a table for its listeners,
  // and most nodes hold one or two entries, so the table's own size counts.
  struct alignas(THashEntry) TEntryStorage {
    unsigned char bytes[sizeof(THashEntry)];
  };
  struct TFreeEntry {
    TFreeEntry* next;
  };
  struct TBlock {
    TBlock* next;
    TEntryStorage* Entries() { return reinterpret_cast<TEntryStorage*>(this + 1); }
  };
  static_assert(sizeof(TEntryStorage) >= sizeof(TFreeEntry));
  static_assert(alignof(THashEntry) <= alignof(TBlock) && sizeof(TBlock) % alignof(THashEntry) == 0);

  std::span<THashEntry*> Buckets() const { return {buckets_.get(), bucketCount_}; }

  static std::unique_ptr<THashEntry*[]> NewBuckets(std::uint32_t count) {
    return count == 0 ? nullptr : std::make_unique<THashEntry*[]>(count);  // value-initialised: all null
  }

  THashEntry* NewEntry(const Key& key, const Value& value, THashEntry* next, std::int32_t hash) {
    if (!free_) AddBlock();
    void* storage = free_;
    free_ = free_->next;
    return new (storage) THashEntry(key, value, next, hash);
  }

  void FreeEntry(THashEntry* e) {
    e->~THashEntry();
    auto* slot = reinterpret_cast<TFreeEntry*>(e);
    slot->next = free_;
    free_ = slot;
  }

  void AddBlock() {
    // One entry first: most tables (a node's listeners) hold one or two, and a node has several tables.
    const std::uint32_t size = blocks_ == nullptr ? 1u : std::min<std::uint32_t>(1024u, 2u * blockSize_);
    auto* block = new (::operator new(sizeof(TBlock) + size * sizeof(TEntryStorage))) TBlock{blocks_};
    blocks_ = block;
    blockSize_ = size;
    for (std::uint32_t i = size; i-- > 0;) {
      auto* slot = reinterpret_cast<TFreeEntry*>(&block->Entries()[i]);
      slot->next = free_;
      free_ = slot;
    }
  }

  void FreeEntries() {
    for (THashEntry* e : Buckets()) {
      while (e) {
        THashEntry* next = e->next;
        FreeEntry(e);
        e = next;
      }
    }
  }

  std::unique_ptr<THashEntry*[]> buckets_;
  TBlock* blocks_ = nullptr;  // the newest first
  TFreeEntry* free_ = nullptr;
  std::uint32_t bucketCount_ = 0;
  std::uint32_t blockSize_ = 0;  // entries in the newest block
  std::int32_t version_ = 0;
  std::int32_t count_ = 0;
};

template <class KeyPolicy, class V, class Missing>
class tHashTableIterator : public tMapIterator<typename KeyPolicy::Key, V> {
 public:
  using Table = tHashTable<KeyPolicy, V, Missing>;
  using KeyType = typename KeyPolicy::Key;
  using Entry = typename Table::THashEntry;

  explicit tHashTableIterator(Table& table) : expectedVersion_(table.version_), table_(table) {
    if (table.count_ > 0) StepFromBucket(0);
  }

  void Next() override {
    CheckVersion();
    if (removed_) {
      removed_ = false;
      return;
    }
    if (position_ < table_.count_ && Step()) ++position_;
  }

  void RemoveCurrent() override {
    CheckVersion();
    if (removed_ || !current_) return;
    KeyType key = current_->key;
    Step();
    table_.Remove(key);
    removed_ = true;
    expectedVersion_ = table_.version_;
  }

  bool HasNext() const override {
    CheckVersion();
    return position_ < table_.count_ - 1 || (removed_ && position_ < table_.count_);
  }

  KeyType Key() const override {
    CheckVersion();
    return removed_ || !current_ ? KeyType{} : current_->key;
  }

  V Value() const override {
    CheckVersion();
    return removed_ || !current_ ? Missing::Value() : current_->value;
  }

  bool IsValid() const override {
    CheckVersion();
    return current_ && position_ < table_.count_ && !removed_;
  }

  void SetValue(const V& value) override {
    CheckVersion();
    if (!IsValid()) throw EAssertionFailed(kEntryNotValid);
    current_->value = value;
  }

  bool IsCurrent() const override { return table_.version_ == expectedVersion_; }

 private:
  void CheckVersion() const {
    if (table_.version_ != expectedVersion_) throw EAssertionFailed(kIteratorNoLongerValid);
  }

  // Moves to the next entry of the chain or the head of the next non-empty bucket; false at the end.
  bool Step() {
    if (current_ && current_->next) {
      current_ = current_->next;
      return true;
    }
    return StepFromBucket(bucket_ + 1);
  }

  bool StepFromBucket(std::uint32_t from) {
    for (std::uint32_t b = from; b < table_.BucketCount(); ++b) {
      if (table_.buckets_[b]) {
        bucket_ = b;
        current_ = table_.buckets_[b];
        return true;
      }
    }
    current_ = nullptr;
    return false;
  }

  std::uint32_t bucket_ = 0;
  Entry* current_ = nullptr;
  std::int32_t expectedVersion_;
  std::int32_t position_ = 0;
  bool removed_ = false;
  Table& table_;
};

// The members of the family.
template <class V>
using tIntegerHashTable = tHashTable<TIntegerKey, V>;  ///< integer or identity -> object or integer
template <class V>
using tInt64HashTable = tHashTable<TInt64Key, V>;  ///< 64-bit integer -> object
template <class V>
using tStringHashTable = tHashTable<TStringKey, V>;  ///< string -> object
using tStringStringHashTable = tHashTable<TStringKey, std::string>;
using tStringIntegerHashTable = tHashTable<TStringKey, std::int32_t, TMinusOneMissing>;

/// Buckets of chains whose entries are the values themselves: each value carries the link of its chain
/// (`NextOf(value)`, a reference to a member of the value) and can tell its hash (`HashOf(value)`, read when
/// the buckets are rebuilt). It grows, chains and rebuilds exactly as a tHashTable does, so it walks in the
/// order such a table fed the same inserts and removals would. It does not own its values; a value is in one
/// such chain at a time. The tables below keep their keys in their values and use it.
template <class V, auto NextOf, auto HashOf>
class tChains {
 public:
  tChains() = default;
  tChains(const tChains&) = delete;
  tChains& operator=(const tChains&) = delete;

  /// The place that points at the first value of the hash's chain that `match` accepts (a bucket's head or
  /// a value's link), or null.
  template <class Match>
  V* Find(std::int32_t hash, Match&& match) const {
    if (bucketCount_ == 0) return nullptr;
    for (V* at = &heads_[BucketOf(hash, bucketCount_)]; *at; at = &NextOf(*at)) {
      if (match(*at)) return at;
    }
    return nullptr;
  }
  /// Adds a value at the head of its chain, growing first as a tHashTable would.
  void Insert(V value, std::int32_t hash) {
    ++count_;
    if (3ull * bucketCount_ < 4ull * static_cast<std::uint64_t>(count_)) Resize(3u * bucketCount_ / 2u + 3u);
    V& head = heads_[BucketOf(hash, bucketCount_)];
    NextOf(value) = head;
    head = value;
  }
  /// Takes the value at a place Find gave out of its chain.
  V Unlink(V* at) {
    V value = *at;
    *at = NextOf(value);
    NextOf(value) = nullptr;
    --count_;
    return value;
  }
  std::int32_t Count() const { return count_; }
  /// fn(value) for every value in walk order; fn may free the value it is given, and nothing else.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (std::uint32_t b = 0; b < bucketCount_; ++b) {
      for (V v = heads_[b]; v;) {
        V next = NextOf(v);
        fn(v);
        v = next;
      }
    }
  }

 private:
  static_assert(std::is_pointer_v<V>);

  // As tHashTable::Resize: chains come out in reverse of their old walk order.
  void Resize(std::uint32_t bucketCount) {
    std::unique_ptr<V[]> old = std::exchange(heads_, std::make_unique<V[]>(bucketCount));
    const std::uint32_t oldCount = std::exchange(bucketCount_, bucketCount);
    for (std::uint32_t b = 0; b < oldCount; ++b) {
      for (V v = old[b]; v;) {
        V next = NextOf(v);
        V& head = heads_[BucketOf(HashOf(v), bucketCount)];
        NextOf(v) = head;
        head = v;
        v = next;
      }
    }
  }

  std::unique_ptr<V[]> heads_;
  std::uint32_t bucketCount_ = 0;
  std::int32_t count_ = 0;
};

/// An integer table whose entries are its values: each value carries its key (`KeyOf(value)`) and the link
/// of its chain (`NextOf(value)`), so the table itself keeps only its buckets, and walks in the order a
/// tIntegerHashTable fed the same puts and removes would. Values are pointers; a null one reads as missing.
template <class V, auto KeyOf, auto NextOf>
class tChainedIntegerTable {
 public:
  using Key = TIntegerKey::Key;

  /// Adds the value under its key; a present key's value is replaced where it stands.
  void Put(Key key, V value) {
    const std::int32_t hash = TIntegerKey::Hash(key);
    if (V* at = chains_.Find(hash, Matching(key))) {
      if (*at != value) {
        NextOf(value) = NextOf(*at);
        *at = value;
      }
      return;
    }
    chains_.Insert(value, hash);
  }
  /// The value removed, or null.
  V Remove(Key key) {
    V* at = chains_.Find(TIntegerKey::Hash(key), Matching(key));
    return at ? chains_.Unlink(at) : nullptr;
  }
  V Get(Key key) const {
    V* at = chains_.Find(TIntegerKey::Hash(key), Matching(key));
    return at ? *at : nullptr;
  }
  std::int32_t Count() const { return chains_.Count(); }
  /// fn(key, value) for every value in iteration order; fn must not change the table.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    chains_.ForEach([&fn](V v) { fn(KeyOf(v), v); });
  }

 private:
  static auto Matching(Key key) {
    return [key](V v) { return KeyOf(v) == key; };
  }
  static std::int32_t HashOf(V v) { return TIntegerKey::Hash(KeyOf(v)); }

  tChains<V, NextOf, &HashOf> chains_;
};

/// An integer table for sets that mostly hold one entry (a node's listeners, a symbol's channel): while it
/// has never held two entries at once, the one it holds is kept in place of a table. The second moves both
/// into a table in the order they came, which makes the table (and the order it walks in) the one it would
/// have been from the start: a table's first entry always makes three buckets, and a second needs no more.
/// Values are pointers; a null one reads as missing. When the key can be read off the value (`KeyOf`), the
/// whole table is one word. `Inner` is the table it moves into: a tIntegerHashTable, or a table that walks
/// as one does (tChainedIntegerTable).
template <class V, auto KeyOf = nullptr, class Inner = tIntegerHashTable<V>>
class tSoleFirstIntegerTable {
 public:
  using Key = TIntegerKey::Key;

  tSoleFirstIntegerTable() = default;
  tSoleFirstIntegerTable(const tSoleFirstIntegerTable&) = delete;
  tSoleFirstIntegerTable& operator=(const tSoleFirstIntegerTable&) = delete;
  ~tSoleFirstIntegerTable() { delete Table(); }

  void Put(Key key, V value) {
    if (!Table()) {
      V sole = Sole();
      if (!sole || SoleKey(sole) == key) {
        SetSole(key, value);
        return;
      }
      auto* table = new Inner();
      table->Put(SoleKey(sole), sole);
      word_ = reinterpret_cast<std::uintptr_t>(table) | kTable;
    }
    Table()->Put(key, value);
  }
  /// The value removed, or null.
  V Remove(Key key) {
    if (auto* table = Table()) return table->Remove(key);
    V sole = Sole();
    if (!sole || SoleKey(sole) != key) return nullptr;
    word_ = 0;
    return sole;
  }
  V Get(Key key) const {
    if (auto* table = Table()) return table->Get(key);
    V sole = Sole();
    return sole && SoleKey(sole) == key ? sole : nullptr;
  }
  std::int32_t Count() const {
    if (auto* table = Table()) return table->Count();
    return Sole() != nullptr;
  }
  /// Every key in iteration order.
  template <class Out>
  void CopyKeys(Out& out) const {
    ForEach([&out](Key key, V) { out.push_back(key); });
  }
  /// fn(key, value) for every entry in iteration order; fn must not change the table.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    if (auto* table = Table()) {
      table->ForEach(fn);
    } else if (V sole = Sole()) {
      fn(SoleKey(sole), sole);
    }
  }

 private:
  static_assert(std::is_pointer_v<V>);
  static constexpr bool kKeyInValue = !std::is_same_v<decltype(KeyOf), std::nullptr_t>;
  // The word holds the sole value, or the table with its lowest bit set (neither is at an odd address).
  static constexpr std::uintptr_t kTable = 1;
  static_assert(alignof(Inner) > 1);

  Inner* Table() const {
    return word_ & kTable ? reinterpret_cast<Inner*>(word_ & ~kTable) : nullptr;
  }
  V Sole() const { return word_ & kTable ? nullptr : reinterpret_cast<V>(word_); }
  Key SoleKey(V sole) const {
    if constexpr (kKeyInValue) {
      return KeyOf(sole);
    } else {
      return soleKey_.key;
    }
  }
  void SetSole(Key key, V value) {
    if constexpr (!kKeyInValue) soleKey_.key = key;
    word_ = reinterpret_cast<std::uintptr_t>(value);
  }

  struct TNoKey {};
  struct TSoleKey {
    Key key = 0;
  };
  std::uintptr_t word_ = 0;
  [[no_unique_address]] std::conditional_t<kKeyInValue, TNoKey, TSoleKey> soleKey_;
};

}  // namespace tarnwell
