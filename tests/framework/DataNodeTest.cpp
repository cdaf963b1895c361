#include "framework/DataNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "FrameworkTestSupport.h"
#include "HandFeed.h"

namespace tarnwell {
namespace {

using testing::FreshKey;
using testing::RunOnDataNodeThread;
using testing::TCounter;
using testing::TGate;

std::atomic<int> destroyedCount{0};

// Links released on the test thread free their nodes by later jobs: let those finish before a test starts
// counting, so that tests sharing a process do not see each other's work.
class DataNode : public ::testing::Test {
 protected:
  void SetUp() override { TDataNodeThread::Instance().Flush(); }
};
using DataNodeThread = DataNode;
using Broadcast = DataNode;

// A keyed source node: the key text is only a name.
class TSourceNode : public TDataNodeWithStringKey {
 public:
  static constexpr const char* kKeyClass = "TSourceNode";
  static TSourceNode* CreateFromKey(const std::string&) { return Create<TSourceNode>(); }
  ~TSourceNode() override {
    ++destroyedCount;
    lastDestroyedKey = Key();
  }
  static inline std::string lastDestroyedKey;
  void Change() {
    ++value;
    NotifyListeners();
  }
  int value = 0;
};

// A keyed node that listens to the source named by its key text and counts the changes it saw.
class TFollowerNode : public TDataNodeWithStringKey {
 public:
  static constexpr const char* kKeyClass = "TFollowerNode";
  static TFollowerNode* CreateFromKey(const std::string& text) { return Create<TFollowerNode>(text); }
  explicit TFollowerNode(const std::string& sourceName) {
    auto [source, link] = FindOrCreate<TSourceNode>(sourceName, TW_METHOD(this, SourceChanged));
    source_ = source;
    AddAutoLink(link);
  }
  ~TFollowerNode() override { ++destroyedCount; }
  void SourceChanged() {
    seen = source_->value;
    NotifyListeners();
  }
  TSourceNode* source_;
  int seen = 0;
};

// A plain listener object with published methods.
struct TProbe {
  virtual ~TProbe() = default;
  void Hit() { ++hits; }
  void Throw() { throw std::runtime_error("boom"); }
  std::atomic<int> hits{0};
};

TEST_F(DataNode, KeyedNodesAreSharedByClassAndKeyText) {
  std::string name = FreshKey("share");
  auto [first, linkA] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(name);
  auto [second, linkB] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(name);
  auto [follower, linkC] = TDataNodeWithStringKey::FindOrCreate<TFollowerNode>(name);
  TOwnedLink a(linkA), b(linkB), c(linkC);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->Key(), "TSourceNode;" + name);
  EXPECT_EQ(follower->Key(), "TFollowerNode;" + name);
  EXPECT_EQ(follower->source_, first);
  auto [other, otherLink] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(name + "x");
  EXPECT_NE(other, first);
  TDataNodeLink::Release(otherLink);
  EXPECT_EQ(first->HolderCount(), 2);    // a and b
  EXPECT_EQ(first->ListenerCount(), 1);  // the follower's auto link

  RunOnDataNodeThread([&] { first->Change(); });
  EXPECT_EQ(follower->seen, 1);  // auto links are active once construction finished
}

TEST_F(DataNode, OnlyActiveLinksWithCallbacksFire) {
  TProbe probe;
  auto [node, holder] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("fire"));
  TOwnedLink holderLink(holder);
  TOwnedLink listener(node->CreateLink(TW_METHOD(&probe, Hit)));
  holder->SetReceiveInput(true);
  EXPECT_FALSE(holder->ReceiveInput());  // no callback: never receives

  RunOnDataNodeThread([&] { node->Change(); });
  EXPECT_EQ(probe.hits, 0);  // created inactive
  listener->SetReceiveInput(true);
  RunOnDataNodeThread([&] { node->Change(); });
  EXPECT_EQ(probe.hits, 1);
  listener->SetReceiveInput(false);
  RunOnDataNodeThread([&] { node->Change(); });
  EXPECT_EQ(probe.hits, 1);
}

TEST_F(DataNode, NotificationSurvivesListenersLeavingAndJoining) {
  auto [node, holder] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("churn"));
  TOwnedLink keep(holder);
  TProbe probes[6];
  std::vector<TDataNodeLink*> links;
  int calls = 0;
  TDataNodeLink* joined = nullptr;
  // The first listener to fire removes every other listener and adds a new one.
  auto disruptor = TCallback::Function([&] {
    if (calls++ > 0) return;
    for (TDataNodeLink*& link : links) {
      TDataNodeLink::Release(link);
      link = nullptr;
    }
    joined = node->CreateLink(TW_METHOD(&probes[5], Hit));
    joined->SetReceiveInput(true);
  });
  TOwnedLink disruptorLink(node->CreateLink(disruptor));
  disruptorLink->SetReceiveInput(true);
  for (int i = 0; i < 5; ++i) {
    links.push_back(node->CreateLink(TW_METHOD(&probes[i], Hit)));
    links.back()->SetReceiveInput(true);
  }
  RunOnDataNodeThread([&] { node->Change(); });
  int fired = 0;
  for (int i = 0; i < 5; ++i) fired += probes[i].hits;
  // Those that fired before the disruptor still count; none fired after being released.
  EXPECT_LE(fired, 5);
  EXPECT_EQ(probes[5].hits, 0);  // joined during the round: not part of it
  RunOnDataNodeThread([&] { node->Change(); });
  EXPECT_EQ(probes[5].hits, 1);
  for (TDataNodeLink* link : links) EXPECT_EQ(link, nullptr);
  TDataNodeLink::Release(joined);
}

// Stopping a link's input from inside a round takes effect at once, although rounds reuse a list of the
// receiving listeners; starting it again puts it back into the next round. Each listener, once armed, stops
// all the others: whatever the order, exactly one is called in an armed round.
TEST_F(DataNode, InputStoppedDuringARoundIsNotCalledLaterInThatRound) {
  auto [node, holder] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("stop"));
  TOwnedLink keep(holder);
  std::vector<TOwnedLink> links;
  int calls = 0;
  bool armed = false;
  for (int i = 0; i < 5; ++i) {
    links.emplace_back(node->CreateLink(TCallback::Function([&, i] {
      ++calls;
      if (!armed) return;
      for (int other = 0; other < 5; ++other) {
        if (other != i) links[other]->SetReceiveInput(false);
      }
    })));
  }
  for (TOwnedLink& link : links) link->SetReceiveInput(true);
  auto round = [&] {
    calls = 0;
    RunOnDataNodeThread([&] { node->Change(); });
    return calls;
  };
  EXPECT_EQ(round(), 5);
  armed = true;
  EXPECT_EQ(round(), 1) << "the first listener stopped the rest before their turn";
  EXPECT_EQ(round(), 1);
  armed = false;
  for (TOwnedLink& link : links) link->SetReceiveInput(true);
  EXPECT_EQ(round(), 5);
}

TEST_F(DataNode, ReleasingTheLastLinkOnTheDataNodeThreadFreesTheChainAtOnce) {
  std::string name = FreshKey("chain");
  auto [follower, link] = TDataNodeWithStringKey::FindOrCreate<TFollowerNode>(name);
  std::int32_t live = TDataNode::LiveNodeCount();
  int destroyedBefore = destroyedCount;
  RunOnDataNodeThread([&, link = link] {
    TDataNodeLink::Release(link);
    // Both the follower and its source are gone before Release returned; a node out of the registry still
    // knows its key while it goes.
    EXPECT_EQ(destroyedCount, destroyedBefore + 2);
    EXPECT_EQ(TSourceNode::lastDestroyedKey, TDataNodeWithStringKey::MakeKey("TSourceNode", name));
  });
  EXPECT_EQ(TDataNode::LiveNodeCount(), live - 2);
  // A fresh FindOrCreate builds new nodes.
  auto [again, againLink] = TDataNodeWithStringKey::FindOrCreate<TFollowerNode>(name);
  TOwnedLink hold(againLink);
  EXPECT_EQ(again->seen, 0);
}

// The registry answers every key it holds, and no other, through growth and removals; an entry's key stays
// where it is while others come and go (a registered node points at it).
TEST_F(DataNode, KeyRegistryFindsEveryKeyItHoldsAndKeepsEachEntryInPlace) {
  TKeyRegistry registry;
  std::vector<std::unique_ptr<TSourceNode>> nodes;
  std::vector<std::string> keys;
  std::vector<const TKeyRegistry::TEntry*> entries;
  for (int i = 0; i < 600; ++i) {
    // Short and long keys, and keys that differ only in their last character.
    keys.push_back(i % 3 == 0 ? std::to_string(i)
                              : "TSomeClass;(256 : SYMBOL" + std::to_string(i / 2) + "x" +
                                    std::string(i % 40, 'y') + char('a' + i % 2) + ")");
    nodes.push_back(std::make_unique<TSourceNode>());
  }
  for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back(&registry.PutNew(keys[i], nodes[i].get()));
  for (std::size_t i = 0; i < keys.size(); i += 2) EXPECT_EQ(registry.Remove(keys[i]), nodes[i].get()) << i;
  EXPECT_EQ(registry.Remove(keys[0]), nullptr);
  EXPECT_EQ(registry.Count(), 300);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(registry.Get(keys[i]), i % 2 == 1 ? nodes[i].get() : nullptr) << keys[i];
    if (i % 2 == 1) EXPECT_EQ(entries[i]->Key(), keys[i]);
  }
  EXPECT_EQ(registry.Get("TSomeClass;(256 : SYMBOL"), nullptr);
}

TEST_F(DataNode, KeysArePackedWithoutLosingACharacter) {
  using namespace std::string_literals;
  // Keys as the factories write them, and texts that look like their pieces or hold the packing's own bytes.
  const std::vector<std::string> keys = {
      "TEngulfing;(256 : OFU, int : 5, 11 : False)",
      "TConfirmedCrossing;(256 : SKI, 13 : TDoubleFileDataNode;(256 : TC_OvernightData.csv, 256 : 20 Day "
      "SMA, "
      "256 : SKI), 256 : 20 day SMA, 11 : True)",
      "TNewDay;RO",
      "TVendorL1DataNode;",
      ";",
      "",
      "True",
      "x True False;(",
      "07 : leading zero, 65535 : top, 65536 : beyond, 0 : zero",
      "marks \x01\x02\x03\x04\x05\x06\x07 end\x07"s,
      "ends with a mark\x01"s,
      "nul\0inside : (x;"s,
      "(( ;; :  : int : int :",
      "\xC3\xA9t\xC3\xA9;(256 : caf\xC3\xA9)",
  };
  for (const std::string& key : keys) {
    const std::string packed = TKeyRegistry::Pack(key);
    EXPECT_EQ(TKeyRegistry::Unpack(packed), key);
    EXPECT_EQ(TKeyRegistry::Pack(key), packed) << "a key always packs the same";
  }
  EXPECT_LE(TKeyRegistry::Pack(keys[0]).size(), 20u) << "class name, type tags and booleans are short";

  // Keys that differ only where the packing writes something else stay apart.
  TKeyRegistry registry;
  std::vector<std::unique_ptr<TSourceNode>> nodes;
  for (const std::string& key : keys) {
    nodes.push_back(std::make_unique<TSourceNode>());
    registry.PutNew(key, nodes.back().get());
  }
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(registry.Get(keys[i]), nodes[i].get()) << i;
  for (const char* other :
       {"TEngulfing;(256 : OFU, int : 5, 11 : Fals)", "TEngulfing;(256 : OFU, int : 5, 11 : False",
        "TNewDay;R", "TNewDay;ROx", "07 : leading zero, 65535 : top, 65536 : beyond, 0 : zer",
        "7 : leading zero, 65535 : top, 65536 : beyond, 0 : zero"}) {
    EXPECT_EQ(registry.Get(other), nullptr) << other;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(registry.Remove(keys[i]), nodes[i].get()) << i;
  EXPECT_EQ(registry.Count(), 0);
}

// A node that listens to several sources, named by its key text: "a|b|c".
class TGathererNode : public TDataNodeWithStringKey {
 public:
  static constexpr const char* kKeyClass = "TGathererNode";
  static TGathererNode* CreateFromKey(const std::string& text) { return Create<TGathererNode>(text); }
  explicit TGathererNode(const std::string& names) {
    for (std::size_t from = 0; from <= names.size();) {
      const std::size_t bar = std::min(names.find('|', from), names.size());
      Adopt(FindOrCreate<TSourceNode>(names.substr(from, bar - from), TW_METHOD(this, SourceChanged)));
      from = bar + 1;
    }
  }
  ~TGathererNode() override { ++destroyedCount; }
  void SourceChanged() { ++seen; }
  int seen = 0;
};

// However many links a node holds on its inputs (one is kept apart from the rest), all of them start when
// it is made and all go with it.
TEST_F(DataNode, EveryLinkANodeHoldsOnItsInputsStartsWithItAndGoesWithIt) {
  for (int count : {1, 2, 3, 7}) {
    std::vector<std::string> names;
    std::string key;
    for (int i = 0; i < count; ++i) {
      names.push_back(FreshKey("gathered"));
      key += (i > 0 ? "|" : "") + names.back();
    }
    auto [gatherer, link] = TDataNodeWithStringKey::FindOrCreate<TGathererNode>(key);
    for (const std::string& name : names) {
      auto [source, hold] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(name);
      TOwnedLink held(hold);
      EXPECT_EQ(source->ListenerCount(), 1) << count;
      RunOnDataNodeThread([source = source] { source->Change(); });
    }
    EXPECT_EQ(gatherer->seen, count);
    const int destroyedBefore = destroyedCount;
    RunOnDataNodeThread([link = link] { TDataNodeLink::Release(link); });
    EXPECT_EQ(destroyedCount, destroyedBefore + 1 + count) << count;  // the gatherer and every source
  }
}

TEST_F(DataNode, NodesAreAliveExactlyUntilFreedAcrossThousandsOfIds) {
  // Enough nodes to span several thousand ids: the survivors stay alive among freed neighbours, and every
  // freed one is gone for good.
  const std::int32_t live = TDataNode::LiveNodeCount();
  std::vector<std::pair<std::int64_t, TOwnedLink>> nodes;
  for (int i = 0; i < 10000; ++i) {
    auto [node, link] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("many"));
    nodes.emplace_back(node->NodeId(), TOwnedLink(link));
  }
  EXPECT_EQ(TDataNode::LiveNodeCount(), live + 10000);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i % 3000 != 7) nodes[i].second.Reset();
  }
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(TDataNode::LiveNodeCount(), live + 4);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(TDataNode::IsAlive(nodes[i].first), i % 3000 == 7) << "node " << i;
  }
  for (auto& [id, link] : nodes) link.Reset();
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(TDataNode::LiveNodeCount(), live);
  EXPECT_FALSE(TDataNode::IsAlive(nodes[7].first));
  EXPECT_FALSE(TDataNode::IsAlive(0));
  EXPECT_FALSE(TDataNode::IsAlive(nodes.back().first + 100000));
}

// A bare node of N bytes more, all set to its own mark.
template <std::size_t N>
class TMarkedNode : public TDataNode {
 public:
  explicit TMarkedNode(unsigned char mark) { std::memset(bytes_, mark, N); }
  bool Intact(unsigned char mark) const {
    return std::all_of(bytes_, bytes_ + N, [mark](unsigned char b) { return b == mark; });
  }

 private:
  unsigned char bytes_[N];
};

// One size of marked node: how to make one with a mark, and how to check its mark.
struct TMarkedSize {
  TDataNode* (*make)(unsigned char mark);
  bool (*intact)(const TDataNode* node, unsigned char mark);
};
template <std::size_t N>
TMarkedSize MarkedSize() {
  return {[](unsigned char mark) -> TDataNode* { return new TMarkedNode<N>(mark); },
          [](const TDataNode* node, unsigned char mark) {
            return static_cast<const TMarkedNode<N>*>(node)->Intact(mark);
          }};
}

TEST_F(DataNode, NodeMemoryKeepsEveryNodesBytesWhileOthersComeAndGoOnTwoThreads) {
  // Two threads make and free nodes of sizes from a bare node's to beyond those cut from the shared blocks,
  // checking each node's mark before it goes: two nodes given the same room, or a room returned under the
  // wrong size, spoil a mark.
  const TMarkedSize sizes[] = {MarkedSize<1>(), MarkedSize<40>(), MarkedSize<1000>(), MarkedSize<5000>()};
  struct TMade {
    TDataNode* node;
    unsigned char mark;
    const TMarkedSize* size;
  };
  const auto intact = [](const TMade& m) { return m.size->intact(m.node, m.mark); };
  const auto churn = [&](unsigned seed, int& spoiled, int& misaligned) {
    std::vector<TMade> made;
    unsigned state = seed;
    const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
    for (int round = 0; round < 20000; ++round) {
      if (!made.empty() && next() % 3 == 0) {
        const std::size_t at = next() % made.size();
        if (!intact(made[at])) ++spoiled;
        delete made[at].node;
        made[at] = made.back();
        made.pop_back();
        continue;
      }
      const auto mark = static_cast<unsigned char>(next());
      const TMarkedSize& size = sizes[next() % std::size(sizes)];
      TDataNode* node = size.make(mark);
      if (reinterpret_cast<std::uintptr_t>(node) % 16 != 0) ++misaligned;
      made.push_back({node, mark, &size});
    }
    for (const TMade& m : made) {
      if (!intact(m)) ++spoiled;
      delete m.node;
    }
  };
  int spoiled[2] = {0, 0};
  int misaligned[2] = {0, 0};
  std::thread other([&] { churn(7, spoiled[1], misaligned[1]); });
  churn(11, spoiled[0], misaligned[0]);
  other.join();
  EXPECT_EQ(spoiled[0] + spoiled[1], 0);
  EXPECT_EQ(misaligned[0] + misaligned[1], 0);
  // A node that needs more than their 16 bytes of alignment gets it elsewhere.
  struct alignas(64) TWideNode : TDataNode {};
  std::vector<std::unique_ptr<TWideNode>> wide;
  for (int i = 0; i < 8; ++i) {
    wide.push_back(std::make_unique<TWideNode>());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.back().get()) % 64, 0u);
  }
}

TEST_F(DataNode, ReleaseOffTheDataNodeThreadFreesLaterUnlessRelinked) {
  std::string name = FreshKey("later");
  auto [node, link] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(name);
  int destroyedBefore = destroyedCount;
  {
    TGate gate;
    TDataNodeLink::Release(link);  // queues the free behind the gate
    EXPECT_EQ(destroyedCount, destroyedBefore);
    auto [same, relink] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(name);
    EXPECT_EQ(same, node);
    gate.Open();
    TDataNodeThread::Instance().Flush();
    EXPECT_EQ(destroyedCount, destroyedBefore);  // relinked in time: the free job did nothing
    TDataNodeLink::Release(relink);
  }
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(destroyedCount, destroyedBefore + 1);
}

TEST_F(DataNode, JobsForFreedNodesAreCountedButNeverRun) {
  auto [node, link] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("dropped"));
  TProbe probe;
  auto& thread = TDataNodeThread::Instance();
  thread.Flush();
  std::uint32_t added, removed;
  {
    TGate gate;
    added = thread.AddedCount();
    removed = thread.RemovedCount();
    TDataNodeLink::Release(link);                    // queues the free job
    node->QueueCallback(1, TW_METHOD(&probe, Hit));  // queued after it: the node will be gone
    gate.Open();
  }
  thread.Flush();
  EXPECT_EQ(probe.hits, 0);
  // The free job, the dropped job and the flush marker were all added and all removed.
  EXPECT_EQ(thread.AddedCount() - added, 3u);
  EXPECT_EQ(thread.RemovedCount() - removed, 3u);
  EXPECT_EQ(thread.AddedCount(), thread.RemovedCount());
}

TEST_F(DataNodeThread, PriorityZeroRunsFirstAndEachQueueIsFifo) {
  std::vector<int> order;
  {
    TGate gate;
    for (int i : {10, 11, 12}) {
      TDataNodeThread::Instance().Enqueue(1, -1, TCallback::Function([&order, i] { order.push_back(i); }));
    }
    for (int i : {0, 1}) {
      TDataNodeThread::Instance().Enqueue(0, -1, TCallback::Function([&order, i] { order.push_back(i); }));
    }
  }
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 10, 11, 12}));
}

TEST_F(DataNodeThread, JobsRunWithTheirQueueTimeAsCurrentTime) {
  TDateTime first = EncodeDateTime(2025, 6, 2, 6, 30, 0);
  std::vector<TDateTime> seen;
  {
    TGate gate;
    clock::SetManual(first);
    TDataNodeThread::Instance().Enqueue(
        1, -1, TCallback::Function([&] { seen.push_back(TDataNode::CurrentTime()); }));
    clock::Advance(kOneMinute);
    TDataNodeThread::Instance().Enqueue(1, -1, TCallback::Function([&] {
                                          seen.push_back(TDataNode::CurrentTime());
                                          TDataNode::SetCurrentTime(first - 1);
                                          seen.push_back(TDataNode::CurrentTime());
                                        }));
    clock::Advance(kOneHour);  // processing later does not change the times jobs see
  }
  TDataNodeThread::Instance().Flush();
  clock::UseSystem();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_DOUBLE_EQ(seen[0], first);
  EXPECT_DOUBLE_EQ(seen[1], first + kOneMinute);
  EXPECT_DOUBLE_EQ(seen[2], first - 1);
}

TEST_F(DataNodeThread, EveryJobFromManyProducersRunsBeyondThePool) {
  auto& thread = TDataNodeThread::Instance();
  std::atomic<int> ran{0};
  {
    TGate gate;  // everything piles up: more than the pool holds
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
      producers.emplace_back([&] {
        for (int i = 0; i < 4000; ++i) thread.Enqueue(i % 2, -1, TCallback::Function([&] { ++ran; }));
      });
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(thread.PoolFree(), 0u);
  }
  thread.Flush();
  EXPECT_EQ(ran, 16000);
  EXPECT_EQ(thread.PoolFree(), static_cast<std::size_t>(TDataNodeThread::kPoolSize));

  // Trickling producers race the thread going to sleep: nothing may be left behind.
  ran = 0;
  std::vector<std::thread> producers;
  for (int p = 0; p < 2; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        thread.Enqueue(1, -1, TCallback::Function([&] { ++ran; }));
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  for (auto& p : producers) p.join();
  thread.Flush();
  EXPECT_EQ(ran, 4000);
}

// A producer bounded by WaitForQueueAtMost waits while the thread is held and goes on once the queue is
// short.
TEST_F(DataNodeThread, WaitingForAShortQueueReturnsOnlyOnceEnoughJobsRan) {
  auto& thread = TDataNodeThread::Instance();
  std::atomic<int> ran{0};
  std::atomic<bool> returned{false};
  std::thread waiter;
  {
    TGate gate;
    for (int i = 0; i < 10; ++i) thread.Enqueue(1, -1, TCallback::Function([&] { ++ran; }));
    waiter = std::thread([&] {
      thread.WaitForQueueAtMost(3);
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned) << "ten jobs wait behind the gate";
  }
  waiter.join();
  EXPECT_GE(ran, 6) << "at least seven jobs left the queue before the waiter went on";
  thread.Flush();
  thread.WaitForQueueAtMost(0);  // an empty queue: returns at once
  EXPECT_EQ(ran, 10);
}

// A job knows when it was handed over, however long it then waited, and the queue counts it (without its
// lock) until it runs: a producer that keeps the engine close behind, and the latency of what a job makes,
// rest on both.
TEST_F(DataNodeThread, AJobKnowsWhenItWasQueuedAndCountsAsWaitingUntilItRuns) {
  using Steady = std::chrono::steady_clock;
  auto& thread = TDataNodeThread::Instance();
  std::array<Steady::time_point, 3> handed{};
  std::array<Steady::duration, 3> waited{};
  Steady::time_point before, after;
  {
    TGate gate;
    before = Steady::now();
    for (std::size_t i = 0; i < handed.size(); ++i) {
      thread.Enqueue(1, -1, TCallback::Function([&, i] {
                       handed[i] = thread.CurrentJobHandedAt();
                       waited[i] = Steady::now() - handed[i];
                     }));
    }
    after = Steady::now();
    EXPECT_EQ(thread.Waiting(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  thread.Flush();
  EXPECT_EQ(thread.Waiting(), 0u);
  for (std::size_t i = 0; i < handed.size(); ++i) {
    EXPECT_TRUE(handed[i] >= before && handed[i] <= after) << "job " << i;
    EXPECT_GE(waited[i], std::chrono::milliseconds(30)) << "job " << i << " waited behind the gate";
    if (i > 0) EXPECT_GE(handed[i], handed[i - 1]);
  }
}

// Two threads hand a token back and forth through auto-reset events, each waiting first by watching the
// event, then by sleeping: a watch that ends just as the Set comes must neither lose the signal (the round
// trip would hang) nor pass twice on one Set.
TEST(Event, WatchingWaitsPassOncePerSetAndMissNone) {
  TEvent ping, pong;
  std::atomic<int> turns{0};
  for (auto spin :
       {std::chrono::microseconds(0), std::chrono::microseconds(1), std::chrono::microseconds(200)}) {
    std::thread other([&] {
      for (int i = 0; i < 2000; ++i) {
        ping.Wait(spin);
        ++turns;
        pong.Set();
      }
    });
    for (int i = 0; i < 2000; ++i) {
      ping.Set();
      pong.Wait(spin);
    }
    other.join();
    EXPECT_FALSE(ping.WaitFor(std::chrono::milliseconds(1))) << "every Set was taken by exactly one pass";
  }
  EXPECT_EQ(turns, 6000);

  TEvent opened(true);
  std::thread opener([&] { opened.Set(); });
  opened.Wait(std::chrono::microseconds(200));
  opener.join();
  EXPECT_TRUE(opened.WaitFor(std::chrono::milliseconds(0))) << "a manual-reset event stays open";
}

// The node lock under contention: threads that take it nested, and sleep on it while another holds it,
// never overlap and never lose a wake-up (a lost one hangs the test); another thread's try_lock fails while
// it is held, however deep, and succeeds once it is let go.
TEST(RecursiveLock, ExcludesOtherThreadsAndCountsNesting) {
  TRecursiveLock lock;
  int inside = 0;
  long long total = 0;
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard outer(lock);
        std::lock_guard nested(lock);
        if (++inside != 1) overlapped = true;
        ++total;
        if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));  // others sleep
        --inside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(total, 80000);

  lock.lock();
  lock.lock();
  auto tryFromAnotherThread = [&] {
    bool taken = false;
    std::thread([&] {
      taken = lock.try_lock();
      if (taken) lock.unlock();
    }).join();
    return taken;
  };
  EXPECT_FALSE(tryFromAnotherThread());
  lock.unlock();
  EXPECT_FALSE(tryFromAnotherThread()) << "still held once";
  lock.unlock();
  EXPECT_TRUE(tryFromAnotherThread());
}

// A listener that records its turn and may fail.
struct TTurn {
  void Take() {
    calls->push_back(index);
    if (fails) throw std::runtime_error("boom");
  }
  int index;
  bool fails;
  std::vector<int>* calls;
};

TEST_F(DataNode, ANestedNotificationOfTheSameNodeSeesItsOwnListeners) {
  auto [node, holder] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("nested"));
  TOwnedLink keep(holder);
  TCounter joinedHits;
  TOwnedLink joined;
  int depth = 0, outerCalls = 0;
  auto callback = TCallback::Function([&] {
    ++outerCalls;
    if (depth++ > 0) return;
    joined.Reset(node->CreateLink(TW_METHOD(&joinedHits, Hit)));  // the table changes...
    joined->SetReceiveInput(true);
    node->NotifyListeners();  // ...and the same node notifies again from inside its own notification
  });
  TOwnedLink listener(node->CreateLink(callback));
  listener->SetReceiveInput(true);
  TOwnedLink others[5];
  TCounter otherHits[5];
  for (int i = 0; i < 5; ++i) {
    others[i].Reset(node->CreateLink(TW_METHOD(&otherHits[i], Hit)));
    others[i]->SetReceiveInput(true);
  }
  RunOnDataNodeThread([&] { node->Change(); });
  EXPECT_EQ(joinedHits.hits, 1);  // in the nested round only
  for (TCounter& c : otherHits) EXPECT_GE(c.hits, 1);
  for (TCounter& c : otherHits) EXPECT_LE(c.hits, 2);
  RunOnDataNodeThread([&] { node->Change(); });  // the callback now only counts
  EXPECT_EQ(joinedHits.hits, 2);                 // the next round's snapshot includes the new link
  RunOnDataNodeThread([&] {
    joined.Reset();
    listener.Reset();
    for (TOwnedLink& l : others) l.Reset();
  });
}

TEST_F(DataNode, CallbackFailureNamesTheCallbackAndStopsTheRound) {
  // A sole listener (its call kept in the node) and nine in arrays, one of which fails: whatever the link
  // order, nobody may follow it.
  for (const int count : {1, 9}) {
    SCOPED_TRACE(count);
    TDebugLog::Instance().TakePending();
    auto [node, holder] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("fail"));
    TOwnedLink keep(holder);
    const int failing = count / 2;
    std::vector<int> calls;
    std::vector<TTurn> turns;
    for (int i = 0; i < count; ++i) turns.push_back(TTurn{i, i == failing, &calls});
    std::vector<TOwnedLink> links;
    for (TTurn& turn : turns) {
      links.emplace_back(node->CreateLink(TW_METHOD(&turn, Take)));
      links.back()->SetReceiveInput(true);
    }
    node->QueueCallback(1, TW_METHOD(node, Change));
    TDataNodeThread::Instance().Flush();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), failing);

    auto lines = TDebugLog::Instance().TakePending();
    ASSERT_EQ(lines.size(), 1u);
    std::string expected = "In DataNode thread:  (std::runtime_error, boom) raised in (TTurn($" +
                           HexAddress(&turns[failing]) + "), Take)";
    EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];

    // The node lock was released on the way out: another thread can still take it.
    std::thread other([&] { std::lock_guard guard(node->NodeLock()); });
    other.join();
  }
}

// A callback that lets go of its own link and then fails: the link is gone before the failure is reported,
// so the report cannot name the callback, but it must not read the freed link either.
TEST_F(DataNode, ACallbackThatReleasedItsOwnLinkBeforeFailingIsReportedWithoutIt) {
  TDebugLog::Instance().TakePending();
  auto [node, holder] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("selfrelease"));
  TOwnedLink keep(holder);
  struct TQuitter {
    void Quit() {
      link.Reset();
      throw std::runtime_error("quit");
    }
    TOwnedLink link;
  } quitter;
  quitter.link.Reset(node->CreateLink(TW_METHOD(&quitter, Quit)));
  quitter.link->SetReceiveInput(true);
  node->QueueCallback(1, TW_METHOD(node, Change));
  TDataNodeThread::Instance().Flush();
  EXPECT_FALSE(quitter.link);
  auto lines = TDebugLog::Instance().TakePending();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("In DataNode thread:  (std::runtime_error, quit) raised in (Nil, Nil)"),
            std::string::npos)
      << lines[0];
}

TEST_F(DataNode, CallbackDescriptionsCoverUnnamedAndMissingParts) {
  TProbe probe;
  EXPECT_EQ(TW_METHOD(&probe, Hit).Describe(), "TProbe($" + HexAddress(&probe) + "), Hit");
  std::string anonymous = TCallback::Function([] {}).Describe();
  EXPECT_EQ(anonymous.rfind("Nil, Unknown($", 0), 0u) << anonymous;
  EXPECT_EQ(TCallback().Describe(), "Nil, Nil");
}

TEST_F(DataNode, ProgrammingErrorsCarryTheirTexts) {
  struct Case {
    std::function<void()> op;
    std::string text;
  } cases[] = {
      {[] {
         auto* node = TDataNode::Create<TDataNode>();
         TOwnedLink hold(node->CreateLink());
         node->AddAutoLink(nullptr);
       },
       "AddAutoLink(Nil)"},
      {[] { TDataNodeLink::SetReceiveInput(nullptr, true); }, "Calling SetReceiveInput(True) on Nil"},
      {[] { TDataNodeLink::SetReceiveInput(nullptr, false); }, "Calling SetReceiveInput(False) on Nil"},
      {[] { TDataNodeLink::Release(nullptr); }, "Assertion failure"},
  };
  for (const Case& c : cases) {
    try {
      c.op();
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

TEST_F(DataNode, StoppingInputWaitsOutARunningCallback) {
  auto [node, holder] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("wait"));
  TOwnedLink keep(holder);
  TEvent entered(true), release(true);
  std::atomic<bool> inside{false};
  std::atomic<int> calls{0};
  auto slow = TCallback::Function([&] {
    inside = true;
    if (calls++ == 0) {
      entered.Set();
      release.Wait();
    }
    inside = false;
  });
  TOwnedLink link(node->CreateLink(slow));
  link->SetReceiveInput(true);
  node->QueueCallback(1, TW_METHOD(node, Change));
  entered.Wait();

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    link->SetReceiveInput(false);
    EXPECT_FALSE(inside.load());  // when it returns, the callback has left
    stopped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped.load());  // still waiting for the callback
  release.Set();
  stopper.join();
  RunOnDataNodeThread([&] { node->Change(); });
  EXPECT_EQ(calls, 1);  // never started again
}

TEST_F(DataNode, FindingANodeNeverWaitsForItsNotification) {
  // A callback that releases a link (registry lock) while its source notifies (NodeLock), and another thread
  // that finds the same source meanwhile (registry lock, then linking): the second must not wait for the
  // notification, or the two would wait for each other forever.
  std::string name = FreshKey("crossing");
  auto [node, holder] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(name);
  TOwnedLink keep(holder);
  auto [other, otherLink] = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(FreshKey("other"));
  TDataNodeLink* toRelease = otherLink;
  TEvent found(true);
  bool foundInTime = false;
  TDataNodeLink* foundLink = nullptr;
  std::thread finder;
  auto callback = TCallback::Function([&] {
    finder = std::thread([&] {
      foundLink = TDataNodeWithStringKey::FindOrCreate<TSourceNode>(name).second;
      found.Set();
    });
    foundInTime = found.WaitFor(std::chrono::seconds(5));
    if (foundInTime) TDataNodeLink::Release(toRelease);  // would deadlock if the finder were still stuck
  });
  TOwnedLink listener(node->CreateLink(callback));
  listener->SetReceiveInput(true);
  RunOnDataNodeThread([&] { node->Change(); });
  finder.join();  // a stuck finder gets through once the notification is over
  EXPECT_TRUE(foundInTime);
  ASSERT_NE(foundLink, nullptr);
  EXPECT_EQ(foundLink->Source(), node);
  TDataNodeLink::Release(foundLink);
  if (!foundInTime) TDataNodeLink::Release(toRelease);
}

// A base class that asks for work on the data node thread from its constructor; the work reaches a virtual
// that the derived class answers. It must never run on a half-built node.
class TEagerBase : public TDataNode {
 public:
  TEagerBase() { RunOnDataNodeThread(1, TW_METHOD(this, Work)); }
  virtual std::string Kind() = 0;
  void Work() { seen = Kind(); }
  std::string seen;
};

class TEagerDerived : public TEagerBase {
 public:
  TEagerDerived() : name_("derived") {}
  std::string Kind() override { return name_; }

 private:
  std::string name_;
};

TEST_F(DataNode, WorkAskedForDuringConstructionWaitsForTheWholeNode) {
  auto* onThread = RunOnDataNodeThread([] { return TDataNode::Create<TEagerDerived>(); });
  EXPECT_EQ(onThread->seen, "derived");  // at once, but only after construction
  TOwnedLink holdA(onThread->CreateLink());
  auto* elsewhere = TDataNode::Create<TEagerDerived>();
  TOwnedLink holdB(elsewhere->CreateLink());
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(elsewhere->seen, "derived");
}

// Broadcasts -----------------------------------------------------------------------------------------------

struct TTextMessage : TBroadcastMessage {
  explicit TTextMessage(std::string t, std::atomic<int>* finished = nullptr)
      : text(std::move(t)), finished(finished) {}
  void Finished() override {
    if (finished) ++*finished;
    TBroadcastMessage::Finished();
  }
  std::string text;
  std::atomic<int>* finished;
};

class TListenerNode : public TDataNode {
 public:
  void First(TBroadcastMessage& m, TDataNode& self) {
    EXPECT_EQ(&self, this);
    received.push_back("first:" + static_cast<TTextMessage&>(m).text);
  }
  void Second(TBroadcastMessage& m, TDataNode&) {
    received.push_back("second:" + static_cast<TTextMessage&>(m).text);
  }
  void Fail(TBroadcastMessage&, TDataNode&) { throw std::runtime_error("handler failed"); }
  std::vector<std::string> received;
};

TEST_F(Broadcast, FirstHandlerStaysAndImmediateOnlyOnTheDataNodeThread) {
  std::string channel = FreshKey("channel");
  auto* node = TDataNode::Create<TListenerNode>();
  TOwnedLink keep(node->CreateLink());
  node->ListenForBroadcast(channel, TW_HANDLER(node, First));
  node->ListenForBroadcast(channel, TW_HANDLER(node, Second));
  EXPECT_EQ(TBroadcastMessage::ListenerCount(channel), 1);

  {
    TGate gate;
    TBroadcastMessage::Send(std::make_unique<TTextMessage>("queued"), channel, true, 1);
    EXPECT_TRUE(node->received.empty());  // immediate from another thread still waits its turn
  }
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(node->received, (std::vector<std::string>{"first:queued"}));

  RunOnDataNodeThread([&] {
    TBroadcastMessage::Send(std::make_unique<TTextMessage>("now"), channel, true, 1);
    EXPECT_EQ(node->received.size(), 2u);  // delivered inside Send
  });
  node->StopListening(channel);
  EXPECT_EQ(TBroadcastMessage::ListenerCount(channel), 0);
  RunOnDataNodeThread(
      [&] { TBroadcastMessage::Send(std::make_unique<TTextMessage>("late"), channel, true, 1); });
  EXPECT_EQ(node->received.size(), 2u);

  // Listening again after stopping takes the new handler, and the node's going stops it.
  node->ListenForBroadcast(channel, TW_HANDLER(node, Second));
  EXPECT_EQ(TBroadcastMessage::ListenerCount(channel), 1);
  RunOnDataNodeThread(
      [&] { TBroadcastMessage::Send(std::make_unique<TTextMessage>("again"), channel, true, 1); });
  EXPECT_EQ(node->received.back(), "second:again");
  keep.Reset();
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(TBroadcastMessage::ListenerCount(channel), 0);
}

// A handle reaches whoever listens by the channel's name, also listeners that come after every earlier one
// has gone; a message the caller keeps is delivered now and not finished.
TEST_F(Broadcast, AChannelHandleReachesTheListenersOfItsNameWhenever) {
  const std::string name = FreshKey("handle");
  TBroadcastChannel handle(name);
  EXPECT_EQ(handle.Name(), name);
  EXPECT_EQ(TBroadcastChannel(name), handle);
  EXPECT_EQ(TBroadcastMessage::ListenerCount(name), 0);
  auto listen = [&](TListenerNode*& node, TOwnedLink& keep) {
    node = TDataNode::Create<TListenerNode>();
    keep.Reset(node->CreateLink());
    node->ListenForBroadcast(name, TW_HANDLER(node, First));
  };
  TListenerNode* early;
  TOwnedLink keepEarly;
  listen(early, keepEarly);
  std::atomic<int> finished{0};
  TBroadcastMessage::Send(std::make_unique<TTextMessage>("queued", &finished), handle, false, 1);
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(early->received, (std::vector<std::string>{"first:queued"}));
  EXPECT_EQ(finished, 1);

  RunOnDataNodeThread([&] { keepEarly.Reset(); });  // the only listener goes; the handle keeps the channel
  TListenerNode* late;
  TOwnedLink keepLate;
  listen(late, keepLate);
  RunOnDataNodeThread([&] {
    TTextMessage kept("kept", &finished);
    TBroadcastMessage::DeliverNow(kept, handle);
    EXPECT_EQ(late->received, (std::vector<std::string>{"first:kept"}));
    EXPECT_EQ(kept.Channel(), name);
    keepLate.Reset();
  });
  EXPECT_EQ(finished, 1);  // the kept message is the caller's
  EXPECT_EQ(TBroadcastMessage::ListenerCount(name), 0);
  EXPECT_FALSE(TBroadcastChannel());
  EXPECT_EQ(TBroadcastChannel().Name(), "");
}

// The channel keeps one listener's entry in itself: when that listener goes while others stay, the others
// still hear every message, and a newcomer may take the entry it freed.
TEST_F(Broadcast, ListenersComeAndGoAroundTheFirst) {
  const std::string name = FreshKey("comeandgo");
  std::vector<TListenerNode*> nodes;
  std::vector<TOwnedLink> keep;
  auto listen = [&] {
    nodes.push_back(TDataNode::Create<TListenerNode>());
    keep.emplace_back(nodes.back()->CreateLink());
    nodes.back()->ListenForBroadcast(name, TW_HANDLER(nodes.back(), First));
  };
  auto send = [&](const char* text) {
    RunOnDataNodeThread(
        [&] { TBroadcastMessage::Send(std::make_unique<TTextMessage>(text), name, true, 1); });
  };
  for (int i = 0; i < 3; ++i) listen();
  send("one");
  RunOnDataNodeThread([&] { nodes[0]->StopListening(name); });  // the first to listen goes
  listen();
  send("two");
  RunOnDataNodeThread([&] { nodes[1]->StopListening(name); });
  send("three");
  const std::vector<std::vector<std::string>> heard = {{"first:one"},
                                                       {"first:one", "first:two"},
                                                       {"first:one", "first:two", "first:three"},
                                                       {"first:two", "first:three"}};
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->received, heard[i]) << i;
  EXPECT_EQ(TBroadcastMessage::ListenerCount(name), 2);
  RunOnDataNodeThread([&] { keep.clear(); });
  EXPECT_EQ(TBroadcastMessage::ListenerCount(name), 0);
}

TEST_F(Broadcast, FailingHandlerEndsDeliveryButTheMessageIsStillFinished) {
  TDebugLog::Instance().TakePending();
  std::string channel = FreshKey("failing");
  std::vector<TListenerNode*> nodes;
  std::vector<TOwnedLink> keep;
  for (int i = 0; i < 6; ++i) {
    nodes.push_back(TDataNode::Create<TListenerNode>());
    keep.emplace_back(nodes.back()->CreateLink());
    if (i == 2) {
      nodes.back()->ListenForBroadcast(channel, TW_HANDLER(nodes.back(), Fail));
    } else {
      nodes.back()->ListenForBroadcast(channel, TW_HANDLER(nodes.back(), First));
    }
  }
  std::atomic<int> finished{0};
  TBroadcastMessage::Send(std::make_unique<TTextMessage>("x", &finished), channel, false, 1);
  TDataNodeThread::Instance().Flush();
  EXPECT_EQ(finished, 1);
  std::size_t delivered = 0;
  for (auto* n : nodes) delivered += n->received.size();
  EXPECT_LT(delivered, 5u);
  auto lines = TDebugLog::Instance().TakePending();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("In DataNode thread:  handler failed"), std::string::npos);

  // A freed node stops listening.
  RunOnDataNodeThread([&] { keep.clear(); });
  EXPECT_EQ(TBroadcastMessage::ListenerCount(channel), 0);
}

}  // namespace
}  // namespace tarnwell
