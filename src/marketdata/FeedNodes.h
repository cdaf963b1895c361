#pragma once
// The six abstract per-symbol feed nodes. Consumers find nodes only through the generic classes; which
// concrete class serves them is chosen at run time (SetImplementation): the vendor's at start-up, the fake
// data window's later. Nodes already made keep their class, since keys carry the concrete class name.

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/DataNode.h"
#include "framework/Errors.h"
#include "marketdata/Records.h"

namespace tarnwell {

/// Which concrete class serves Find for a generic feed class: the one installed (the vendor's at start-up,
/// the fake data window's later, a test's), or else the one default node of the generic class.
template <class Generic>
class TFeedImplementation {
 public:
  using TFound = std::pair<Generic*, TDataNodeLink*>;
  static TFound Find(const std::string& symbol, TCallback callback) {
    if (auto find = find_.load(std::memory_order_acquire)) return find(symbol, std::move(callback));
    auto [node, link] = TDataNodeWithStringKey::FindOrCreate<Generic>("", {});
    return {node, link};
  }
  /// Any thread.
  template <class T>
  static void Set() {
    static_assert(std::is_base_of_v<Generic, T>, "an implementation descends from its generic class");
    find_.store(
        [](const std::string& symbol, TCallback callback) -> TFound {
          auto [node, link] = TDataNodeWithStringKey::FindOrCreate<T>(symbol, std::move(callback));
          return {node, link};
        },
        std::memory_order_release);
  }
  static void Clear() { find_.store(nullptr, std::memory_order_release); }

 private:
  using TFind = TFound (*)(const std::string&, TCallback);
  static inline std::atomic<TFind> find_{nullptr};
};

/// What the first three generic classes share: a record, validity and an exchangeable implementation.
/// Self is the generic class; an implementation T derives from it, has kKeyClass and CreateFromKey.
template <class Self, class Record>
class TGenericFeedNode : public TDataNodeWithStringKey {
 public:
  using TRecord = Record;
  using TFound = std::pair<Self*, TDataNodeLink*>;

  /// The record holds data for the symbol; while false its contents mean nothing.
  virtual bool IsValid() { return false; }
  /// The record inside the node, changed in place on every update; null for the default node.
  virtual const Record* GetData() { return nullptr; }
  /// The record while the node holds data, else null.
  const Record* Current() { return IsValid() ? GetData() : nullptr; }

  /// The shared node of the installed implementation for the symbol, with a new inactive link to
  /// `callback`; without an implementation, the one default node (invalid, no data) with a holder link.
  static TFound Find(const std::string& symbol, TCallback callback = {}) {
    return TFeedImplementation<Self>::Find(symbol, std::move(callback));
  }
  /// Serves every later Find with class T. Any thread; nodes made before keep their class.
  template <class T>
  static void SetImplementation() {
    TFeedImplementation<Self>::template Set<T>();
  }
  /// Back to the default node (tests).
  static void ClearImplementation() { TFeedImplementation<Self>::Clear(); }

 protected:
  /// Puts a listener link of this node to sleep, and gives the number to wake it by (a number outlives its
  /// link, which may be released while asleep). The link stops at once or, when asked during a notification
  /// of this node, as soon as that is over: the link has heard it by then, and stopped in the middle the rest
  /// of the walk would look up every later listener's link again. Data node thread.
  std::intptr_t PutToSleep(TDataNodeLink& link) {
    Assert(link.Source() == this, "A sleeping link listens to the node it sleeps on");
    const std::intptr_t number = ListenerNumber(link);
    if (telling_ == 0) {
      link.SetReceiveInput(false);
    } else {
      stopping_.push_back(number);
    }
    return number;
  }
  /// Wakes the link of that number, unless it is gone.
  void Wake(std::intptr_t number) { SetReceiving(number, true); }
  /// The base's notification, with the stops asked for during it made afterwards.
  void TellListeners() {
    struct TTelling {
      TGenericFeedNode& node;
      explicit TTelling(TGenericFeedNode& n) : node(n) { ++node.telling_; }
      ~TTelling() {
        if (--node.telling_ != 0 || node.stopping_.empty()) return;
        for (std::intptr_t number : std::exchange(node.stopping_, {})) node.SetReceiving(number, false);
      }
    } telling(*this);
    TDataNode::NotifyListeners();
  }

 private:
  void SetReceiving(std::intptr_t number, bool value) {
    if (TDataNodeLink* link = ListenerLink(number)) link->SetReceiveInput(value);
  }

  std::vector<std::intptr_t> stopping_;  // link numbers; data node thread
  std::int32_t telling_ = 0;             // notifications of this node under way
};

class TGenericL1DataNode : public TGenericFeedNode<TGenericL1DataNode, TL1Data> {
 public:
  static constexpr const char* kKeyClass = "TGenericL1DataNode";
  static TGenericL1DataNode* CreateFromKey(const std::string&) { return Create<TGenericL1DataNode>(); }

  /// Stops `link`, one of this node's listener links, until the node tells a quote whose day's range (high,
  /// low, open and previous close) or validity differs from the quote held now: a listener that reads
  /// nothing else of the quote (the new-high and gap alerts) hears none of the quotes in between, most of
  /// them. Woken, it hears that quote in its old place among the listeners and every later one until it
  /// sleeps again; a link released while asleep is forgotten. Data node thread.
  void SleepUntilRangeChanges(TDataNodeLink& link);

  /// Wakes the sleepers when the quote's range has changed, then tells every receiving listener. It stands
  /// in for the base's notification, so that whatever class serves the symbol, its quotes wake them.
  void NotifyListeners();

 private:
  struct TRange {
    bool valid = false;
    double high = 0, low = 0, open = 0, prevClose = 0;
    bool operator==(const TRange&) const = default;
  };
  TRange CurrentRange();

  std::vector<std::intptr_t> sleepers_;  // link numbers; data node thread
  TRange asleepAt_;                      // the range the sleepers last heard
};

class TGenericTosDataNode : public TGenericFeedNode<TGenericTosDataNode, TTosData> {
 public:
  static constexpr const char* kKeyClass = "TGenericTosDataNode";
  static TGenericTosDataNode* CreateFromKey(const std::string&) { return Create<TGenericTosDataNode>(); }

  /// Stops `link`, one of this node's listener links, until the node tells a print dated on a later day
  /// than the moment `afterMs` (milliseconds, as MsOf gives): a listener done with its day (an opening range
  /// that has broken) hears none of the day's remaining prints. Woken, it hears that print and every later
  /// one in its old place among the listeners. Asking again for a sleeping link moves its moment; a link
  /// released while asleep is forgotten. Data node thread.
  void SleepUntilDayAfter(TDataNodeLink& link, std::int64_t afterMs);

  /// Wakes the sleepers the print now held concerns, then tells every receiving listener. It stands in
  /// for the base's notification, so that whatever class serves the symbol, its prints wake them.
  void NotifyListeners();

 private:
  struct TSleeper {
    std::intptr_t link;  // its number: the link may be released while asleep
    std::int64_t afterMs;
  };
  void WakeSleepers(std::int64_t dayStartMs);

  std::vector<TSleeper> sleepers_;  // data node thread
  // At most the earliest sleeper's moment: a print of a later day than this makes the node look.
  std::int64_t wakeAfterMs_ = std::numeric_limits<std::int64_t>::max();
};

class TGenericFundamentalDataNode : public TGenericFeedNode<TGenericFundamentalDataNode, TFundamentalData> {
 public:
  static constexpr const char* kKeyClass = "TGenericFundamentalDataNode";
  static TGenericFundamentalDataNode* CreateFromKey(const std::string&) {
    return Create<TGenericFundamentalDataNode>();
  }
};

/// Level-2 books. The vendor has no producer for them: without an installed implementation (tests install
/// one) consumers see the empty default node.
class TGenericLevel2DataNode : public TDataNodeWithStringKey {
 public:
  using TFound = std::pair<TGenericLevel2DataNode*, TDataNodeLink*>;
  static constexpr const char* kKeyClass = "TGenericLevel2DataNode";
  static TGenericLevel2DataNode* CreateFromKey(const std::string&) {
    return Create<TGenericLevel2DataNode>();
  }
  /// False: the viewer shows no refresh counts.
  virtual bool HasRefreshCounts() { return false; }
  /// The installed implementation's book of the symbol, or the one empty default node (whose link only
  /// holds it).
  static TFound Find(const std::string& symbol, TCallback callback = {}) {
    return TFeedImplementation<TGenericLevel2DataNode>::Find(symbol, std::move(callback));
  }
  /// The `first` group of a side (the viewer shows the first group, a blank row, then the other).
  virtual TL2EntryArray GetBids(bool /*first*/) { return {}; }
  virtual TL2EntryArray GetAsks(bool /*first*/) { return {}; }

  /// Serves every later Find with class T. Any thread.
  template <class T>
  static void SetImplementation() {
    TFeedImplementation<TGenericLevel2DataNode>::Set<T>();
  }
  static void ClearImplementation() { TFeedImplementation<TGenericLevel2DataNode>::Clear(); }
};

/// Trade and quote events, newest first. No producer is installed.
class TGenericTickDataNode : public TDataNodeWithStringKey {
 public:
  static constexpr const char* kKeyClass = "TGenericTickDataNode";
  static TGenericTickDataNode* CreateFromKey(const std::string&) { return Create<TGenericTickDataNode>(); }
  static std::pair<TGenericTickDataNode*, TDataNodeLink*> Find(const std::string& symbol,
                                                               TCallback callback = {});
  virtual TTickRecordArray GetTicks() { return {}; }
};

/// Top-ten lists. No producer is installed: every Find makes a new empty node.
class TGenericAllGainersDataNode : public TDataNode {
 public:
  virtual TTopTenList GetList(std::uint8_t /*listType*/, std::uint8_t /*exchange*/) { return {}; }
  static std::pair<TGenericAllGainersDataNode*, TDataNodeLink*> Find(TCallback callback = {});
};

}  // namespace tarnwell
