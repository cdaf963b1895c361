/*
 * Alerts for new highs and lows of the bid or ask, of the day's range in the quote, of daily
 * history levels, and of extended-hours prints. TL1Alert links the quote and tick-volatility
 * feeds. TL1AndNewDayUser subclasses follow a running extreme that is reset on each new day, and
 * TNewHighLowAlert subclasses follow the quote's own high or low. TPreviousStats parses one
 * symbol's historical levels from the overnight file so that alerts can name the next level and
 * its age in days. Filtered variants hold back small steps that come within a minute of the
 * previous report, with the step size taken from tick volatility, and the pre- and post-market
 * alerts split the day at 9:45 on the program's clock.
 */
#include "alerts/definitions/NewHighLowAlerts.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "framework/Errors.h"
#include "marketdata/FileData.h"
#include "marketdata/VolumeBlocks.h"

namespace tarnwell {
namespace {

/// Where the pre-market alerts stop and the post-market ones start, in the program's clock.
constexpr std::int64_t kExtendedHoursSplitMs = HoursMinutesMs(9, 45);

/// Steps smaller than this, within a minute of the last report, are left out when the symbol has no
/// volatility of its own.
constexpr double kDefaultThreshold = 0.125;

// Example: a volatility of 0.5 gives 0.5 / sqrt(5), about 0.224.
double FilterThreshold(TGenericDataNode& volatility) {
  return volatility.IsValid() ? volatility.GetDouble() / std::sqrt(5.0) : kDefaultThreshold;
}

std::int64_t NowTimeOfDayMs() {
  return TimeOfDayMs(TDataNode::CurrentTime());
}

/// Reports a text with the level's age as quality when the symbol has a level history.
void ReportWithLevel(TAlert& alert, const std::string& text, const TLevelDescription& level) {
  // Without a history row the alert carries no quality at all, rather than a quality of zero.
  if (level.HasRow) {
    alert.ReportAlert(text + level.Text, level.Days);
  } else {
    alert.ReportAlert(text + level.Text);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

TL1Alert::TL1Alert(const TParamList& params) {
  Assert(!params.empty(), "Assertion failure");
  symbol_ = params[0].AsString();
  auto [l1, l1Link] = TGenericL1DataNode::Find(symbol_, TW_METHOD(this, QuoteChanged));
  l1_ = l1;
  l1Link_ = l1Link;
  AddAutoLink(l1Link);
  auto [volatility, volatilityLink] =
      FindForSymbol("TickVolatility", symbol_, TW_METHOD(this, VolatilityChanged));
  volatility_ = volatility;
  AddAutoLink(volatilityLink);
  // Deferred to the end of construction, where the call reaches the concrete class.
  RunOnDataNodeThread(1, TW_METHOD(this, VolatilityChanged));
}

// ---------------------------------------------------------------------------------------------------------

namespace {
// This runs in the base-class initializer, so the count is checked before TL1Alert reads
// params[0].
const TParamList& CheckBidAskParams(const TParamList& params) {
  TGenericDataNode::CheckParamCount(params, 3, "Expected params: (Symbol, Up, Bid)");
  return params;
}
}  // namespace

TL1AndNewDayUser::TL1AndNewDayUser(const TParamList& params) : TL1Alert(CheckBidAskParams(params)) {
  up_ = params[1].AsBoolean();
  bid_ = params[2].AsBoolean();
  recent_ = Adopt(TRecentHighLow::Find(Symbol(), up_));
  auto [newDay, newDayLink] = TNewDay::Find(Symbol(), TW_METHOD(this, NewDay));
  AddAutoLink(newDayLink);
  // The first NewDay runs after construction, where the call reaches the concrete class.
  RunOnDataNodeThread(1, TW_METHOD(this, NewDay));
}

double TL1AndNewDayUser::WatchedPrice() const {
  const TL1Data* quote = Quote();
  // 0 stands for no usable price, and a one-sided quote counts as none.
  if (!quote || quote->BidPrice <= 0 || quote->AskPrice <= 0) return 0;
  return bid_ ? quote->BidPrice : quote->AskPrice;
}

bool TL1AndNewDayUser::Beyond(double price, double extreme) const {
  // A missing price (0) is never a new extreme, and neither is an equal price.
  if (price == 0) return false;
  return up_ ? price > extreme : price < extreme;
}

double TL1AndNewDayUser::DayStart() const {
  const double recent = recent_->Value();
  const double price = WatchedPrice();
  // For highs, max drops a 0 on either side by itself, since real prices are positive. For lows a
  // 0 would win min, so each side's 0 is handled first. Example: recent 0 and price 10 give 10.
  if (up_) return std::max(recent, price);
  if (recent == 0) return price;
  if (price == 0) return recent;
  return std::min(recent, price);
}

void TL1AndNewDayUser::Report(double move) {
  // The opening auction moves both sides of the quote wildly: nothing there is a new high worth a line.
  const std::int64_t now = NowTimeOfDayMs();
  // The quiet window runs from 6:29:30 through 6:31:00 inclusive.
  if (now >= HoursMinutesMs(6, 29) + 30000 && now <= HoursMinutesMs(6, 31)) return;
  const std::string text = std::string("New ") + (up_ ? "High" : "Low") + " " + (bid_ ? "Bid" : "Ask") +
                           ":  " + FormatPrice(true, move);
  // Quote() is dereferenced only after WatchedPrice has shown there is a quote, and the quality is
  // the size on the watched side.
  if (WatchedPrice() == 0) {
    ReportAlert(text);
    return;
  }
  const TL1Data& quote = *Quote();
  ReportAlert(text, bid_ ? quote.BidSize : quote.AskSize);
}

void TEveryNewHighLowBidAsk::NewDay() {
  extreme_ = DayStart();
  valid_ = extreme_ > 0;
}

void TEveryNewHighLowBidAsk::QuoteChanged() {
  // Until a day start above 0 is known, each quote retries NewDay instead of being compared.
  if (!valid_) {
    NewDay();
    return;
  }
  const double price = WatchedPrice();
  if (!Beyond(price, extreme_)) return;
  // The reported move is signed, so it is negative for new lows.
  if (extreme_ > 0) Report(price - extreme_);
  extreme_ = price;
}

void TFilteredNewHighLowBidAsk::VolatilityChanged() {
  threshold_ = FilterThreshold(*volatility_);
}

void TFilteredNewHighLowBidAsk::NewDay() {
  extreme_ = DayStart();
  lastReported_ = extreme_;
  lastReportTime_ = 0;
  valid_ = extreme_ > 0;
}

void TFilteredNewHighLowBidAsk::QuoteChanged() {
  if (!valid_) {
    NewDay();
    return;
  }
  const double price = WatchedPrice();
  if (!Beyond(price, extreme_)) return;
  const TDateTime now = CurrentTime();
  // Example: threshold 0.125 and the last report at 10.00 thirty seconds ago. A quote at 10.10
  // only moves extreme_, and a later 10.30 reports 0.30, measured from lastReported_ rather than
  // from 10.10.
  if (std::abs(price - extreme_) <= threshold_ && now <= lastReportTime_ + kOneMinute) {
    extreme_ = price;
    return;
  }
  if (extreme_ > 0) {
    Report(price - lastReported_);
    lastReported_ = price;
    lastReportTime_ = now;
  }
  extreme_ = price;
}

// ---------------------------------------------------------------------------------------------------------

TPreviousStats::TPreviousStats(const std::string& symbol, bool highs) : symbol_(symbol), highs_(highs) {
  // Load is the file node's callback and also runs now, so the levels are present from
  // construction.
  file_ = Adopt(TFileOwnerDataNode::Find(kTcOvernightDataFile, TW_METHOD(this, Load)));
  Load();
}

std::vector<TPreviousStats::TLevel> TPreviousStats::ParseLevels(const std::string& cell) {
  std::vector<TLevel> levels;
  if (cell.empty()) return levels;
  std::vector<double> numbers;
  // Splits at each comma. The last piece runs to the end of the cell because comma is npos there.
  for (std::size_t at = 0;;) {
    const std::size_t comma = cell.find(',', at);
    const std::optional<double> number = ParseCellDouble(cell.substr(at, comma - at));
    // A single piece that fails to parse discards the whole cell.
    if (!number) return {};
    numbers.push_back(*number);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // Numbers are taken two at a time, one level per pair, with the first number of the pair first.
  // An odd count, such as "1,2,3", gives no levels.
  if (numbers.size() % 2 != 0) return {};
  for (std::size_t i = 0; i < numbers.size(); i += 2) levels.push_back({numbers[i], numbers[i + 1]});
  return levels;
}

void TPreviousStats::Load() {
  levels_.clear();
  hasRow_ = false;
  beforeHistory_ = 0;
  if (!file_->HasRow(symbol_)) return;
  // Without the date its history starts at, no level's age can be told: the row counts as missing.
  const std::optional<double> earliest = ParseCellDouble(file_->GetCell("EarliestDate", symbol_));
  if (!earliest) return;
  hasRow_ = true;
  // A lookup that finds no level falls back to this date, one day before the history starts.
  beforeHistory_ = *earliest - 1;
  levels_ = ParseLevels(file_->GetCell(highs_ ? "Highs" : "Lows", symbol_));
}

const TPreviousStats::TLevel* TPreviousStats::FindLevel(double x) const {
  // Returning null when x is past the last level keeps the dereference below off end().
  // partition_point needs every level that x is beyond to come before every level it is not
  // beyond.
  if (levels_.empty() || Beyond(x, levels_.back().Price)) return nullptr;
  // The list runs away from the current price: the first level not short of x.
  const auto found = std::partition_point(levels_.begin(), levels_.end(),
                                          [&](const TLevel& level) { return Beyond(x, level.Price); });
  return &*found;
}

TLevelDescription TPreviousStats::DescribeLevel(double x, const std::string& prefix) const {
  TLevelDescription description;
  if (!hasRow_) return description;
  description.HasRow = true;
  const TLevel* level = FindLevel(x);
  const TDateTime date = level ? level->Date : beforeHistory_;
  // The age is in whole days, counting neither end: a level dated day 90 seen on day 100 gives 9.
  // With no level found, the fallback date makes the age today minus the earliest date.
  const double days = std::nearbyint(static_cast<double>(DayOf(TDataNode::CurrentTime())) - date - 1);
  // Clamped so that the cast to int32 is defined for any date.
  description.Days = static_cast<std::int32_t>(std::clamp(days, -2147483648.0, 2147483647.0));
  // When no level is found, the text stays empty and only the age is given.
  if (level) {
    description.Text = prefix + (highs_ ? "Next resistance " : "Next support ") +
                       TAlert::FormatPrice(false, level->Price) + " from " + FormatShortDate(level->Date) +
                       ".";
  }
  return description;
}

TPreviousStats* FindPreviousStats(const std::string& symbol, bool highs, TDataNode& owner) {
  if (highs) {
    // Highs and lows are separate node types, each found or created per symbol, and the link is
    // tied to the owner.
    auto [node, link] = TDataNodeWithStringKey::FindOrCreate<TPreviousHighs>(symbol);
    owner.AddAutoLink(link);
    return node;
  }
  auto [node, link] = TDataNodeWithStringKey::FindOrCreate<TPreviousLows>(symbol);
  owner.AddAutoLink(link);
  return node;
}

// ---------------------------------------------------------------------------------------------------------

TNewHighLowAlert::TNewHighLowAlert(const TParamList& params, bool high)
    : TL1Alert(params), high_(high), history_(FindPreviousStats(Symbol(), high, *this)) {}

double TNewHighLowAlert::Extreme() const {
  const TL1Data* quote = Quote();
  // Returns 0 when the quote or either side of its range is missing.
  if (!quote || quote->High <= 0 || quote->Low <= 0) return 0;
  return high_ ? quote->High : quote->Low;
}

void TNewHighLowAlert::ReportLevel(double price, double move) {
  const std::string text = std::string(high_ ? "New High:  " : "New Low:  ") + FormatPrice(true, move) + ".";
  ReportWithLevel(*this, text, history_->DescribeLevel(price, "  "));
}

void TNewHighLowEach::QuoteChanged() {
  // Only the day's high or low moves it: a quote with the same range would leave everything as it is.
  SleepUntilRangeChanges();
  const double extreme = Extreme();
  // A missing range disarms the alert, so the first range after it only becomes the reference and
  // reports nothing.
  if (extreme == 0) {
    armed_ = false;
    return;
  }
  // lastExtreme_ takes the new value even when nothing is reported.
  const double previous = std::exchange(lastExtreme_, extreme);
  // Example (high): previous 20.00 and extreme 20.50 report a move of 0.50.
  if (armed_ && Beyond(extreme, previous)) ReportLevel(extreme, extreme - previous);
  armed_ = true;
}

void TNewHighLowFiltered::VolatilityChanged() {
  threshold_ = FilterThreshold(*volatility_);
}

void TNewHighLowFiltered::QuoteChanged() {
  // Only the day's high or low moves it (the threshold counts only then): a quote with the same range would
  // leave everything as it is.
  SleepUntilRangeChanges();
  const double x = Extreme();
  if (x == 0) {
    armed_ = false;
    return;
  }
  if (armed_ && Beyond(x, current_)) {
    const TDateTime now = CurrentTime();
    // Reports when the step is larger than the threshold or more than a minute has passed since
    // the last report. Otherwise current_ moves silently while lastReported_ stays put, so the
    // next report includes the steps held back.
    if (std::abs(x - current_) > threshold_ || now > lastReportTime_ + kOneMinute) {
      ReportLevel(x, x - lastReported_);
      lastReported_ = x;
      lastReportTime_ = now;
    }
  }
  if (!armed_) {
    armed_ = true;
    // The first range after arming only sets the base that moves are measured from.
    lastReported_ = x;
  } else if (Beyond(lastReported_, x)) {
    lastReported_ = x;  // the day's extreme moved back (a correction): measure from where it is now
  }
  current_ = x;
}

// ---------------------------------------------------------------------------------------------------------

TNewDailyHighLowLevel::TNewDailyHighLowLevel(const TParamList& params) {
  CheckParamCount(params, 2, "Expected params: (Symbol, High)");
  const std::string symbol = params[0].AsString();
  high_ = params[1].AsBoolean();
  recent_ = Adopt(TRecentHighLow::Find(symbol, high_, TW_METHOD(this, Evaluate)));
  history_ = FindPreviousStats(symbol, high_, *this);
  RunOnDataNodeThread(1, TW_METHOD(this, Evaluate));
}

void TNewDailyHighLowLevel::Evaluate() {
  const double extreme = recent_->Value();
  // With no recent extreme, the state is left as it is.
  if (extreme == 0) return;
  const TLevelDescription level = history_->DescribeLevel(extreme, "  ");
  // Reports only when the age of the next level has grown past both the previous evaluation and
  // the first one seen, so levels already behind the price at the start never fire. The previous
  // evaluation must also have had a history row. Example: first 5, last 5 and now 12 report with
  // quality 12.
  if (lastValid_ && level.HasRow && level.Days > lastDays_ && level.Days > firstDays_) {
    ReportAlert((high_ ? "Crossed daily highs resistance." : "Crossed daily lows support.") + level.Text,
                level.Days);
  }
  lastDays_ = level.Days;
  lastValid_ = level.HasRow;
  // firstDays_ is taken once, from the first evaluation that has a history row.
  if (level.HasRow && !firstSet_) {
    firstDays_ = level.Days;
    firstSet_ = true;
  }
}

// ---------------------------------------------------------------------------------------------------------

TExtendedHoursHighLow::TExtendedHoursHighLow(const TParamList& params) {
  CheckParamCount(params, 2, "Expected params: (Symbol, High)");
  const std::string symbol = params[0].AsString();
  high_ = params[1].AsBoolean();
  history_ = FindPreviousStats(symbol, high_, *this);
  tos_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, OnPrint)));
}

const TTosData* TExtendedHoursHighLow::ExtendedHoursPrint() const {
  const TTosData* print = tos_->Current();
  // Only live prints with FormT set count, and snapshots are ignored.
  if (!print || print->Snapshot || !print->FormT) return nullptr;
  return print;
}

void TPreMarketHighLow::OnPrint() {
  // After the split the extreme resets to 0, so the next day's first pre-market print starts over.
  if (NowTimeOfDayMs() > kExtendedHoursSplitMs) {
    extreme_ = 0;
    return;
  }
  const TTosData* print = ExtendedHoursPrint();
  if (!print) return;
  // The first print only seeds the extreme and reports nothing.
  if (extreme_ == 0) {
    extreme_ = print->Price;
    return;
  }
  if (!Beyond(print->Price, extreme_)) return;
  extreme_ = print->Price;
  ReportWithLevel(*this, std::string("New premarket ") + (high_ ? "high" : "low") + ".",
                  history_->DescribeLevel(print->Price, "  "));
}

TPostMarketHighLow::TPostMarketHighLow(const TParamList& params) : TExtendedHoursHighLow(params) {
  // The quote is looked up without a callback and only read for the day's range when a print
  // arrives.
  l1_ = Adopt(TGenericL1DataNode::Find(params[0].AsString()));
}

void TPostMarketHighLow::OnPrint() {
  if (NowTimeOfDayMs() < kExtendedHoursSplitMs) {
    extreme_ = 0;
    return;
  }
  const TTosData* print = ExtendedHoursPrint();
  if (!print) return;
  const double price = print->Price;
  if (extreme_ == 0) {
    extreme_ = price;
    return;
  }
  if (!Beyond(price, extreme_)) return;
  extreme_ = price;
  std::string extra;
  bool withQuality = false;
  double quality = 0;
  const TL1Data* quote = l1_->Current();
  if (quote && quote->High > 0 && quote->Low > 0) {
    withQuality = true;
    // A print past the day's own extreme sets quality 1, which is then replaced from history. A
    // print short of it adds the approaching note and leaves quality 0, which is still sent as a
    // quality.
    if (Beyond(price, high_ ? quote->High : quote->Low)) {
      quality = 1;
    } else {
      extra = std::string("  Approaching today's ") + (high_ ? "high" : "low") + ".";
    }
  }
  if (withQuality && quality > 0) {
    // Past the day's own extreme: how far back in history the price reaches is the news.
    const TLevelDescription level = history_->DescribeLevel(price, "  ");
    extra = level.Text;
    withQuality = level.HasRow;
    // Adds one to the level's age, so a level 3 days old gives a quality of 4.
    if (level.HasRow) quality = level.Days + 1;
  }
  const std::string text = std::string("New postmarket ") + (high_ ? "high" : "low") + "." + extra;
  // With no quote range, or past the range with no history row, the alert is sent without a
  // quality.
  if (withQuality) {
    ReportAlert(text, quality);
  } else {
    ReportAlert(text);
  }
}

// ---------------------------------------------------------------------------------------------------------

void RegisterNewHighLowAlerts() {
  // Params are Up, then Bid. The bid/ask alerts come as two unfiltered and four filtered variants.
  RegisterClass<TEveryNewHighLowBidAsk>("NewHighAsk", true, false);
  RegisterClass<TEveryNewHighLowBidAsk>("NewLowBid", false, true);
  RegisterClass<TFilteredNewHighLowBidAsk>("NewHighAskFiltered", true, false);
  RegisterClass<TFilteredNewHighLowBidAsk>("NewLowBidFiltered", false, true);
  RegisterClass<TFilteredNewHighLowBidAsk>("NewHighBidFiltered", true, true);
  RegisterClass<TFilteredNewHighLowBidAsk>("NewLowAskFiltered", false, false);
  RegisterClass<TNewHigh>("NewHigh");
  RegisterClass<TNewLow>("NewLow");
  RegisterClass<TNewHighFiltered>("NewHighFiltered");
  RegisterClass<TNewLowFiltered>("NewLowFiltered");
  RegisterClass<TNewDailyHighLowLevel>("CrossedDailyHighsResistance", true);
  RegisterClass<TNewDailyHighLowLevel>("CrossedDailyLowsSupport", false);
  RegisterClass<TPreMarketHighLow>("PreMarketHigh", true);
  RegisterClass<TPreMarketHighLow>("PreMarketLow", false);
  RegisterClass<TPostMarketHighLow>("PostMarketHigh", true);
  RegisterClass<TPostMarketHighLow>("PostMarketLow", false);
}

}  // namespace tarnwell
