/*
 * Decodes one raw vendor field, whose little-endian header holds the type at byte 0 and the field
 * number at byte 2, with the value from byte 4 on. Accessors assert the field's type before
 * reading it. Prices are scaled by the base code's multiplier and divisor, times are shifted back
 * three hours, and exchange codes are mapped through the code tables below. Free helpers name
 * field numbers and exchanges and rewrite symbols.
 */
#include "marketdata/vendor/VendorField.h"

#include <cmath>
#include <limits>

#include "framework/Errors.h"
#include "vconv.h"

namespace tarnwell {
namespace {

struct TFid {
  const char* Name;
  int Number;
};

const TFid kFieldDictionary[] = {
#include "marketdata/vendor/FieldDictionary.inc"
};

struct TCodeName {
  std::string_view code;  // its length known at compile time: a lookup compares lengths first
  const char* name;
};

// The name of a code, or null.
template <std::size_t N>
const char* Lookup(const TCodeName (&table)[N], std::string_view code) {
  // A linear scan in which the first matching entry wins.
  for (const TCodeName& entry : table) {
    if (code == entry.code) return entry.name;
  }
  return nullptr;
}

// Codes of the EXCHID field.
const TCodeName kExchIdNames[] = {{"N", "AMEX"}, {"p", "CME"},  {"P", "CME"},  {"H", "CME"},  {"[", "$NDX"},
                                  {"O", "NASD"}, {"Ot", "NASD"}, {"Os", "NASD"}, {"M", "NYSE"}, {"Kv", "CAV"},
                                  {"Kt", "CAT"}, {"Ki", "PINK"}, {"Kk", "OTC"}};

// Single-letter codes of the trade, bid, ask and sale-condition exchange fields.
const TCodeName kExchangeLetters[] = {{"A", "AMEX"},    {"B", "Boston"},       {"C", "Cincinnati"},
                                      {"D", "NASD"},    {"M", "Midwest"},      {"N", "NYSE"},
                                      {"O", "Instinet"}, {"P", "Pacific"},      {"Q", "NASD"},
                                      {"S", "NASD"},    {"T", "NASD"},         {"W", "CBOE"},
                                      {"X", "Philadelphia"}};

// Codes of the EXCH_NAME field.
const TCodeName kExchangeNames[] = {{"ASE", "AMEX"}, {"CME", "CME"},  {"FRE", "CME"}, {"IME", "CME"},
                                    {"DJI", "$NDX"}, {"IND", "$NDX"}, {"NAI", "$NDX"}, {"NAS", "NASD"},
                                    {"NYS", "NYSE"}, {"NAP", "OTC"},  {"VAN", "CAV"},  {"TOR", "CAT"}};

const TCodeName kLongNames[] = {
    {"AMEX", "American"}, {"NASD", "NASDAQ"}, {"NYSE", "New York"}, {"CBOE", "Chicago Board Options"}};

}  // namespace

std::uint16_t TVendorField::U16(int offset) const {
  // Little-endian: the bytes 0x34 and 0x12 read as 0x1234.
  return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

std::int32_t TVendorField::I32(int offset) const {
  std::uint32_t v = static_cast<std::uint32_t>(bytes_[offset]) | (static_cast<std::uint32_t>(bytes_[offset + 1]) << 8) |
                    (static_cast<std::uint32_t>(bytes_[offset + 2]) << 16) |
                    (static_cast<std::uint32_t>(bytes_[offset + 3]) << 24);
  return static_cast<std::int32_t>(v);
}

std::int16_t TVendorField::Type() const { return static_cast<std::int16_t>(U16(0)); }
std::uint16_t TVendorField::Number() const { return U16(2); }

bool TVendorField::HasValue() const { return Type() != vf::TYPE_BLANK && Type() != vf::TYPE_BLANK_2; }

std::string TVendorField::AsString() const {
  return std::string(Text());
}

std::string_view TVendorField::Text() const {
  Assert(Type() == vf::TYPE_STRING, "Expecting TYPE_STRING");
  // The text starts at byte 8 and ends at the first NUL.
  return reinterpret_cast<const char*>(bytes_ + 8);
}

double TVendorField::AsPrice() const {
  Assert(Type() == vf::TYPE_PRICE, "Expecting TYPE_PRICE");
  std::uint16_t baseCode = U16(4);
  double divisor = VGetBaseCodeDivisor(baseCode);
  // An unknown base code, with divisor 0, yields NaN rather than dividing by zero.
  if (divisor == 0) return std::numeric_limits<double>::quiet_NaN();
  // For example, a base code whose multiplier is 1 and divisor is 100 turns 12345 into 123.45.
  return static_cast<double>(I32(8)) * VGetBaseCodeMultiplier(baseCode) / divisor;
}

TDateTime TVendorField::AsDate() const {
  Assert(Type() == vf::TYPE_DATE, "Expecting TYPE_DATE");
  int day = static_cast<std::int8_t>(bytes_[4]);
  int month = static_cast<std::int8_t>(bytes_[5]);
  int year = U16(6);
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table allows February 29; the leap check that follows rejects it in other years, including
  // years divisible by 100 but not by 400. Any invalid date gives 0.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return 0;
  return EncodeDateTime(year, month, day);
}

TDateTime TVendorField::AsTime() const {
  Assert(Type() == vf::TYPE_TIME, "Expecting TYPE_TIME");
  // The vendor's clock runs three hours ahead of ours.
  return U16(4) / 1440.0 + U16(6) / 86400.0 - 0.125;
}

std::int32_t TVendorField::AsInteger() const {
  if (Type() == vf::TYPE_LONG) return I32(4);
  Assert(Type() == vf::TYPE_SHORT, "Expecting TYPE_LONG or TYPE_SHORT");
  // A short is sign-extended, so 0xFFFF reads as -1.
  return static_cast<std::int16_t>(U16(4));
}

std::string TVendorField::AsExchange() const {
  std::string name;
  AssignExchange(name);
  return name;
}

void TVendorField::AssignExchange(std::string& name) const {
  const auto named = [&name](const char* found) { name.assign(found ? found : ""); };
  if (!HasValue()) return name.clear();
  switch (Number()) {
    case vf::EXCHID:
      return named(Lookup(kExchIdNames, Text()));
    case vf::TRDXID_1:
    case vf::BIDEXID:
    case vf::ASKEXID:
    case vf::SALE_CONDITION_XID:
    case vf::REGIONAL_ASKEXID: {
      const std::string_view code = Text();
      if (code.empty()) return name.clear();
      if (code.size() == 1) {
        // Single letters missing from the table, and longer codes, come out in brackets: "Z" gives
        // "[Z]".
        if (const char* found = Lookup(kExchangeLetters, code)) return named(found);
      }
      name.assign("[").append(code).append("]");
      return;
    }
    case vf::EXCH_NAME:
      // An EXCH_NAME code missing from the table gives an empty name.
      return named(Lookup(kExchangeNames, Text()));
    default:
      return name.clear();
  }
}

std::string FieldName(int number) {
  for (const TFid& fid : kFieldDictionary) {
    if (fid.Number == number) return fid.Name;
  }
  // Numbers missing from the dictionary are named "Unknown(n)".
  return "Unknown(" + std::to_string(number) + ")";
}

std::string ExchangeLongName(const std::string& code) {
  const char* name = Lookup(kLongNames, code);
  // A code missing from the table is returned unchanged.
  return name ? name : code;
}

bool IsSlashSymbol(const std::string& symbol) { return !symbol.empty() && symbol.front() == '/'; }
bool IsIndexSymbol(const std::string& symbol) { return !symbol.empty() && symbol.front() == '$'; }

// Each '*' is dropped and lower-cases the next character if that character is an upper-case
// letter: "AB*C" gives "ABc". A trailing '*' simply disappears.
std::string ToVendorSymbol(const std::string& symbol) {
  std::string result;
  result.reserve(symbol.size());
  bool lowerNext = false;
  for (char c : symbol) {
    if (c == '*') {
      lowerNext = true;
      continue;
    }
    if (lowerNext && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lowerNext = false;
    result.push_back(c);
  }
  return result;
}

}  // namespace tarnwell
