#include "marketdata/FeedNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "HandFeed.h"

namespace tarnwell {
namespace {

// Two stand-in implementations of the level-1 node, as the vendor and the fake data window install them.
template <int Which>
class TTestL1 : public TGenericL1DataNode {
 public:
  static constexpr const char* kKeyClass = Which == 0 ? "TTestVendorL1" : "TTestFakeL1";
  static TTestL1* CreateFromKey(const std::string& symbol) { return Create<TTestL1>(symbol); }
  explicit TTestL1(std::string symbol) : symbol(std::move(symbol)) {}
  bool IsValid() override { return valid; }
  const TL1Data* GetData() override { return &data; }
  void Update(double bid) {
    data.BidPrice = bid;
    valid = true;
    NotifyListeners();
  }
  std::string symbol;
  bool valid = false;
  TL1Data data;
};
using TTestVendorL1 = TTestL1<0>;
using TTestFakeL1 = TTestL1<1>;

using testing::TCounter;

TEST(FeedNodes, WithoutAnImplementationEverySymbolGetsTheEmptyDefault) {
  TGenericL1DataNode::ClearImplementation();
  TCounter counter;
  auto [a, linkA] = TGenericL1DataNode::Find("AAPL", TW_METHOD(&counter, Hit));
  auto [b, linkB] = TGenericL1DataNode::Find("MSFT");
  TOwnedLink holdA(linkA), holdB(linkB);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a->IsValid());
  EXPECT_EQ(a->GetData(), nullptr);
  EXPECT_FALSE(linkA->Callback().IsAssigned());  // the default never notifies
  EXPECT_EQ(a->Key(), "TGenericL1DataNode;");

  auto [book, bookLink] = TGenericLevel2DataNode::Find("AAPL");
  TOwnedLink holdBook(bookLink);
  EXPECT_TRUE(book->GetBids(true).empty());
  EXPECT_FALSE(book->HasRefreshCounts());
  auto [ticks, ticksLink] = TGenericTickDataNode::Find("AAPL");
  TOwnedLink holdTicks(ticksLink);
  EXPECT_TRUE(ticks->GetTicks().empty());
  auto [top1, topLink1] = TGenericAllGainersDataNode::Find();
  auto [top2, topLink2] = TGenericAllGainersDataNode::Find();
  TOwnedLink holdTop1(topLink1), holdTop2(topLink2);
  EXPECT_NE(top1, top2);  // a new empty node every time
  EXPECT_TRUE(top1->GetList(ttGainers, teNyse).empty());
  EXPECT_STREQ(TopTenListTypeName(ttVolume), "Volume");
  EXPECT_STREQ(TopTenExchangeName(teNasdaq), "NASDAQ");
}

TEST(FeedNodes, SwitchingImplementationsKeepsExistingNodesServing) {
  TGenericL1DataNode::SetImplementation<TTestVendorL1>();
  TCounter oldListener, newListener;
  auto [vendorNode, vendorLink] = TGenericL1DataNode::Find("IBM", TW_METHOD(&oldListener, Hit));
  TOwnedLink holdVendor(vendorLink);
  holdVendor->SetReceiveInput(true);
  EXPECT_EQ(vendorNode->Key(), "TTestVendorL1;IBM");

  TGenericL1DataNode::SetImplementation<TTestFakeL1>();
  auto [fakeNode, fakeLink] = TGenericL1DataNode::Find("IBM", TW_METHOD(&newListener, Hit));
  TOwnedLink holdFake(fakeLink);
  holdFake->SetReceiveInput(true);
  EXPECT_NE(fakeNode, vendorNode);
  EXPECT_EQ(fakeNode->Key(), "TTestFakeL1;IBM");

  testing::RunOnDataNodeThread([v = static_cast<TTestVendorL1*>(vendorNode)] { v->Update(101.5); });
  EXPECT_EQ(oldListener.hits, 1);  // the old link still hears the vendor node
  EXPECT_EQ(newListener.hits, 0);
  EXPECT_TRUE(vendorNode->IsValid());
  EXPECT_DOUBLE_EQ(vendorNode->GetData()->BidPrice, 101.5);
  EXPECT_FALSE(fakeNode->IsValid());
  TGenericL1DataNode::ClearImplementation();
}

// Listeners of one hand-fed node that write down who heard each notification, in the order they heard it.
class FeedNodeSleepers : public ::testing::Test {
 protected:
  struct THearer {
    std::string* heard;
    char name;
    void Hear() { *heard += name; }
  };
  void SetUp() override { testing::InstallHandFeed(); }
  void TearDown() override {
    links_.clear();
    testing::ClearFeedImplementations();
  }
  /// Links every hearer, receiving, to the symbol's node of the generic class; the node.
  template <class Generic>
  Generic* Listen(const std::string& symbol) {
    Generic* found = nullptr;
    for (auto& hearer : hearers_) {
      auto [node, link] = Generic::Find(symbol, TW_METHOD(&hearer, Hear));
      found = node;
      links_.emplace_back(link);
      link->SetReceiveInput(true);
    }
    return found;
  }
  /// Who heard what `publish` tells, run on the data node thread.
  template <class Fn>
  std::string Heard(Fn publish) {
    heard_.clear();
    testing::RunOnDataNodeThread(publish);
    return heard_;
  }
  /// What everyone heard (the first notification, all awake), without the named hearers.
  std::string Without(const std::string& names) const { return Without(everyone_, names); }
  static std::string Without(std::string heard, const std::string& names) {
    for (char name : names) std::erase(heard, name);
    return heard;
  }

  std::string heard_;
  std::string everyone_;
  THearer hearers_[4] = {{&heard_, 'a'}, {&heard_, 'b'}, {&heard_, 'c'}, {&heard_, 'd'}};
  std::vector<TOwnedLink> links_;  // after the hearers: released first
};

TEST_F(FeedNodeSleepers, APrintListenerSleepsUntilAPrintOfALaterDayAndWakesInItsPlace) {
  auto& prints = testing::Hand<testing::THandPrints>("SLP");
  ASSERT_EQ(Listen<TGenericTosDataNode>("SLP"), &prints);
  const TDateTime day0 = 46000, day1 = day0 + 1, day2 = day0 + 2;
  auto print = [&](TDateTime time, bool snapshot = false) {
    return Heard([&] { prints.Print(10, 100, time, snapshot); });
  };
  auto sleep = [&](int which, TDateTime after) {
    testing::RunOnDataNodeThread([&] { prints.SleepUntilDayAfter(*links_[which].Get(), MsOf(after)); });
  };
  everyone_ = print(day0 + 0.4);
  ASSERT_EQ(everyone_.size(), 4u);

  sleep(1, day0 + 0.4);
  sleep(2, day0 + 0.4);
  sleep(2, day1 + 0.5);  // asked again: a later moment
  sleep(3, day0 + 0.4);
  EXPECT_EQ(print(day0 + 0.6), Without("bcd"));
  EXPECT_EQ(print(day0 + 0.999), Without("bcd"));
  links_[3].Reset();  // released while asleep: forgotten
  // The next day's first print, a snapshot or not, wakes those whose moment lies on an earlier day; each
  // hears it in the place it had.
  EXPECT_EQ(print(day1 + 0.1, true), Without("cd"));
  EXPECT_EQ(print(day1 + 0.9), Without("cd"));
  EXPECT_EQ(print(day2), Without("d"));
  // An invalid node wakes nobody.
  sleep(0, day2);
  testing::RunOnDataNodeThread([&] {
    prints.data.Time = day2 + 2;
    prints.Publish(false);
  });
  EXPECT_EQ(print(day2 + 0.5), Without("ad"));
}

TEST_F(FeedNodeSleepers, AQuoteListenerSleepsUntilTheDaysRangeChangesAndWakesInItsPlace) {
  auto& quotes = testing::Hand<testing::THandQuotes>("RNG");
  ASSERT_EQ(Listen<TGenericL1DataNode>("RNG"), &quotes);
  auto quote = [&](auto change, bool valid = true) {
    return Heard([&] {
      change(quotes.data);
      quotes.Publish(valid);
    });
  };
  auto sleep = [&](int which) {
    testing::RunOnDataNodeThread([&] { quotes.SleepUntilRangeChanges(*links_[which].Get()); });
  };
  everyone_ = quote([](TL1Data& q) {
    q = {.BidPrice = 10, .AskPrice = 10.1, .Open = 10, .High = 10.5, .Low = 9.5, .PrevClose = 9.8};
  });
  ASSERT_EQ(everyone_.size(), 4u);
  sleep(1);
  sleep(3);
  EXPECT_EQ(quote([](TL1Data& q) { q.BidPrice = 10.05; }), Without("bd"));
  EXPECT_EQ(quote([](TL1Data& q) { q.BidSize = 300; }), Without("bd"));
  links_[3].Reset();  // released while asleep: forgotten
  // Each part of the range wakes the sleepers; woken, each hears in the place it had and stays awake.
  const struct {
    const char* what;
    void (*change)(TL1Data&);
  } parts[] = {
      {"high", [](TL1Data& q) { q.High = 10.6; }},
      {"low", [](TL1Data& q) { q.Low = 9.4; }},
      {"open", [](TL1Data& q) { q.Open = 10.01; }},
      {"previous close", [](TL1Data& q) { q.PrevClose = 9.7; }},
  };
  for (const auto& part : parts) {
    SCOPED_TRACE(part.what);
    sleep(0);
    sleep(1);
    EXPECT_EQ(quote([](TL1Data& q) { q.AskPrice += 0.01; }), Without("abd"));
    EXPECT_EQ(quote(part.change), Without("d"));
    EXPECT_EQ(quote([](TL1Data& q) { q.AskPrice += 0.01; }), Without("d"));
  }
  // So does the quote going invalid, and valid again.
  sleep(2);
  EXPECT_EQ(quote([](TL1Data&) {}, false), Without("d"));
  sleep(2);
  EXPECT_EQ(quote([](TL1Data&) {}), Without("d"));

  // A listener that goes to sleep as it hears a quote: everyone after it still hears that quote.
  struct TSelfSleeper {
    TGenericL1DataNode* node;
    TDataNodeLink* link = nullptr;
    std::string* heard;
    void Hear() {
      *heard += 's';
      node->SleepUntilRangeChanges(*link);
    }
  } self{&quotes, nullptr, &heard_};
  auto [node, selfLink] = TGenericL1DataNode::Find("RNG", TW_METHOD(&self, Hear));
  TOwnedLink holdSelf(selfLink);
  self.link = selfLink;
  selfLink->SetReceiveInput(true);
  const std::string withSelf = quote([](TL1Data& q) { q.BidPrice += 0.01; });
  ASSERT_EQ(withSelf.size(), 4u);  // the three awake and the newcomer
  EXPECT_EQ(Without(withSelf, "s"), Without("d"));
  EXPECT_EQ(quote([](TL1Data& q) { q.BidPrice += 0.01; }), Without("d"));
  EXPECT_EQ(quote([](TL1Data& q) { q.High += 0.01; }), withSelf);
}

}  // namespace
}  // namespace tarnwell
