/*
 * Alert nodes for one symbol each, all built from a parameter list whose first entry is the
 * symbol. They listen to quotes, prints, or per-symbol value nodes found by name, and call
 * ReportAlert when their condition holds. Most keep a guard (armed_, wasValid_, a phase or a
 * stage) so that a state already present when watching starts, or just after invalid data, is
 * recorded silently rather than reported. Day-based ones clear their state when the day of
 * CurrentTime or of a print changes. Constructors whose input may already hold a value queue a
 * first run with RunOnDataNodeThread.
 */
#include "alerts/definitions/BasicAlerts.h"

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>

#include "framework/Errors.h"
#include "marketdata/FileData.h"
#include "marketdata/VolumeBlocks.h"
#include "marketdata/vendor/VendorField.h"

namespace tarnwell {
namespace {

// Milliseconds per day and per quarter hour; session slots run from 0 (before 06:30) up to
// kLastSlot, so slots 1 to 26 cover 06:30 to 13:00 and 27 is anything later.
constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kSlotMs = 15 * 60000;
constexpr int kLastSlot = 27;

// Output longer than 255 characters is cut short by snprintf rather than overflowing the buffer.
std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

/// The quote when the node holds one, else null.
const TL1Data* QuoteOf(TGenericL1DataNode* node) {
  return node ? node->Current() : nullptr;
}
const TTosData* PrintOf(TGenericTosDataNode* node) {
  return node ? node->Current() : nullptr;
}

// The gap alerts disarm on any quote where one of these four fields is zero or negative.
bool AllAboveZero(const TL1Data& quote) {
  return quote.High > 0 && quote.Low > 0 && quote.Open > 0 && quote.PrevClose > 0;
}

/// trunc(value), or nothing when it is not a number an integer can hold.
std::optional<std::int32_t> TruncatedLevel(double value) {
  // The bounds keep the cast defined; NaN and infinities are refused too. Truncation goes toward
  // zero: 2.9 gives 2 and -2.9 gives -2.
  if (!std::isfinite(value) || value >= 2147483647.0 || value <= -2147483648.0) return std::nullopt;
  return static_cast<std::int32_t>(std::trunc(value));
}

// -1, 0 or 1; NaN gives 0.
int Sign(double value) {
  return (value > 0) - (value < 0);
}

/// The slot holding the start of a span: the ceiling of the quarter hours since 06:30.
int StartSlot(TDateTime time) {
  // Example: 06:44 is 14 minutes in, which rounds up to slot 1; exactly 06:30 gives 0 and so slot
  // 0. The result is capped at kLastSlot.
  const std::int64_t ms = TimeOfDayMs(time) - HoursMinutesMs(6, 30);
  if (ms < 0) return 0;
  return static_cast<int>(std::min<std::int64_t>((ms + kSlotMs - 1) / kSlotMs, kLastSlot));
}

/// The slot holding the end of a span: the floor of the quarter hours since 06:30, plus one.
int EndSlot(TDateTime time) {
  // Example: 06:44 gives 0 + 1 = slot 1, and 06:45 gives 1 + 1 = slot 2. Any time before 06:30 is
  // slot 0.
  const std::int64_t ms = TimeOfDayMs(time) - HoursMinutesMs(6, 30);
  if (ms < 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(ms / kSlotMs + 1, kLastSlot));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

THighVolume::THighVolume(const TParamList& params) {
  CheckParamCount(params, 1, "Assertion failure");
  const std::string symbol = params[0].AsString();
  // Block updates drive OnBlocks. The historical averages are kept linked but do not trigger an
  // evaluation themselves.
  bars_ = Adopt(TNormalVolumeBreakBars::Find(symbol, TW_METHOD(this, OnBlocks)));
  auto [averages, averagesLink] = TAverageHistoricalData::Find(symbol);
  averages_ = averages;
  AddAutoLink(averagesLink);
}

void THighVolume::OnBlocks() {
  const TVolumeBlocks& blocks = bars_->GetBlocks();
  if (blocks.empty()) return;
  // Only the newest block is judged. TDateTime differences are in days, as slotDays below shows.
  const TDateTime start = blocks.back().StartTime;
  const TDateTime end = blocks.back().EndTime;
  const double span = end - start;
  // A block with no duration cannot be given a pace, so it reports at once with full quality.
  if (span == 0) {
    ReportAlert("High instantaneous volume.", 100);
    return;
  }

  std::bitset<kLastSlot + 1> slots;
  const int startSlot = StartSlot(start), endSlot = EndSlot(end);
  // A span longer than a day touches every slot. A span within one day sets its own slots. A span
  // crossing midnight sets the morning slots up to the end and the evening slots from the start.
  if (span > 1) {
    slots.set();
  } else if (DayOf(start) == DayOf(end)) {
    for (int s = startSlot; s <= endSlot; ++s) slots.set(s);
  } else {
    for (int s = 0; s <= endSlot; ++s) slots.set(s);
    for (int s = startSlot; s <= kLastSlot; ++s) slots.set(s);
  }
  // Outside the session the averages are too thin to judge a pace by: the nearest session slot stands in.
  if (slots.test(0)) slots.reset(0).set(1);
  if (slots.test(kLastSlot)) slots.reset(kLastSlot).set(kLastSlot - 1);
  if (slots.none()) return;

  std::int32_t average = 0;
  // The busiest slot the span touches sets the average, which makes the test the strictest one
  // available.
  for (int s = 1; s < kLastSlot; ++s) {
    if (slots.test(s)) average = std::max(average, averages_->PeriodVolume(s));
  }
  const double slotDays = 15.0 / 1440.0;
  const double blockSize = bars_->CurrentBreak();
  // Example: an average of 30000 per slot and a 5-minute span (a third of a slot) give an expected
  // 30000 × 1.5 / 3 = 15000. A block of 40000 is more than twice that, so it is "Very high", with
  // quality (40000 / span) / (30000 / slotDays) = 4.
  const double expected = std::nearbyint(average * 1.5 * span / slotDays);
  if (expected >= blockSize) return;
  const char* strength = 2 * expected < blockSize ? "Very high" : "High";
  double quality = 100;
  // With no average, the expected volume is 0 and any block beyond it reports at the capped
  // quality of 100.
  if (average != 0) quality = std::min(100.0, (blockSize / span) / (average / slotDays));
  // The span in the text runs from the block's start to now, not to the block's end.
  ReportAlert(std::string(strength) + " relative volume during the last " +
                  DescribeTimeSpan(CurrentTime(), start) + ".",
              quality);
}

// ---------------------------------------------------------------------------------------------------------

namespace {
std::string GapReversalText(const TL1Data& quote, double continuation) {
  const std::string gap = TAlert::FormatPrice(true, quote.Open - quote.PrevClose);
  // A continuation that is not positive is worded as "No".
  const std::string kept = continuation > 0 ? TAlert::FormatPrice(false, continuation) : "No";
  return "Gap reversal, Gap=" + gap + ", " + kept + " gap continuation.";
}
}  // namespace

TGapAlert::TGapAlert(const TParamList& params) {
  CheckParamCount(params, 1, "Expected params: (Symbol)");
  auto [l1, link] = TGenericL1DataNode::Find(params[0].AsString(), TW_METHOD(this, OnQuote));
  l1_ = l1;
  // The link is kept so that OnQuote can put this listener to sleep through it.
  l1Link_ = link;
  AddAutoLink(link);
}

void TGapAlert::OnQuote() {
  // A gap is the day's range against the previous close: a quote with the same range, high, low, open and
  // previous close, would leave everything as it is.
  l1_->SleepUntilRangeChanges(*l1Link_);
  Evaluate();
}

TGapRetracementArc::TGapRetracementArc(const TParamList& params) : TGapAlert(params) {
  // Volatility changes re-run Evaluate directly, without the range-change sleep used for quotes.
  volatility_ = Adopt(FindForSymbol("TickVolatility", params[0].AsString(), TW_METHOD(this, Evaluate)));
}

void TGapDownReversal::Evaluate() {
  const TL1Data* quote = QuoteOf(l1_);
  // A gap down needs an open below the previous close; any other quote disarms.
  if (!quote || !AllAboveZero(*quote) || quote->PrevClose <= quote->Open) {
    armed_ = false;
    return;
  }
  // The alert is armed only after a quote whose high stays below the previous close, so a gap
  // already filled when watching starts never reports. Example: close 10, open 9.50, low 9.20,
  // then a high of 10.10 reports a continuation of 0.30 with quality 0.80, the distance recovered
  // from the low.
  if (quote->High > quote->PrevClose && armed_) {
    armed_ = false;
    ReportAlert(GapReversalText(*quote, quote->Open - quote->Low), quote->PrevClose - quote->Low);
    return;
  }
  // A high exactly at the previous close neither arms nor disarms.
  if (quote->High < quote->PrevClose) armed_ = true;
}

void TGapUpReversal::Evaluate() {
  const TL1Data* quote = QuoteOf(l1_);
  // The mirror of the gap-down case: a gap up that a low below the previous close fills, with
  // quality being the distance from the high.
  if (!quote || !AllAboveZero(*quote) || quote->Open <= quote->PrevClose) {
    armed_ = false;
    return;
  }
  if (quote->Low < quote->PrevClose && armed_) {
    armed_ = false;
    ReportAlert(GapReversalText(*quote, quote->High - quote->Open), quote->High - quote->PrevClose);
    return;
  }
  if (quote->Low > quote->PrevClose) armed_ = true;
}

// ---------------------------------------------------------------------------------------------------------

TBlockPrint::TBlockPrint(const TParamList& params) {
  CheckParamCount(params, 1, "Assertion failure");
  const std::string symbol = params[0].AsString();
  // An index gets no nodes at all, so tos_ stays null and OnPrint finds no print.
  if (IsIndexSymbol(symbol)) return;  // an index has no prints of its own
  tos_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, OnPrint)));
  l1_ = Adopt(TGenericL1DataNode::Find(symbol));
  averageVolume_ = Adopt(FindForSymbol("ADVol", symbol, TW_METHOD(this, ComputeThreshold)));
  // Reads the average volume that may already be present, since the ADVol callback fires only on a
  // change.
  RunOnDataNodeThread(1, TW_METHOD(this, ComputeThreshold));
}

void TBlockPrint::ComputeThreshold() {
  // An unknown average counts as liquid: 20000 shares. An average of 1,000,000 or less uses 5000.
  const bool thin = averageVolume_->IsValid() && averageVolume_->GetInteger() <= 1000000;
  threshold_ = thin ? 5000 : 20000;
}

void TBlockPrint::OnPrint() {
  const TTosData* print = PrintOf(tos_);
  // Snapshots restate earlier trades and are not reported.
  if (!print || print->Snapshot || print->Size < threshold_) return;
  std::string text = "Block trade.";
  const TL1Data* quote = QuoteOf(l1_);
  const double price = print->Price;
  // The position against the quote is added only when bid, ask and price are all positive. A
  // crossed or locked quote with the price between them adds nothing. Example: bid 10.00, ask
  // 10.05, price 10.02 gives "Trading between."
  if (quote && quote->BidPrice > 0 && quote->AskPrice > 0 && price > 0) {
    const double bid = quote->BidPrice, ask = quote->AskPrice;
    if (bid > price && ask > price) {
      text += "  Trading below.";
    } else if (bid < price && ask < price) {
      text += "  Trading above.";
    } else if (bid < ask) {
      if (price == bid) {
        text += "  At the bid.";
      } else if (ask > price) {
        text += "  Trading between.";
      } else if (price == ask) {
        text += "  At the ask.";
      }
    }
  }
  if (!print->Exchange.empty()) text += "  (" + ExchangeLongName(print->Exchange) + ")";
  // The print's size becomes the report's quality.
  ReportAlert(text, print->Size);
}

// ---------------------------------------------------------------------------------------------------------

void TGapRetracementArcUp::Evaluate() {
  const TL1Data* quote = QuoteOf(l1_);
  // Without a valid volatility the upward arc cannot judge the gap and disarms.
  if (!quote || !volatility_->IsValid() || !AllAboveZero(*quote)) {
    armed_ = false;
    return;
  }
  const double v = volatility_->GetDouble();
  // The gap up must exceed the volatility; an open within v of the previous close is no gap.
  if (quote->Open <= quote->PrevClose + v) {
    armed_ = false;
    return;
  }
  // The alert reports when the price has retraced into the gap (low between the previous close and
  // the open) and the high then clears the open by more than v. Example: close 10, open 11, v
  // 0.10, low 10.60 gives 40% closure once the high passes 11.10.
  if (quote->High > quote->Open + v && quote->PrevClose < quote->Low && quote->Low < quote->Open && armed_) {
    armed_ = false;
    const double closure = (quote->Open - quote->Low) / (quote->Open - quote->PrevClose) * 100;
    ReportAlert(Format("Crossed above open after %.2f%% gap closure.", closure), closure);
    return;
  }
  // The alert is armed only while the high is still within v of the open, so one rise past that
  // level reports once.
  armed_ = quote->High <= quote->Open + v;
}

void TGapRetracementArcDown::Evaluate() {
  const TL1Data* quote = QuoteOf(l1_);
  if (!quote || !AllAboveZero(*quote)) {
    armed_ = false;
    return;
  }
  // Unlike the upward arc, a symbol without a volatility is judged with a volatility of 0.
  const double v = volatility_->GetDouble();
  if (quote->PrevClose <= quote->Open + v) {
    armed_ = false;
    return;
  }
  // Mirror of the upward arc. Example: close 11, open 10, high 10.40 gives 40% closure once the
  // low drops below 10 - v.
  if (quote->Low < quote->Open - v && quote->Open < quote->High && quote->High < quote->PrevClose && armed_) {
    armed_ = false;
    const double closure = (quote->High - quote->Open) / (quote->PrevClose - quote->Open) * 100;
    ReportAlert(Format("Crossed below open after %.2f%% gap closure.", closure), closure);
    return;
  }
  armed_ = quote->Low >= quote->Open - v;
}

// ---------------------------------------------------------------------------------------------------------

IntraDayHighLow::IntraDayHighLow(const TParamList& params) {
  CheckParamCount(params, 3, "Expected params: (Symbol, Highs, Minutes)");
  highs_ = params[1].AsBoolean();
  minutes_ = params[2].AsInteger();
  // A zero or negative period would divide by zero in the period arithmetic below.
  Assert(minutes_ > 0, "Expected params: (Symbol, Highs, Minutes)");
  const std::int64_t periodMs = std::int64_t{minutes_} * 60000;
  // Rounded up so that a partial last period still gets a number of its own: 7 minutes gives 1440
  // / 7, about 205.7, so 206.
  periodsPerDay_ = static_cast<std::int32_t>(kDayMs / periodMs + (kDayMs % periodMs != 0));
  // There is one text per (minutes, high or low) pair, so only a few lasting texts are ever kept.
  description_ = TLastingText::Keep(Format("New %d minute %s.", minutes_, highs_ ? "high" : "low"));
  tos_ = Adopt(TGenericTosDataNode::Find(params[0].AsString(), TW_METHOD(this, OnPrint)));
}

std::int64_t IntraDayHighLow::PeriodOfTime(TDateTime time) const {
  // Periods count from midnight; numbering them across days as well keeps the last period of one day apart
  // from the same period of the next.
  return DayOf(time) * periodsPerDay_ + TimeOfDayMs(time) / (std::int64_t{minutes_} * 60000);
}

void IntraDayHighLow::OnPrint() {
  const TTosData* print = PrintOf(tos_);
  if (!print) {
    // Losing the print stops the current period from extending its extreme.
    currentValid_ = false;
    return;
  }
  if (print->Snapshot) return;
  const std::int64_t period = PeriodOfTime(print->Time);
  // At a new period, the finished period's extreme becomes the mark to beat, and the current one
  // restarts at this price. The very first print seen only records its period.
  if (lastPeriod_ != kNoPeriod && lastPeriod_ != period) {
    previous_ = current_;
    previousValid_ = currentValid_;
    current_ = print->Price;
    currentValid_ = true;
    reported_ = false;
  } else if (currentValid_ && Beyond(print->Price, current_)) {
    current_ = print->Price;
  }
  // Reports once per period, on the first print beyond the previous period's extreme, and only
  // when that extreme is valid.
  if (previousValid_ && !reported_ && Beyond(print->Price, previous_)) {
    ReportAlert(description_);
    reported_ = true;
  }
  // A print without a time clears the period, so the next print is not taken for a period change.
  lastPeriod_ = print->Time != 0 ? period : kNoPeriod;
}

// ---------------------------------------------------------------------------------------------------------

TLargeBidOrAsk::TLargeBidOrAsk(const TParamList& params) {
  CheckParamCount(params, 2, "Expected args: Symbol, BidSide)");
  const std::string symbol = params[0].AsString();
  bidSide_ = params[1].AsBoolean();
  // Symbols skipped here get no quote node and never report.
  if (IsIndexSymbol(symbol) || IsSlashSymbol(symbol)) return;
  const std::int32_t average = AverageDailyVolumeOf(symbol);
  if (average <= 0 || average > 3000000) return;  // unknown, or so liquid that no size stands out
  // Thinner stocks need a smaller size to stand out: 6000 at up to 1,000,000 shares a day, else
  // 10000.
  threshold_ = average <= 1000000 ? 6000 : 10000;
  l1_ = Adopt(TGenericL1DataNode::Find(symbol, TW_METHOD(this, OnQuote)));
}

void TLargeBidOrAsk::OnQuote() {
  const TL1Data* quote = QuoteOf(l1_);
  const double price = quote ? (bidSide_ ? quote->BidPrice : quote->AskPrice) : 0;
  const std::int32_t size = quote ? (bidSide_ ? quote->BidSize : quote->AskSize) : 0;
  const TDateTime now = CurrentTime();

  if (!quote || price <= 0 || size <= 0) {
    // A missing or empty quote keeps a record of whether the last side was large or small, so that
    // a later large size can be judged against it.
    if (phase_ == phLarge) phase_ = phGoneAfterLarge;
    if (phase_ == phSmall) phase_ = phGoneAfterSmall;
    return;
  }
  if (size < threshold_) {
    // smallSince_ marks when a large size gave way to a small one; staying small does not move it.
    if (phase_ == phLarge || phase_ == phGoneAfterLarge) smallSince_ = now;
    phase_ = phSmall;
    return;
  }

  const char* base = bidSide_ ? "Large Bid Size" : "Large Ask Size";
  const bool afterSmall = phase_ == phStart || phase_ == phGoneAfterSmall || phase_ == phSmall;
  // A large size after a small stretch of more than three minutes starts a new episode, with
  // reports_ back at 1. A shorter lull falls through and continues the old episode.
  if (afterSmall && MsOf(now) - MsOf(smallSince_) > 180000) {
    // A large size already showing when watching starts is not news, but it is the level that later
    // growth and moves are measured from.
    if (phase_ != phStart) ReportAlert(base, size);
    lowPrice_ = highPrice_ = price;
    maxSize_ = size;
    reports_ = 1;
  } else if (reports_ < 5 && (price < lowPrice_ || price > highPrice_ || size > maxSize_)) {
    ++reports_;
    std::string text = base;
    if (size > maxSize_) {
      maxSize_ = size;
      text += " (Size increasing)";
    }
    if (price < lowPrice_) {
      lowPrice_ = price;
      text += " (Price dropping)";
    } else if (price > highPrice_) {
      highPrice_ = price;
      text += " (Price rising)";
    }
    ReportAlert(text, size);
  }
  phase_ = phLarge;
}

// ---------------------------------------------------------------------------------------------------------

TPercentChangeForTheDay::TPercentChangeForTheDay(const TParamList& params) {
  CheckParamCount(params, 2, "Expected params: (Symbol, Up)");
  up_ = params[1].AsBoolean();
  l1_ = Adopt(TGenericL1DataNode::Find(params[0].AsString(), TW_METHOD(this, OnQuote)));
}

void TPercentChangeForTheDay::OnQuote() {
  const std::int64_t today = DayOf(CurrentTime());
  if (today != day_) {
    day_ = today;
    // Starts each day so that the first valid extreme always counts as a move beyond best_.
    best_ = up_ ? 0 : DBL_MAX;
    lastLevel_ = 0;
  }
  bool valid = false;
  const TL1Data* quote = QuoteOf(l1_);
  const double extreme = quote ? (up_ ? quote->High : quote->Low) : 0;
  if (quote && extreme > 0 && quote->PrevClose > 0) {
    valid = true;
    // s > 0 is a new extreme beyond best_. s < 0 means the extreme fell back (a corrected quote),
    // and the level is then lowered so that a climb back can report again.
    const int s = up_ ? Sign(extreme - best_) : Sign(best_ - extreme);
    if (s != 0) {
      best_ = extreme;
      const double move = up_ ? quote->High - quote->PrevClose : quote->PrevClose - quote->Low;
      // Whole percent of the previous close, floored at 0. Example: close 20 with a high of 20.65
      // is 3.25%, so level 3.
      const std::int32_t level = std::max(0, TruncatedLevel(move / quote->PrevClose * 100).value_or(0));
      if (s < 0) {
        lastLevel_ = level;
      } else if (level > lastLevel_ && level > 2) {
        if (wasValid_) ReportAlert(Format("%s %d%% for the day.", up_ ? "Up" : "Down", level), level);
        lastLevel_ = level;
      }
    }
  }
  wasValid_ = valid;
}

// ---------------------------------------------------------------------------------------------------------

TStrongVolume::TStrongVolume(const TParamList& params) {
  CheckParamCount(params, 1, "Expected params: (Symbol)");
  const std::string symbol = params[0].AsString();
  tos_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, OnPrint)));
  averageVolume_ = Adopt(FindForSymbol("ADVol", symbol, TW_METHOD(this, Refresh)));
  RunOnDataNodeThread(1, TW_METHOD(this, Refresh));
}

void TStrongVolume::Refresh() {
  averageDailyVolume_ = averageVolume_->IsValid() ? averageVolume_->GetInteger() : 0;
  enabled_ = averageDailyVolume_ > 0;
  // Disarming makes the next print set lastRatio_ without reporting, so a changed average does not
  // report a jump by itself.
  armed_ = false;
}

void TStrongVolume::OnPrint() {
  if (!enabled_) return;
  // A snapshot restates the day's volume too, which is all this alert reads.
  const TTosData* print = PrintOf(tos_);
  const std::int32_t total = print ? print->TotalVolume : 0;
  if (total <= 0) {
    armed_ = false;
    return;
  }
  // Whole multiples only: 2,500,000 against 1,000,000 is 2. Each new multiple reports once, and a
  // lower ratio, such as the next day's, lowers the mark.
  const std::int32_t ratio = total / averageDailyVolume_;
  if (ratio > lastRatio_ && ratio > 0 && armed_) {
    ReportAlert(Format("Currently at %d x average daily volume.", ratio), ratio);
  }
  lastRatio_ = ratio;
  armed_ = true;
}

// ---------------------------------------------------------------------------------------------------------

TOpeningRangeBreak::TOpeningRangeBreak(const TParamList& params) : resetTime_(clock::Now()) {
  CheckParamCount(params, 3, "Expected params: (Symbol, Up, Minutes)");
  const std::string symbol = params[0].AsString();
  up_ = params[1].AsBoolean();
  minutes_ = params[2].AsInteger();
  description_ =
      TLastingText::Keep(Format("Opening range break%s. (%d minutes)", up_ ? "out" : "down", minutes_));
  // Slash symbols get no print node and never report.
  if (IsSlashSymbol(symbol)) return;
  tos_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, OnPrint)));
  if (IsIndexSymbol(symbol)) {
    exchange_ = ekIndex;
    return;
  }
  auto [fundamental, fundamentalLink] =
      TGenericFundamentalDataNode::Find(symbol, TW_METHOD(this, OnFundamental));
  fundamental_ = fundamental;
  AddAutoLink(fundamentalLink);
  // Fundamentals arrive about once a day, usually before the alert exists: read what is already there.
  RunOnDataNodeThread(1, TW_METHOD(this, OnFundamental));
}

// "$NDX" as a listing is handled as an index; any other non-empty listing is ekOther.
void TOpeningRangeBreak::OnFundamental() {
  const TFundamentalData* data = fundamental_->Current();
  const std::string listed = data ? data->ListedExchange : std::string();
  if (listed.empty()) {
    exchange_ = ekNone;
  } else if (listed == "NASD") {
    exchange_ = ekNasdaq;
  } else if (listed == "NYSE") {
    exchange_ = ekNyse;
  } else if (listed == "$NDX") {
    exchange_ = ekIndex;
  } else {
    exchange_ = ekOther;
  }
}

void TOpeningRangeBreak::OnPrint() {
  const TTosData* print = PrintOf(tos_);
  if (!print || print->FormT || print->Snapshot) return;
  const std::int64_t printMs = MsOf(print->Time);
  if (printMs <= DayOf(CurrentTime()) * kDayMs) return;  // yesterday's print, or no time at all

  // The first print of a day that began after resetTime_ restarts the stages. Moving resetTime_ to
  // that print keeps later prints of the same day from restarting them again.
  if (DayOf(print->Time) * kDayMs > MsOf(resetTime_)) {
    resetTime_ = print->Time;
    stage_ = 0;
  }
  if (stage_ == 0) {
    // Only a print that may open the range asks where it traded: most come once the range is set.
    bool opening = true;
    // For NYSE listings, only a print from NYSE opens the range; for indexes, only a print after
    // 06:30; for all others, any print.
    if (exchange_ == ekNyse) opening = print->Exchange == "NYSE";
    if (exchange_ == ekIndex) opening = TimeOfDayMs(print->Time) > HoursMinutesMs(6, 30);
    if (opening) {
      // Example: an opening print at 06:30:05 with 5 minutes ends the range at 06:35:05. Until
      // then, extreme_ follows the range's high (or low).
      rangeEnd_ = print->Time + minutes_ * kOneMinute;
      extreme_ = print->Price;
      stage_ = 1;
    }
  }
  if (stage_ != 1) return;
  const std::int64_t sinceRangeEnd = printMs - MsOf(rangeEnd_);
  if (sinceRangeEnd <= 0) {
    extreme_ = up_ ? std::max(extreme_, print->Price) : std::min(extreme_, print->Price);
    return;
  }
  // A break at 06:35:30 ends the day silently, being within the minute; one at 06:36:10 reports.
  if (up_ ? print->Price > extreme_ : print->Price < extreme_) {
    stage_ = 2;
    // Done for the day: only a print of a later day starts the next range, so the rest of today's prints
    // need not reach this alert at all. Once a day, the link is looked for rather than kept.
    tos_->SleepUntilDayAfter(*tos_->FindListenerLink(TW_METHOD(this, OnPrint)), MsOf(resetTime_));
    // A break within a minute of the range's end is the range still settling: it ends the day unreported.
    if (sinceRangeEnd > 60000) ReportAlert(description_);
  }
}

// ---------------------------------------------------------------------------------------------------------

TBrightBands::TBrightBands(const TParamList& params) {
  CheckParamCount(params, 2, "Expected params: (Symbol, Up)");
  const std::string symbol = params[0].AsString();
  up_ = params[1].AsBoolean();
  l1_ = Adopt(TGenericL1DataNode::Find(symbol, TW_METHOD(this, Evaluate)));
  auto [volatility, volatilityLink] =
      FindForSymbol("BrightVolatility", symbol, TW_METHOD(this, VolatilityChanged));
  volatility_ = volatility;
  AddAutoLink(volatilityLink);
  RunOnDataNodeThread(1, TW_METHOD(this, VolatilityChanged));
}

void TBrightBands::VolatilityChanged() {
  const double volatility = volatility_->IsValid() ? volatility_->GetDouble() : 0;
  // An unchanged value keeps the levels already reached, so they are not reported again.
  if (volatility == volatilityValue_) return;
  volatilityValue_ = volatility;
  Reset();
  Evaluate();
}

void TBrightBands::Reset() {
  best_ = up_ ? 0 : DBL_MAX;
  lastLevel_ = 0;
  // Clearing wasValid_ makes the next valid evaluation record its level silently.
  wasValid_ = false;
}

void TBrightBands::Evaluate() {
  const std::int64_t today = DayOf(CurrentTime());
  if (today != day_) {
    day_ = today;
    Reset();
  }
  bool valid = false;
  const TL1Data* quote = QuoteOf(l1_);
  const double extreme = quote ? (up_ ? quote->High : quote->Low) : 0;
  // The same ladder as the percent change, with steps of volatility × previous close. Example:
  // close 50, volatility 0.02, high 52.50 gives 2.5 / 0.02 / 50 = 2.5, so "Up 2 standard
  // deviations".
  if (volatilityValue_ > 0 && quote && extreme > 0 && quote->PrevClose > 0) {
    valid = true;
    const int s = up_ ? Sign(extreme - best_) : Sign(best_ - extreme);
    if (s != 0) {
      best_ = extreme;
      const double move = up_ ? extreme - quote->PrevClose : quote->PrevClose - extreme;
      // A move too large for a level is an arithmetic failure: the level stays where it was.
      if (std::optional<std::int32_t> raw = TruncatedLevel(move / volatilityValue_ / quote->PrevClose)) {
        const std::int32_t level = std::max(0, *raw);
        if (s < 0) {
          lastLevel_ = level;
        } else if (level > lastLevel_ && level >= 1) {
          if (wasValid_) {
            ReportAlert(Format("%s %d standard deviation%s for the day.", up_ ? "Up" : "Down", level,
                               level > 1 ? "s" : ""),
                        level);
          }
          lastLevel_ = level;
        }
      }
    }
  }
  wasValid_ = valid;
}

// ---------------------------------------------------------------------------------------------------------

void RegisterBasicAlerts() {
  // Each name maps to a class; the values after the name match the constructors' later parameters
  // (Up or Highs, then Minutes).
  RegisterClass<THighVolume>("HighRelativeVolume");
  RegisterClass<TGapDownReversal>("GapDownReversal");
  RegisterClass<TGapUpReversal>("GapUpReversal");
  RegisterClass<TBlockPrint>("BlockPrint");
  RegisterClass<TGapRetracementArcUp>("GapRetracementArcUp");
  RegisterClass<TGapRetracementArcDown>("GapRetracementArcDown");
  // Twelve registrations, such as "5MinHigh" with (true, 5); each period divides a day evenly.
  for (int minutes : {1, 5, 10, 15, 30, 60}) {
    const std::string stem = std::to_string(minutes) + "Min";
    RegisterClass<IntraDayHighLow>(stem + "High", true, minutes);
    RegisterClass<IntraDayHighLow>(stem + "Low", false, minutes);
  }
  RegisterClass<TLargeBidOrAsk>("LargeBidSize", true);
  RegisterClass<TLargeBidOrAsk>("LargeAskSize", false);
  RegisterClass<TPercentChangeForTheDay>("PercentUpForDay", true);
  RegisterClass<TPercentChangeForTheDay>("PercentDownForDay", false);
  RegisterClass<TStrongVolume>("StrongVolume");
  for (int minutes : {1, 5, 10, 15, 30, 60}) {
    // Names such as "OpeningRangeBreakout5" and "OpeningRangeBreakdown5".
    RegisterClass<TOpeningRangeBreak>("OpeningRangeBreakout" + std::to_string(minutes), true, minutes);
    RegisterClass<TOpeningRangeBreak>("OpeningRangeBreakdown" + std::to_string(minutes), false, minutes);
  }
  RegisterClass<TBrightBands>("BrightBandsUp", true);
  RegisterClass<TBrightBands>("BrightBandsDown", false);
}

}  // namespace tarnwell
