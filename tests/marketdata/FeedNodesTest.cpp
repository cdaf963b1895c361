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

// Listeners of one feed node that write down who heard each notification, in the order they heard it.
struct THearers {
  struct THearer {
    THearers* all;
    char name;
    void Hear() { all->heard += name; }
  };
  /// Links every hearer, receiving, to the symbol's node of the generic class; the node.
  template <class Generic>
  Generic* Listen(const std::string& symbol) {
    Generic* found = nullptr;
    for (auto& hearer : hearers) {
      auto [node, link] = Generic::Find(symbol, TW_METHOD(&hearer, Hear));
      found = node;
      links.emplace_back(link);
      link->SetReceiveInput(true);
    }
    return found;
  }
  /// What `everyone` heard, without the named hearers.
  static std::string Without(std::string everyone, const std::string& names) {
    for (char name : names) std::erase(everyone, name);
    return everyone;
  }
  std::string heard;
  THearer hearers[4] = {{this, 'a'}, {this, 'b'}, {this, 'c'}, {this, 'd'}};
  std::vector<TOwnedLink> links;  // after the hearers: released first
};

TEST(FeedNodes, APrintListenerSleepsUntilAPrintOfALaterDayAndWakesInItsPlace) {
  testing::InstallHandFeed();
  auto& prints = testing::Hand<testing::THandPrints>("SLP");
  THearers log;
  ASSERT_EQ(log.Listen<TGenericTosDataNode>("SLP"), &prints);
  auto& links = log.links;
  const TDateTime day0 = 46000, day1 = day0 + 1, day2 = day0 + 2;
  auto print = [&](TDateTime time, bool snapshot = false) {
    log.heard.clear();
    testing::RunOnDataNodeThread([&] { prints.Print(10, 100, time, snapshot); });
    return log.heard;
  };
  auto sleep = [&](int which, TDateTime after) {
    testing::RunOnDataNodeThread([&] { prints.SleepUntilDayAfter(*links[which].Get(), MsOf(after)); });
  };
  const std::string everyone = print(day0 + 0.4);
  ASSERT_EQ(everyone.size(), 4u);
  auto without = [&everyone](const std::string& names) { return THearers::Without(everyone, names); };

  sleep(1, day0 + 0.4);
  sleep(2, day0 + 0.4);
  sleep(2, day1 + 0.5);  // asked again: a later moment
  sleep(3, day0 + 0.4);
  EXPECT_EQ(print(day0 + 0.6), without("bcd"));
  EXPECT_EQ(print(day0 + 0.999), without("bcd"));
  links[3].Reset();  // released while asleep: forgotten
  // The next day's first print, a snapshot or not, wakes those whose moment lies on an earlier day; each
  // hears it in the place it had.
  EXPECT_EQ(print(day1 + 0.1, true), without("cd"));
  EXPECT_EQ(print(day1 + 0.9), without("cd"));
  EXPECT_EQ(print(day2), without("d"));
  // An invalid node wakes nobody.
  sleep(0, day2);
  testing::RunOnDataNodeThread([&] {
    prints.data.Time = day2 + 2;
    prints.Publish(false);
  });
  EXPECT_EQ(print(day2 + 0.5), without("ad"));
  testing::ClearFeedImplementations();
}

TEST(FeedNodes, AQuoteListenerSleepsUntilTheDaysRangeChangesAndWakesInItsPlace) {
  testing::InstallHandFeed();
  auto& quotes = testing::Hand<testing::THandQuotes>("RNG");
  THearers log;
  ASSERT_EQ(log.Listen<TGenericL1DataNode>("RNG"), &quotes);
  auto& links = log.links;
  auto quote = [&](auto change, bool valid = true) {
    log.heard.clear();
    testing::RunOnDataNodeThread([&] {
      change(quotes.data);
      quotes.Publish(valid);
    });
    return log.heard;
  };
  auto sleep = [&](int which) {
    testing::RunOnDataNodeThread([&] { quotes.SleepUntilRangeChanges(*links[which].Get()); });
  };
  const std::string everyone = quote([](TL1Data& q) {
    q = {.BidPrice = 10, .AskPrice = 10.1, .Open = 10, .High = 10.5, .Low = 9.5, .PrevClose = 9.8};
  });
  ASSERT_EQ(everyone.size(), 4u);
  auto without = [&everyone](const std::string& names) { return THearers::Without(everyone, names); };
  sleep(1);
  sleep(3);
  EXPECT_EQ(quote([](TL1Data& q) { q.BidPrice = 10.05; }), without("bd"));
  EXPECT_EQ(quote([](TL1Data& q) { q.BidSize = 300; }), without("bd"));
  links[3].Reset();  // released while asleep: forgotten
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
    EXPECT_EQ(quote([](TL1Data& q) { q.AskPrice += 0.01; }), without("abd"));
    EXPECT_EQ(quote(part.change), without("d"));
    EXPECT_EQ(quote([](TL1Data& q) { q.AskPrice += 0.01; }), without("d"));
  }
  // So does the quote going invalid, and valid again.
  sleep(2);
  EXPECT_EQ(quote([](TL1Data&) {}, false), without("d"));
  sleep(2);
  EXPECT_EQ(quote([](TL1Data&) {}), without("d"));

  // A listener that goes to sleep as it hears a quote: everyone after it still hears that quote.
  struct TSelfSleeper {
    TGenericL1DataNode* node;
    TDataNodeLink* link = nullptr;
    std::string* heard;
    void Hear() {
      *heard += 's';
      node->SleepUntilRangeChanges(*link);
    }
  } self{&quotes, nullptr, &log.heard};
  auto [node, selfLink] = TGenericL1DataNode::Find("RNG", TW_METHOD(&self, Hear));
  TOwnedLink holdSelf(selfLink);
  self.link = selfLink;
  selfLink->SetReceiveInput(true);
  const std::string withSelf = quote([](TL1Data& q) { q.BidPrice += 0.01; });
  ASSERT_EQ(withSelf.size(), 4u);  // the three awake and the newcomer
  EXPECT_EQ(THearers::Without(withSelf, "s"), without("d"));
  EXPECT_EQ(quote([](TL1Data& q) { q.BidPrice += 0.01; }), without("d"));
  EXPECT_EQ(quote([](TL1Data& q) { q.High += 0.01; }), withSelf);
  testing::ClearFeedImplementations();
}

}  // namespace
}  // namespace tarnwell
