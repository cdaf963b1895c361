/*
 * Checks how TVendorField decodes raw field bytes: integers, vendor-clock times, scaled prices,
 * dates, blanks and exchange codes, plus the error text each wrong-type accessor throws.
 * TFieldBytes lays out a 16-bit type and a 16-bit field number, then the payload, all low byte
 * first, and hands a TVendorField over its buffer. Field names, system-to-vendor symbol spelling
 * and the index and slash symbol tests are checked as well.
 */
#include "marketdata/vendor/VendorField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/Errors.h"

namespace tarnwell {
namespace {

// Field values laid out as the block reader hands them over.
class TFieldBytes {
 public:
  // The header is the type word, then the field number, 4 bytes in all.
  TFieldBytes(std::int16_t type, std::uint16_t number) {
    Put16(static_cast<std::uint16_t>(type));
    Put16(number);
  }
  TFieldBytes& Put16(std::uint16_t v) {
    bytes_.push_back(static_cast<unsigned char>(v));
    bytes_.push_back(static_cast<unsigned char>(v >> 8));
    return *this;
  }
  // Shifting as unsigned keeps each byte of a negative value well defined.
  TFieldBytes& Put32(std::int32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return *this;
  }
  TFieldBytes& Put8(std::int8_t v) {
    bytes_.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  TFieldBytes& PutText(const std::string& s) {
    // Resizing to 8 pads the 4-byte header with zeros so the text starts at byte 8; it is only
    // called right after construction.
    bytes_.resize(8, 0);
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
    return *this;
  }
  // The field is built from a pointer into bytes_, so this object must outlive it.
  TVendorField Field() const { return TVendorField(bytes_.data()); }

 private:
  std::vector<unsigned char> bytes_;
};

// The bytes are kept in `keep`, so they outlive the field returned.
TVendorField Text(std::uint16_t number, const std::string& s, std::vector<TFieldBytes>& keep) {
  keep.push_back(TFieldBytes(vf::TYPE_STRING, number));
  keep.back().PutText(s);
  return keep.back().Field();
}

TEST(VendorField, DecodesNumbersDatesAndTimes) {
  TFieldBytes shortMinusOne(vf::TYPE_SHORT, vf::BIDSIZE);
  shortMinusOne.Put16(0xFFFF);
  // The 16-bit value 0xFFFF is read as signed, giving -1.
  EXPECT_EQ(shortMinusOne.Field().AsInteger(), -1);
  TFieldBytes longValue(vf::TYPE_LONG, vf::ACVOL_1);
  longValue.Put32(-123456789);
  EXPECT_EQ(longValue.Field().AsInteger(), -123456789);

  TFieldBytes nineThirty(vf::TYPE_TIME, vf::TRDTIM_1);
  // 570 minutes is 09:30 at the vendor; minus three hours, 06:30 is 6.5 / 24 of a day.
  nineThirty.Put16(570).Put16(0);
  EXPECT_NEAR(nineThirty.Field().AsTime(), 6.5 / 24, 1e-12);  // 09:30 at the vendor is 06:30 here
  TFieldBytes early(vf::TYPE_TIME, vf::TRDTIM_1);
  // 02:00:30 at the vendor is before 03:00, so subtracting three hours gives a negative time.
  early.Put16(120).Put16(30);
  EXPECT_LT(early.Field().AsTime(), 0);  // before 03:00 vendor time

  TFieldBytes price(vf::TYPE_PRICE, vf::TRDPRC_1);
  // Scale code 2, a zero word, then the mantissa: 12345 at scale 2 is 123.45.
  price.Put16(2).Put16(0).Put32(12345);
  EXPECT_DOUBLE_EQ(price.Field().AsPrice(), 123.45);
  TFieldBytes noScale(vf::TYPE_PRICE, vf::TRDPRC_1);
  // Scale code 42 gives no price, so the result is NaN.
  noScale.Put16(42).Put16(0).Put32(12345);
  EXPECT_TRUE(std::isnan(noScale.Field().AsPrice()));

  TFieldBytes date(vf::TYPE_DATE, vf::TRD_DATE);
  // Day, month, then a 16-bit year; 2024 is a leap year, so February 29 is valid.
  date.Put8(29).Put8(2).Put16(2024);
  EXPECT_DOUBLE_EQ(date.Field().AsDate(), EncodeDateTime(2024, 2, 29));
  TFieldBytes impossible(vf::TYPE_DATE, vf::TRD_DATE);
  impossible.Put8(29).Put8(2).Put16(2023);
  // In 2023 February 29 does not exist, so the date decodes to 0.
  EXPECT_EQ(impossible.Field().AsDate(), 0);

  TFieldBytes blank(vf::TYPE_BLANK, vf::BID);
  EXPECT_FALSE(blank.Field().HasValue());
  TFieldBytes blank2(vf::TYPE_BLANK_2, vf::BID);
  EXPECT_FALSE(blank2.Field().HasValue());
  EXPECT_TRUE(price.Field().HasValue());
}

// Each accessor throws EAssertionFailed whose text names the type it expected.
TEST(VendorField, WrongTypesFailWithTheirTexts) {
  TFieldBytes price(vf::TYPE_PRICE, vf::BID);
  price.Put16(2).Put16(0).Put32(1);
  TFieldBytes text(vf::TYPE_STRING, vf::DISP_NAME);
  text.PutText("IBM");
  struct Case {
    std::function<void()> decode;
    const char* message;
  } cases[] = {
      {[&] { price.Field().AsString(); }, "Expecting TYPE_STRING"},
      {[&] { text.Field().AsPrice(); }, "Expecting TYPE_PRICE"},
      {[&] { text.Field().AsDate(); }, "Expecting TYPE_DATE"},
      {[&] { text.Field().AsTime(); }, "Expecting TYPE_TIME"},
      {[&] { price.Field().AsInteger(); }, "Expecting TYPE_LONG or TYPE_SHORT"},
  };
  for (const Case& c : cases) {
    try {
      c.decode();
      // Reached only when decoding did not throw.
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(VendorField, ExchangeCodesFollowTheirFieldsTables) {
  std::vector<TFieldBytes> keep;
  keep.reserve(64);
  struct Case {
    std::uint16_t number;
    const char* code;
    const char* name;
  } cases[] = {
      {vf::TRDXID_1, "Q", "NASD"},     {vf::TRDXID_1, "Z", "[Z]"},        {vf::TRDXID_1, "", ""},
      {vf::BIDEXID, "N", "NYSE"},      {vf::ASKEXID, "X", "Philadelphia"}, {vf::SALE_CONDITION_XID, "W", "CBOE"},
      {vf::REGIONAL_ASKEXID, "B", "Boston"}, {vf::ASKEXID, "NY", "[NY]"},
      {vf::EXCHID, "N", "AMEX"},       {vf::EXCHID, "n", ""},             {vf::EXCHID, "Kk", "OTC"},
      {vf::EXCHID, "[", "$NDX"},       {vf::EXCH_NAME, "NYS", "NYSE"},    {vf::EXCH_NAME, "TOR", "CAT"},
      {vf::EXCH_NAME, "XYZ", ""},      {vf::SYMBOL_DESC, "N", ""},
  };
  // A quote writes each name over the one before: every case also over a name already there.
  for (const Case& c : cases) {
    // Each field number has its own code table: Q on a trade is NASD, N on EXCHID is AMEX, and an
    // unknown code such as Z or NY is shown in brackets unless the table maps it to empty.
    EXPECT_EQ(Text(c.number, c.code, keep).AsExchange(), c.name) << c.number << " " << c.code;
    std::string over = "Chicago Board Options";
    Text(c.number, c.code, keep).AssignExchange(over);
    // Assigning over a name already there shows that an empty result clears it rather than leaving
    // the old name.
    EXPECT_EQ(over, c.name) << c.number << " " << c.code;
  }
  // A blank exchange field reads as empty and clears what was there.
  TFieldBytes blank(vf::TYPE_BLANK, vf::TRDXID_1);
  EXPECT_EQ(blank.Field().AsExchange(), "");
  std::string over = "NYSE";
  blank.Field().AssignExchange(over);
  EXPECT_EQ(over, "");

  EXPECT_EQ(ExchangeLongName("AMEX"), "American");
  EXPECT_EQ(ExchangeLongName("CBOE"), "Chicago Board Options");
  // Short names map to long ones; an unknown name such as [Z] comes back unchanged.
  EXPECT_EQ(ExchangeLongName("[Z]"), "[Z]");
}

TEST(VendorField, NamesAndSymbols) {
  EXPECT_EQ(FieldName(1006), "TRDPRC_1");
  EXPECT_EQ(FieldName(9034), "LISTNAME");
  // A number with no known name gives Unknown(n).
  EXPECT_EQ(FieldName(1), "Unknown(1)");
  struct Case {
    const char* system;
    const char* vendor;
  } cases[] = {{"BRK*B", "BRKb"}, {"AB*", "AB"}, {"IBM", "IBM"}, {"X*1Y", "X1Y"}, {"**A", "a"}};
  // '*' before a letter lowercases it (BRK*B gives BRKb), a trailing '*' or one before a digit is
  // dropped, and **A gives a.
  for (const Case& c : cases) EXPECT_EQ(ToVendorSymbol(c.system), c.vendor) << c.system;
  EXPECT_TRUE(IsIndexSymbol("$DJI"));
  EXPECT_FALSE(IsIndexSymbol(""));
  EXPECT_TRUE(IsSlashSymbol("/ES"));
  // Only a leading slash marks a slash symbol.
  EXPECT_FALSE(IsSlashSymbol("ES/"));
}

}  // namespace
}  // namespace tarnwell
