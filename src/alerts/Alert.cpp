/*
 * Turns an alert's report into text and owns the storage behind its description. A TAlert holds
 * its description either in a heap block it owns (capacity above zero) or in a lasting text that
 * TLastingText::Keep stores for the life of the process (capacity zero). Each ReportAlert overload
 * counts the report, sets the description and quality, and only then notifies listeners, so they
 * see the new values. DescribeTimeSpan, AppendPrice and FormatWhole render spans and numbers.
 * AppendStatisticText uses a per-column table to write each statistic as a price or as a whole
 * number.
 */
#include "alerts/Alert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_set>

namespace tarnwell {
namespace {

// Rounding to the nearest integer, halves to even.
std::int64_t RoundHalfEven(double value) {
  // Relies on the default rounding mode, which rounds to nearest with ties to even: 2.5 gives 2
  // and 3.5 gives 4.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
  // `many` is a printf format taking one long long, such as "%lld days". Zero and negative counts
  // take the plural. Longer output is cut to the 48-byte buffer.
  if (n == 1) return one;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, many, static_cast<long long>(n));
  return buffer;
}

// "<big> <small>": the larger unit, then the smaller one when there is any.
std::string TwoUnits(std::int64_t n, std::int64_t per, const char* bigOne, const char* bigMany,
                     const char* smallOne, const char* smallMany) {
  // For n = 27 and per = 24 this gives "1 day 3 hours". For n = 48 it gives just "2 days".
  std::string text = Plural(n / per, bigOne, bigMany);
  std::int64_t rest = n % per;
  if (rest == 0) return text;
  return text + " " + Plural(rest, smallOne, smallMany);
}

// An alert's description block is its own while it has room; a lasting text has none.
void FreeIfOwned(const char* description, std::uint32_t capacity) {
  // Capacity zero marks a lasting text or no text at all, which is never deleted.
  if (capacity > 0) delete[] description;
}

}  // namespace

TLastingText TLastingText::Keep(std::string_view text) {
  // Never freed: alerts may be made and freed while the process exits.
  static auto* lock = new std::mutex;
  static auto* kept = new std::unordered_set<std::string>;
  std::lock_guard guard(*lock);
  // Equal texts share one stored string. The pointer stays valid because unordered_set nodes do
  // not move on rehash. The mutex lets any thread call Keep.
  return TLastingText(*kept->emplace(text).first);  // a set's elements stay where they are
}

TAlert::~TAlert() {
  FreeIfOwned(description_, descriptionCapacity_);
}

void TAlert::SetDescription(std::string_view description) {
  // The block only grows, so a shorter description reuses it. After a lasting text (capacity 0),
  // any non-empty description gets a fresh block. The text is stored without a terminator, and
  // descriptionLength_ gives its size.
  if (description.size() > descriptionCapacity_) {
    char* block = new char[description.size()];
    FreeIfOwned(description_, descriptionCapacity_);
    description_ = block;
    descriptionCapacity_ = static_cast<std::uint32_t>(description.size());
  }
  // With room, the block is the alert's own (a lasting text has none).
  description.copy(const_cast<char*>(description_), description.size());
  descriptionLength_ = static_cast<std::uint32_t>(description.size());
}

void TAlert::ReportAlert(std::string_view description, double quality) {
  // The count and description are updated before NotifyListeners, so listeners read this report's
  // values.
  ++count_;
  SetDescription(description);
  quality_ = quality;
  qualityValid_ = true;
  NotifyListeners();
}

void TAlert::ReportAlert(std::string_view description) {
  ++count_;
  SetDescription(description);
  // quality_ keeps its previous value, but GetQuality reports that there is none.
  qualityValid_ = false;
  NotifyListeners();
}

void TAlert::ReportAlert(TLastingText description) {
  ++count_;
  // Any owned block is freed here. The next SetDescription then allocates again, because the
  // capacity is zero.
  FreeIfOwned(description_, descriptionCapacity_);
  description_ = description.View().data();
  descriptionLength_ = static_cast<std::uint32_t>(description.View().size());
  descriptionCapacity_ = 0;
  qualityValid_ = false;
  NotifyListeners();
}

bool TAlert::GetQuality(double& quality) const {
  // When no quality is valid, the caller's variable is left untouched.
  if (qualityValid_) quality = quality_;
  return qualityValid_;
}

std::string TAlert::DescribeTimeSpan(TDateTime later, TDateTime earlier) {
  // From 25 hours up, days and hours are used (30.4 h → "1 day 6 hours"). From 90 minutes, hours
  // and minutes (100 min → "1 hour 40 minutes"). From 90 seconds, minutes and seconds (125 s → "2
  // minutes 5 seconds"). Below that, seconds alone.
  const double hours = (later - earlier) * 24;
  if (hours >= 25) return TwoUnits(RoundHalfEven(hours), 24, "1 day", "%lld days", "1 hour", "%lld hours");
  const double minutes = hours * 60;
  if (minutes >= 90) {
    return TwoUnits(RoundHalfEven(minutes), 60, "1 hour", "%lld hours", "1 minute", "%lld minutes");
  }
  const double seconds = minutes * 60;
  if (seconds >= 90) {
    return TwoUnits(RoundHalfEven(seconds), 60, "1 minute", "%lld minutes", "1 second", "%lld seconds");
  }
  const std::int64_t n = RoundHalfEven(seconds);
  if (n >= 2) return Plural(n, "1 second", "%lld seconds");
  if (n == 1) return "1 second";
  // Spans under half a second reach this line, since 0.5 rounds to 0. So do negative spans.
  return "Less than 1 second";
}

std::string TAlert::FormatPrice(bool showPlus, double value) {
  std::string text;
  AppendPrice(text, showPlus, value);
  return text;
}

void TAlert::AppendPrice(std::string& text, bool showPlus, double value) {
  // The value is scaled to ten-thousandths. The 9.2e18 bound keeps the int64 conversion in range.
  const double scaled = std::fabs(value) * 10000;
  if (!std::isfinite(scaled) || scaled >= 9.2e18) {
    text += "***.**";
    return;
  }
  const std::int64_t n = RoundHalfEven(scaled);
  const std::int64_t whole = n / 10000;
  const int d1 = static_cast<int>(n / 1000 % 10), d2 = static_cast<int>(n / 100 % 10),
            d3 = static_cast<int>(n / 10 % 10), d4 = static_cast<int>(n % 10);
  // Written digit by digit into the caller's text: prices are formatted for every statistic of every alert
  // event.
  char buffer[32];
  char* at = buffer;
  if (value < 0) {
    *at++ = '-';
  } else if (showPlus) {
    *at++ = '+';
  }
  at = std::to_chars(at, buffer + sizeof buffer, whole).ptr;
  *at++ = '.';
  *at++ = static_cast<char>('0' + d1);
  *at++ = static_cast<char>('0' + d2);
  // At least two decimals are written, and up to four when they are non-zero. For example, 12.34 →
  // "12.34", 12.345 → "12.345" and 12.3405 → "12.3405".
  if (d4 > 0) {
    *at++ = static_cast<char>('0' + d3);
    *at++ = static_cast<char>('0' + d4);
  } else if (d3 != 0) {
    *at++ = static_cast<char>('0' + d3);
  }
  text.append(buffer, at);
}

std::string TAlert::FormatWhole(double value) {
  const double rounded = std::nearbyint(value);
  // The 1e18 bound keeps the conversion and the negation in range.
  if (!std::isfinite(rounded) || std::abs(rounded) >= 1e18) return "***";
  const long long whole = static_cast<long long>(rounded);
  std::string digits = std::to_string(whole < 0 ? -whole : whole);
  // Commas go every three digits from the right: -1234567 → "-1,234,567".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return whole < 0 ? "-" + digits : digits;
}

namespace {

// Each statistic in column order: written as a price, or as a whole number.
struct TStatisticColumn {
  bool price;
  double (*value)(const TAlertEventData&);
};
// AppendStatisticText indexes this table by TAlertEventField, so entry i must describe field i.
constexpr TStatisticColumn kStatisticColumns[aefCount] = {
    {true, [](const TAlertEventData& d) { return d.Price; }},
    {true, [](const TAlertEventData& d) { return d.Spread; }},
    {false, [](const TAlertEventData& d) { return double(d.BidSize); }},
    {false, [](const TAlertEventData& d) { return double(d.AskSize); }},
    {true, [](const TAlertEventData& d) { return d.RelVol; }},
    {true, [](const TAlertEventData& d) { return d.Quality; }},
    {true, [](const TAlertEventData& d) { return d.MostRecentClose; }},
    {true, [](const TAlertEventData& d) { return d.ExpectedOpen; }},
    {true, [](const TAlertEventData& d) { return d.DayRange; }},
    {true, [](const TAlertEventData& d) { return d.Rsi15; }},
    {false, [](const TAlertEventData& d) { return double(d.TVol); }},
    {false, [](const TAlertEventData& d) { return double(d.Up5); }},
    {false, [](const TAlertEventData& d) { return double(d.Up10); }},
    {false, [](const TAlertEventData& d) { return double(d.Up15); }},
    {false, [](const TAlertEventData& d) { return double(d.Up30); }},
    {false, [](const TAlertEventData& d) { return double(d.SaleCondition); }},
    {true, [](const TAlertEventData& d) { return d.PutCall; }},
    {true, [](const TAlertEventData& d) { return d.DistanceFromNbbo; }},
    {true, [](const TAlertEventData& d) { return d.TodaysRange; }},
    {true, [](const TAlertEventData& d) { return d.PUp5; }},
    {true, [](const TAlertEventData& d) { return d.PUp10; }},
    {true, [](const TAlertEventData& d) { return d.PUp15; }},
    {true, [](const TAlertEventData& d) { return d.PUp30; }},
    {false, [](const TAlertEventData& d) { return double(d.VUp5); }},
    {false, [](const TAlertEventData& d) { return double(d.VUp10); }},
    {false, [](const TAlertEventData& d) { return double(d.VUp15); }},
    {false, [](const TAlertEventData& d) { return double(d.VUp30); }},
};

}  // namespace

std::optional<std::string> TAlertEventData::StatisticText(TAlertEventField field) const {
  std::string text;
  if (!AppendStatisticText(field, text)) return std::nullopt;
  return text;
}

bool TAlertEventData::AppendStatisticText(TAlertEventField field, std::string& text) const {
  // For a field that is out of range or absent, nothing is appended and the result is false. The
  // replay's event line writes NULL in that case.
  if (field < 0 || field >= aefCount || !Has(field)) return false;
  const TStatisticColumn& column = kStatisticColumns[field];
  const double value = column.value(*this);
  if (column.price) {
    TAlert::AppendPrice(text, false, value);
    return true;
  }
  // Whole numbers are 32-bit or smaller, so the double holds them exactly.
  char buffer[24];
  // The cast drops any fraction, so the whole-number columns are written without decimals.
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value)).ptr);
  return true;
}

}  // namespace tarnwell
