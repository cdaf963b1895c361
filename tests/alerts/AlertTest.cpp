/*
 * Tests the alert base class: how a time span between two moments is worded, how prices and whole
 * numbers are formatted, including their placeholders for non-finite values, how one alert node is
 * shared per type and symbol, and how reported descriptions and qualities are read back. Reports
 * are made on the data node thread through the test support helper. The reads that check them
 * happen afterwards on the test thread. A last test pins the bit of each column in the event
 * data's valid mask.
 */
#include "alerts/Alert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FrameworkTestSupport.h"

namespace tarnwell {
namespace {

// The cases bracket each change of unit. 85 seconds still reads in seconds but 95 reads in
// minutes, 89 minutes stays in minutes but 91 reads in hours, and 24.5 hours stays in hours but 26
// reads in days. 48.2 hours drops its 12 left-over minutes to read "2 days". A negative span reads
// like a tiny one.
TEST(Alert, DescribeTimeSpanWording) {
  const double second = kOneSecond, minute = kOneMinute, hour = kOneHour;
  struct Case {
    double span;
    const char* text;
  } cases[] = {
      {0.4 * second, "Less than 1 second"},
      {1.2 * second, "1 second"},
      {85 * second, "85 seconds"},
      {95 * second, "1 minute 35 seconds"},
      {121 * second, "2 minutes 1 second"},
      {61 * minute + 20 * second, "61 minutes 20 seconds"},
      {89 * minute, "89 minutes"},
      {91 * minute, "1 hour 31 minutes"},
      {24.5 * hour, "24 hours 30 minutes"},
      {26 * hour, "1 day 2 hours"},
      {48.2 * hour, "2 days"},
      {50 * hour, "2 days 2 hours"},
      {49 * hour, "2 days 1 hour"},
      {-5 * second, "Less than 1 second"},
  };
  // Any fixed moment serves, because only the difference is described; the later moment is passed
  // first.
  const TDateTime earlier = EncodeDateTime(2026, 5, 4, 9, 0);
  for (const Case& c : cases)
    EXPECT_EQ(TAlert::DescribeTimeSpan(earlier + c.span, earlier), c.text) << c.text;
}

// At least two decimals are shown and up to four: 12.125 keeps three, 1.23456 rounds to 1.2346.
// With plus set, zero and positive values get a leading "+". NaN and infinity both give the
// placeholder.
TEST(Alert, FormatPriceShowsTwoToFourDecimals) {
  struct Case {
    bool plus;
    double value;
    const char* text;
  } cases[] = {
      {false, 12.5, "12.50"},
      {false, 12.125, "12.125"},
      {false, 0.0001, "0.0001"},
      {false, -3, "-3.00"},
      {true, 3, "+3.00"},
      {true, 0, "+0.00"},
      {false, 1.23456, "1.2346"},
      {false, 1234567.1, "1234567.10"},
      {true, -0.25, "-0.25"},
      {false, std::numeric_limits<double>::quiet_NaN(), "***.**"},
      {false, std::numeric_limits<double>::infinity(), "***.**"},
  };
  for (const Case& c : cases) EXPECT_EQ(TAlert::FormatPrice(c.plus, c.value), c.text) << c.value;
}

// The value is rounded before it is grouped: 12500.4 gives "12,500" and 999999.5 gives
// "1,000,000".
TEST(Alert, FormatWholeGroupsThousands) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12500.4, "12,500"},
      {-1234567, "-1,234,567"},
      {999999.5, "1,000,000"},
      {std::numeric_limits<double>::quiet_NaN(), "***"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(TAlert::FormatWhole(value), text) << value;
}

// A minimal alert whose kClassName appears in the node key; its constructor accepts exactly one
// parameter, the symbol.
class TTestAlert : public TAlert {
 public:
  static constexpr const char* kClassName = "TTestAlert";
  explicit TTestAlert(const TParamList& params) { CheckParamCount(params, 1, "Expected params: (Symbol)"); }
};

TEST(Alert, ReportsCarryTextQualityAndOneSharedCount) {
  TFactoryRef factory = TGenericDataNodeFactory::Make<TTestAlert>("XYZ");
  std::vector<std::int32_t> seenA, seenB;
  struct TListener {
    void Hit() { seen->push_back(alert->Count()); }
    TAlert* alert;
    std::vector<std::int32_t>* seen;
  };
  auto [nodeA, linkA] = factory->GetNode();
  // A second factory, made separately with the same type and symbol, resolves to the same node.
  auto [nodeB, linkB] = TGenericDataNodeFactory::Make<TTestAlert>("XYZ")->GetNode();
  ASSERT_EQ(nodeA, nodeB);  // one alert node per type and symbol
  auto* alert = static_cast<TAlert*>(nodeA);
  TListener a{alert, &seenA}, b{alert, &seenB};
  TOwnedLink holdA(linkA), holdB(linkB);
  // Each listener records the alert's Count when it is hit. Both see 1 and then 2, so the count
  // has already moved when listeners run, and it is shared by both.
  TOwnedLink listenA(alert->CreateLink(TW_METHOD(&a, Hit))), listenB(alert->CreateLink(TW_METHOD(&b, Hit)));
  listenA->SetReceiveInput(true);
  listenB->SetReceiveInput(true);

  double quality = -1;
  EXPECT_FALSE(alert->GetQuality(quality));
  EXPECT_EQ(alert->GetString(), "");
  testing::RunOnDataNodeThread([&] { alert->ReportAlert("Up 5", 5); });
  EXPECT_TRUE(alert->GetQuality(quality));
  EXPECT_EQ(quality, 5);
  // A report without a quality makes GetQuality return false and leaves its output untouched.
  testing::RunOnDataNodeThread([&] { alert->ReportAlert("Down"); });
  quality = -1;
  EXPECT_FALSE(alert->GetQuality(quality));
  EXPECT_EQ(quality, -1);  // not written when not valid
  EXPECT_EQ(alert->GetString(), "Down");
  EXPECT_EQ(alert->Count(), 2);
  EXPECT_EQ(seenA, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(seenB, seenA);
  EXPECT_TRUE(alert->IsValid());
  // The thread-safe copy's key nests the alert's class name and symbol, and its string value is
  // the alert's description.
  EXPECT_EQ(TGenericDataNodeFactory::Make<TTestAlert>("XYZ")->GetThreadSafe()->GetKey(),
            "TThreadSafeStringDataNode;(13 : TTestAlert;(256 : XYZ))");  // the description is the value
}

TEST(Alert, LastingDescriptionsAreReadWhereTheyAreKept) {
  const TLastingText high = TLastingText::Keep("New 5 minute high.");
  // Two equal texts built in different ways share one kept storage.
  EXPECT_EQ(TLastingText::Keep(std::string("New 5 minute ") + "high.").View().data(), high.View().data())
      << "an equal text is kept once";
  auto [node, link] = TGenericDataNodeFactory::Make<TTestAlert>("LAST")->GetNode();
  TOwnedLink hold(link);
  auto* alert = static_cast<TAlert*>(node);
  testing::RunOnDataNodeThread([&] {
    alert->ReportAlert("A copied description longer than the kept one");
    alert->ReportAlert(high);
    // After a lasting text is reported, Description points into the kept text rather than into a
    // copy.
    EXPECT_EQ(alert->Description().data(), high.View().data());
    // A copied text after a lasting one gets a block of its own again: the kept text is never written.
    alert->ReportAlert("Copied again");
    EXPECT_EQ(alert->Description(), "Copied again");
    alert->ReportAlert(high);
  });
  EXPECT_EQ(alert->GetString(), "New 5 minute high.");
  EXPECT_EQ(high.View(), "New 5 minute high.");
  // Every report counts, whether its text was copied or kept: four here.
  EXPECT_EQ(alert->Count(), 4);
}

TEST(AlertEventData, ValidBitsFollowTheColumnOrder) {
  TAlertEventData data;
  data.Mark(aefBidSize);
  data.Mark(aefVUp30);
  EXPECT_TRUE(data.Has(aefBidSize));
  EXPECT_FALSE(data.Has(aefAskSize));  // independent bits
  // Mark sets the bit numbered by the column value: aefBidSize is bit 2 and aefVUp30 is bit 26,
  // which is the last column since aefCount is 27.
  EXPECT_EQ(data.Valid, (1u << 2) | (1u << 26));
  EXPECT_EQ(aefSaleCondition, 15);
  EXPECT_EQ(aefPutCall, 16);
  EXPECT_EQ(aefCount, 27);
}

}  // namespace
}  // namespace tarnwell
