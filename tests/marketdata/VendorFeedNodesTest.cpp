// The vendor's print, quote, fundamental and regional nodes, fed records built with the market-data
// server's own block encoding and delivered through the same listener channel the conversation uses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FrameworkTestSupport.h"
#include "HandFeed.h"
#include "common/Block.h"
#include "framework/BarCounter.h"
#include "framework/DebugLog.h"
#include "marketdata/vendor/RegionalQuotes.h"
#include "marketdata/vendor/VendorFeedNodes.h"
#include "marketdata/vendor/VendorField.h"

namespace tarnwell {
namespace {

using vendor::FieldValue;
using testing::RunOnDataNodeThread;

// Vendor times are three hours ahead of ours.
int VendorSeconds(int hour, int minute, int second = 0) { return ((hour + 3) * 60 + minute) * 60 + second; }

using testing::TCounter;

// Feeds hand-built vendor records to the same listener node the vendor nodes subscribe to, so each
// test sees the nodes react as they would to a live conversation, then reads the debug log for
// what they reported.
class VendorFeedNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VCONV_SERVER", "127.0.0.1:1", 1);  // no server: records come from the test
    // Drains work queued on the data-node thread by earlier tests, so this test starts with no
    // notifications pending.
    TDataNodeThread::Instance().Flush();
    // Throws away log lines from earlier tests, so Log() returns only this test's lines.
    TDebugLog::Instance().TakePending();
  }
  void TearDown() override {
    // Lets queued notifications finish before the clock goes back to the system clock, because
    // some tests set a manual clock.
    TDataNodeThread::Instance().Flush();
    clock::UseSystem();
  }

  /// Delivers one record of `fields` for `symbol` to the fronts of that query, as the listener does.
  static void Deliver(const char* query, TVendorTable table, const std::string& symbol, TRecordKind kind,
                      const std::vector<FieldValue>& fields) {
    vendor::BlockBuilder builder;
    // The record starts with DISP_NAME holding the symbol, then the given fields in order.
    builder.BeginRecord();
    builder.Add(FieldValue::String(vf::DISP_NAME, symbol));
    for (const FieldValue& f : fields) builder.Add(f);
    builder.EndRecord();
    std::string_view bytes = builder.Finish();
    // Copies the bytes into 64-bit words so the block starts on an 8-byte boundary; the size
    // rounds up, e.g. 13 bytes gives 2 words.
    std::vector<std::uint64_t> aligned((bytes.size() + 7) / 8);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    RunOnDataNodeThread([&] {
      // Finds or creates the one listener for this query and table, the same one the nodes under
      // test are attached to.
      auto [node, link] =
          TGenericDataNodeFactory::Make<TVendorConvListenerDataNode>(query, int{table}, VendorConversationFactory())
              ->GetNode();
      // Only the node pointer is used, and only inside this same run on the data-node thread, so
      // the link is given back at once.
      TDataNodeLink::Release(link);
      auto* listener = static_cast<TVendorConvListenerDataNode*>(node);
      VB4Cursor cursor;
      // An ASSERT inside the lambda only leaves the lambda; the failure is still recorded.
      ASSERT_EQ(VB4_Open(aligned.data(), &cursor, 0), 0);
      VB4_GotoField(&cursor, 0);
      // Broadcasts the record and its kind on the symbol's channel; the test expects every
      // listener to have handled it by the time Deliver returns.
      TBroadcastMessage::Send(std::make_unique<TVendorRecordInfo>(&cursor, kind), listener->SymbolChannel(symbol),
                              true, 1);
    });
  }

  /// The fronts say the connection dropped.
  static void Disconnect(const char* query, TVendorTable table) {
    RunOnDataNodeThread([&] {
      auto [node, link] =
          TGenericDataNodeFactory::Make<TVendorConvListenerDataNode>(query, int{table}, VendorConversationFactory())
              ->GetNode();
      TDataNodeLink::Release(link);
      // Notifies with no record on any channel; the tests below show how each node takes that:
      // prints notify, regional quotes go invalid, fundamentals stay valid.
      node->NotifyListeners();
    });
  }

  static std::vector<std::string> Log() { return TDebugLog::Instance().TakePending(); }
};

// --- Prints ----------------------------------------------------------------------------------------------

class TPrintWatch {
 public:
  explicit TPrintWatch(const std::string& symbol) {
    // The print node is keyed by the bare symbol; counter.Hit runs on each notification.
    auto [node, link] = TDataNodeWithStringKey::FindOrCreate<TVendorTosDataNode>(symbol, TW_METHOD(&counter, Hit));
    node_ = node;
    link_.Reset(link);
    // Without receiving input the link would not pass notifications on to the counter.
    link_->SetReceiveInput(true);
    TDataNodeThread::Instance().Flush();  // subscribed
  }
  TVendorTosDataNode& Node() const { return *node_; }
  // Reads through GetData without checking for null, so it is only used after a record has reached
  // the node.
  const TTosData& Data() const { return *node_->GetData(); }
  TCounter counter;

 private:
  TVendorTosDataNode* node_;
  TOwnedLink link_;
};

// Each case has its own symbol, so it gets a fresh node and a counter starting at zero.
TEST_F(VendorFeedNodes, PrintsTakeTheFieldGroupTheMessageDescribes) {
  // 10:00 here is 13:00 at the vendor: (13 * 60 + 0) * 60 = 46800 seconds; 10:05 is 47100.
  const int ten = VendorSeconds(10, 0), tenFive = VendorSeconds(10, 5);
  struct Case {
    const char* name;
    std::string symbol;
    std::vector<FieldValue> fields;
    bool notifies;
    double price;
    int size;
    const char* exchange;
    bool formT;
  } cases[] = {
      {"later sale-condition print wins", "SCL",
       {FieldValue::Price(vf::TRDPRC_1, 1000, 2), FieldValue::Time(vf::TRDTIM_1, ten), FieldValue::Long(vf::TRDVOL_1, 100),
        FieldValue::String(vf::TRDXID_1, "N"), FieldValue::Price(vf::SALE_CONDITION_PRICE, 1010, 2),
        FieldValue::Time(vf::SALE_CONDITION_TIME, tenFive), FieldValue::Long(vf::SALE_CONDITION_VOLUME, 300),
        FieldValue::String(vf::SALE_CONDITION_XID, "Q")},
       true, 10.10, 300, "NASD", false},
      {"equal times with condition 20 give a form T print", "FTE",
       {FieldValue::Price(vf::TRDPRC_1, 1000, 2), FieldValue::Time(vf::TRDTIM_1, ten),
        FieldValue::Price(vf::SALE_CONDITION_PRICE, 1020, 2), FieldValue::Time(vf::SALE_CONDITION_TIME, ten),
        FieldValue::Long(vf::SALE_CONDITION, 20), FieldValue::Long(vf::TRDVOL_1, 50)},
       true, 10.20, 50, "", true},
      {"condition 2 drops a short symbol", "IBM",
       {FieldValue::Price(vf::TRDPRC_1, 1000, 2), FieldValue::Time(vf::TRDTIM_1, ten), FieldValue::Long(vf::IRGCOND, 2)},
       false, 0, 0, "", false},
      {"condition 2 passes a four-letter symbol", "MSFT",
       {FieldValue::Price(vf::TRDPRC_1, 2500, 2), FieldValue::Time(vf::TRDTIM_1, ten), FieldValue::Long(vf::IRGCOND, 2),
        FieldValue::Long(vf::TRDVOL_1, 10)},
       true, 25.00, 10, "", false},
      {"condition 7 never counts", "CSEV",
       {FieldValue::Price(vf::TRDPRC_1, 1000, 2), FieldValue::Long(vf::SALE_CONDITION, 7)}, false, 0, 0, "", false},
  };
  // Cases, in order: a later sale-condition time takes that group (1010 at scale 2 is 10.10, 300
  // shares, Q is NASD); equal times with condition 20 give form T; condition 2 drops IBM but
  // passes MSFT; condition 7 never notifies.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPrintWatch watch(c.symbol);
    Deliver(kVendorTosQuery, vtLiveQuote, c.symbol, rkUpdate, c.fields);
    EXPECT_EQ(watch.counter.hits, c.notifies ? 1 : 0);
    EXPECT_EQ(watch.Node().IsValid(), c.notifies);
    // A dropped print leaves the node invalid, so its data is not read.
    if (!c.notifies) continue;
    EXPECT_DOUBLE_EQ(watch.Data().Price, c.price);
    EXPECT_EQ(watch.Data().Size, c.size);
    EXPECT_EQ(watch.Data().Exchange, c.exchange);
    EXPECT_EQ(watch.Data().FormT, c.formT);
    // An update record never yields a snapshot print.
    EXPECT_FALSE(watch.Data().Snapshot);
  }
}

TEST_F(VendorFeedNodes, ARequestReplyIsASnapshotThatLeavesTheMinuteClockAlone) {
  TPrintWatch watch("SNAP");
  // A day later than any other test's, with the clock past the prints so that none runs ahead of it.
  clock::SetManual(EncodeDateTime(2030, 6, 3, 7, 31));
  // At 07:00 the minute index is 30, so it counts from 06:30.
  RunOnDataNodeThread([] { TSynchronizedTimer::AdvanceTo(EncodeDateTime(2030, 6, 3, 7, 0)); });
  std::int32_t minute = TSynchronizedTimer::Instance().MinuteIndex();
  ASSERT_EQ(minute, 30);
  // A reply record gives a snapshot: 4321 at scale 2 is 43.21, which also becomes today's close.
  Deliver(kVendorTosQuery, vtLiveQuote, "SNAP", rkReply,
          {FieldValue::Price(vf::TRDPRC_1, 4321, 2), FieldValue::Time(vf::TRDTIM_1, VendorSeconds(7, 30)),
           FieldValue::Date(vf::TRD_DATE, 2030, 6, 3), FieldValue::Long(vf::TRDVOL_1, 5)});
  EXPECT_TRUE(watch.Data().Snapshot);
  EXPECT_DOUBLE_EQ(watch.Data().Price, 43.21);
  EXPECT_DOUBLE_EQ(watch.Data().TodaysClose, 43.21);
  // The snapshot's 07:30 time did not move the minute clock.
  EXPECT_EQ(TSynchronizedTimer::Instance().MinuteIndex(), minute);

  // The same print as an update is live, so it moves the minute clock to 07:30.
  Deliver(kVendorTosQuery, vtLiveQuote, "SNAP", rkUpdate,
          {FieldValue::Price(vf::TRDPRC_1, 4322, 2), FieldValue::Time(vf::TRDTIM_1, VendorSeconds(7, 30)),
           FieldValue::Date(vf::TRD_DATE, 2030, 6, 3), FieldValue::Long(vf::TRDVOL_1, 5)});
  EXPECT_FALSE(watch.Data().Snapshot);
  EXPECT_EQ(TSynchronizedTimer::Instance().MinuteIndex(), 60);  // 07:30 is minute 60 of the session
  // Vendor 10:30 on the trade date decodes to 07:30 here.
  EXPECT_DOUBLE_EQ(watch.Data().Time, EncodeDateTime(2030, 6, 3, 7, 30));
}

TEST_F(VendorFeedNodes, EarlyPrintsAreReportedAndUpdateType6InvalidatesKeepingTheRecord) {
  TPrintWatch watch("EARL");
  // 05:45 is before the open and exchange Z is not marked form T, so the print is logged as not
  // fixed; the unknown code Z shows as [Z].
  Deliver(kVendorTosQuery, vtLiveQuote, "EARL", rkUpdate,
          {FieldValue::Price(vf::TRDPRC_1, 1234, 2), FieldValue::Time(vf::TRDTIM_1, VendorSeconds(5, 45)),
           FieldValue::Date(vf::TRD_DATE, 2026, 6, 2), FieldValue::Long(vf::TRDVOL_1, 100),
           FieldValue::String(vf::TRDXID_1, "Z")});
  EXPECT_FALSE(watch.Data().FormT);
  auto log = Log();
  ASSERT_FALSE(log.empty());
  // The log line lists every field of the record after the symbol.
  EXPECT_NE(log.back().find(":  Time before the open but not marked as form T -- Not fixed:  Symbol=\"EARL\", "
                            "Size=100, UseFields=1, TRDPRC_1=12.34, TRDTIM_1=05:45:00, TRD_DATE=06/02/2026, "
                            "TRDVOL_1=100, TRDXID_1=\"[Z]\" (New print.)"),
            std::string::npos)
      << log.back();

  // Condition 2, a short symbol on NASD before the open: a late form T mark, repaired. (A short symbol of
  // letters only would have been dropped for condition 2 before.)
  TPrintWatch fixed("FX1");
  Deliver(kVendorTosQuery, vtLiveQuote, "FX1", rkUpdate,
          {FieldValue::Price(vf::SALE_CONDITION_PRICE, 500, 2), FieldValue::Time(vf::SALE_CONDITION_TIME, VendorSeconds(6, 0)),
           FieldValue::Long(vf::SALE_CONDITION, 2), FieldValue::String(vf::SALE_CONDITION_XID, "Q"),
           FieldValue::Date(vf::TRD_DATE, 2026, 6, 2)});
  // The condition-2 print on Q at 06:00 is turned into form T, and the log says it was fixed.
  EXPECT_TRUE(fixed.Data().FormT);
  log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("Time before the open but not marked as form T -- Fixed"), std::string::npos);

  // Update type 6 makes the node invalid yet keeps the last print's data, and it notifies,
  // bringing the count to 2.
  Deliver(kVendorTosQuery, vtLiveQuote, "EARL", rkUpdate, {FieldValue::Long(vf::QUOTE_UPDATE_TYPE, 6)});
  EXPECT_FALSE(watch.Node().IsValid());
  EXPECT_DOUBLE_EQ(watch.Data().Price, 12.34);
  EXPECT_EQ(watch.counter.hits, 2);

  // Update type 4 is only logged.
  Deliver(kVendorTosQuery, vtLiveQuote, "EARL", rkUpdate, {FieldValue::Long(vf::QUOTE_UPDATE_TYPE, 4)});
  log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("Unknown quote udate type:  Symbol=\"EARL\""), std::string::npos) << log.back();

  // A dropped connection notifies the print listeners once more, bringing the count to 3.
  Disconnect(kVendorTosQuery, vtLiveQuote);
  EXPECT_EQ(watch.counter.hits, 3);
}

// --- Quotes, fundamentals, the close -----------------------------------------------------------------------

TEST_F(VendorFeedNodes, QuotesKeepAbsentFieldsAndAreFlaggedForRefreshWithoutAnOpen) {
  TCounter counter;
  auto [node, link] = TDataNodeWithStringKey::FindOrCreate<TVendorL1DataNode>("QUO", TW_METHOD(&counter, Hit));
  TOwnedLink hold(link);
  hold->SetReceiveInput(true);
  TDataNodeThread::Instance().Flush();
  // A reply with high, low and previous close but no open.
  Deliver(kVendorL1Query, vtLiveQuote, "QUO", rkReply,
          {FieldValue::Price(vf::BID, 995, 2), FieldValue::Price(vf::ASK, 1005, 2), FieldValue::Long(vf::BIDSIZE, 7),
           FieldValue::String(vf::BIDEXID, "N"), FieldValue::Price(vf::HIGH_1, 1000, 2),
           FieldValue::Price(vf::LOW_1, 900, 2), FieldValue::Price(vf::HST_CLOSE, 950, 2)});
  const TL1Data& q = *node->GetData();
  EXPECT_TRUE(node->IsValid());
  EXPECT_DOUBLE_EQ(q.BidPrice, 9.95);
  // The bid exchange code N reads as NYSE.
  EXPECT_EQ(q.BidExchange, "NYSE");
  // With no open price the node is flagged for a later refresh.
  EXPECT_TRUE(TVendorL1Refresh::Instance().IsFlagged(node));

  // An update: ASK changes, BIDSIZE is blank, OPEN_PRC now arrives, and STATUS is a field the L1
  // node does not handle.
  Deliver(kVendorL1Query, vtLiveQuote, "QUO", rkUpdate,
          {FieldValue::Price(vf::ASK, 1006, 2), FieldValue::Blank(vf::BIDSIZE), FieldValue::Price(vf::OPEN_PRC, 960, 2),
           FieldValue::Long(vf::STATUS, 1)});
  EXPECT_DOUBLE_EQ(q.BidPrice, 9.95);  // absent: kept
  EXPECT_DOUBLE_EQ(q.AskPrice, 10.06);
  EXPECT_EQ(q.BidSize, 0);  // blank: cleared
  // One notification per record.
  EXPECT_EQ(counter.hits, 2);
  auto log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("Found unexpected field in L1 data:  STATUS"), std::string::npos);

  // The refresh finds the flagged node now has an open, so it counts it as okay, refreshes none
  // and clears the flag.
  RunOnDataNodeThread([] { TVendorL1Refresh::Instance().TimerEvent(); });
  EXPECT_FALSE(TVendorL1Refresh::Instance().IsFlagged(node));
  log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("In vendor L1, 1 items flaged, 1 found okay, 0 refreshed."), std::string::npos);
}

// The cases fit runs at minutes ending in 5: 10:03 gives 10:05, exactly 10:05:00 keeps 10:05, one
// second later gives 10:15, and 23:58 rolls to 00:05 the next day.
TEST_F(VendorFeedNodes, RefreshRunsAtEveryHourAndMinuteFive) {
  struct Case {
    int h, m, s;
    int expectedDayOffset, eh, em;
  } cases[] = {{10, 3, 0, 0, 10, 5}, {10, 5, 0, 0, 10, 5}, {10, 5, 1, 0, 10, 15},
               {0, 2, 0, 0, 0, 5},  {23, 58, 0, 1, 0, 5}, {0, 0, 0, 0, 0, 5}};
  for (const Case& c : cases) {
    TDateTime now = EncodeDateTime(2026, 6, 3, c.h, c.m, c.s);
    TDateTime expected = EncodeDateTime(2026, 6, 3 + c.expectedDayOffset, c.eh, c.em);
    // TDateTime is a day count with the time as a fraction, so equality is checked within a small
    // tolerance.
    EXPECT_NEAR(TVendorL1Refresh::FirstRun(now), expected, 1e-9) << c.h << ":" << c.m << ":" << c.s;
  }
}

TEST_F(VendorFeedNodes, FundamentalsSurviveADisconnection) {
  auto [node, link] = TDataNodeWithStringKey::FindOrCreate<TVendorFundamentalDataNode>("FUN");
  TOwnedLink hold(link);
  TDataNodeThread::Instance().Flush();
  Deliver(kVendorFundamentalQuery, vtLiveQuote, "FUN", rkReply,
          {FieldValue::String(vf::SYMBOL_DESC, "Fun Corp"), FieldValue::String(vf::EXCH_NAME, "NYS"),
           FieldValue::Price(vf::HIGH_52, 5000, 2), FieldValue::Date(vf::HIGH52_DATE, 2026, 3, 4)});
  EXPECT_TRUE(node->IsValid());
  EXPECT_EQ(node->GetData()->CompanyName, "Fun Corp");
  EXPECT_EQ(node->GetData()->ListedExchange, "NYSE");
  EXPECT_DOUBLE_EQ(node->GetData()->High52Date, EncodeDateTime(2026, 3, 4));
  // Unlike prints and regional quotes, the fundamental node stays valid after a dropped
  // connection.
  Disconnect(kVendorFundamentalQuery, vtLiveQuote);
  EXPECT_TRUE(node->IsValid());
}

TEST_F(VendorFeedNodes, MostRecentCloseBeforeAndAfterTheClose) {
  // Listeners hear every print, but a quote only when it turns the close (or its validity).
  InstallVendorFeed();
  RegisterVendorValues();
  // The registered factory is cloned so the symbol can be set on a copy of its own.
  TFactoryRef factory = FindFactory("MostRecentClose")->Clone();
  factory->SetParam(kSymbolName, "MRC");
  TCounter counter;
  auto [value, link] = factory->GetNode(TW_METHOD(&counter, Hit));
  TOwnedLink hold(link);
  hold->SetReceiveInput(true);
  TDataNodeThread::Instance().Flush();
  // Sets a manual clock on 2026-06-05, a day after yesterday's print below.
  auto at = [](int hour, int minute) { clock::SetManual(EncodeDateTime(2026, 6, 5, hour, minute)); };
  auto read = [&] { return RunOnDataNodeThread([&] { return value->GetDouble(); }); };
  auto quote = [&](std::vector<FieldValue> fields) {
    Deliver(kVendorL1Query, vtLiveQuote, "MRC", rkUpdate, std::move(fields));
  };
  at(8, 0);
  // A previous close alone does not notify while there is no print yet.
  Deliver(kVendorL1Query, vtLiveQuote, "MRC", rkReply, {FieldValue::Price(vf::HST_CLOSE, 2000, 2)});
  EXPECT_EQ(counter.hits, 0);  // no print yet: still no close
  // The last print is from yesterday.
  Deliver(kVendorTosQuery, vtLiveQuote, "MRC", rkReply,
          {FieldValue::Price(vf::TRDPRC_1, 2100, 2), FieldValue::Time(vf::TRDTIM_1, VendorSeconds(12, 30)),
           FieldValue::Date(vf::TRD_DATE, 2026, 6, 4)});
  // A print notifies every time.
  EXPECT_EQ(counter.hits, 1);
  at(12, 59);
  // Before 13:00 the value is the last print when that print is from an earlier day: 21.00.
  EXPECT_DOUBLE_EQ(read(), 21.00);  // yesterday's close
  quote({FieldValue::Long(vf::BIDSIZE, 7)});
  EXPECT_EQ(counter.hits, 1);  // the close did not move
  Deliver(kVendorTosQuery, vtLiveQuote, "MRC", rkUpdate,
          {FieldValue::Price(vf::TRDPRC_1, 2200, 2), FieldValue::Time(vf::TRDTIM_1, VendorSeconds(9, 0)),
           FieldValue::Date(vf::TRD_DATE, 2026, 6, 5)});
  EXPECT_EQ(counter.hits, 2);
  // Once the last print is from today, the value before the close is the previous close, 20.00.
  EXPECT_DOUBLE_EQ(read(), 20.00);  // a print from today: the previous close
  quote({FieldValue::Long(vf::BIDSIZE, 8)});
  EXPECT_EQ(counter.hits, 2);
  // A quote notifies only when it changes the close: 19.90 does.
  quote({FieldValue::Price(vf::HST_CLOSE, 1990, 2)});
  EXPECT_EQ(counter.hits, 3);  // a new previous close
  EXPECT_DOUBLE_EQ(read(), 19.90);
  at(13, 0);
  // From 13:00 the value is today's last print, 22.00.
  EXPECT_DOUBLE_EQ(read(), 22.00);  // after the close: today's
  quote({FieldValue::Long(vf::BIDSIZE, 9)});
  // The clock alone changed the close from 19.90 to 22.00, so the next quote notifies even though
  // it only changes the bid size; the quote after it does not.
  EXPECT_EQ(counter.hits, 4);  // the clock turned the close: the next quote tells of it
  quote({FieldValue::Long(vf::BIDSIZE, 10)});
  EXPECT_EQ(counter.hits, 4);
  // Undoes InstallVendorFeed so later tests get the hand feed or the empty default.
  testing::ClearFeedImplementations();
}

// --- Regional quotes -------------------------------------------------------------------------------------

TEST_F(VendorFeedNodes, RegionalQuoteIsValidWithBothSidesAndNotifiesOnlyChanges) {
  RegisterRegionalValues();
  TFactoryRef bidFactory = FindFactory("NyseBidPrice")->Clone();
  bidFactory->SetParam(kSymbolName, "REG");
  TCounter counter;
  auto [bid, link] = bidFactory->GetNode(TW_METHOD(&counter, Hit));
  TOwnedLink hold(link);
  hold->SetReceiveInput(true);
  TDataNodeThread::Instance().Flush();

  // A reply with only the bid notifies, but the value stays invalid until an ask arrives.
  Deliver(kRegionalQuery, vtRegional, "REG", rkReply, {FieldValue::Price(vf::REGIONAL_BID, 1000, 2)});
  EXPECT_EQ(counter.hits, 1);
  EXPECT_FALSE(bid->IsValid());  // no ask yet
  // The ask makes the quote valid and notifies, bringing the count to 2; the value is the 10.00
  // bid.
  Deliver(kRegionalQuery, vtRegional, "REG", rkUpdate, {FieldValue::Price(vf::REGIONAL_ASK, 1002, 2)});
  EXPECT_TRUE(bid->IsValid());
  EXPECT_DOUBLE_EQ(bid->GetDouble(), 10.00);
  // The same bid and ask again change nothing, so there is no notification.
  Deliver(kRegionalQuery, vtRegional, "REG", rkUpdate,
          {FieldValue::Price(vf::REGIONAL_BID, 1000, 2), FieldValue::Price(vf::REGIONAL_ASK, 1002, 2)});
  EXPECT_EQ(counter.hits, 2);  // nothing changed
  // A dropped connection notifies, invalidates, and zeroes the value.
  Disconnect(kRegionalQuery, vtRegional);
  EXPECT_EQ(counter.hits, 3);
  EXPECT_FALSE(bid->IsValid());
  EXPECT_DOUBLE_EQ(bid->GetDouble(), 0);
}

}  // namespace
}  // namespace tarnwell
