/*
 * Computes relative volume and the two running detectors. TRelativeVolume rebuilds, on the first
 * read after its averages change, a table of normal cumulative volume at 15-minute steps from
 * 06:30, then divides the day's volume by the value interpolated for now. The fast detector is
 * shared by every TRunning of a symbol and price source. It keeps the high and low of three
 * 30-second buckets and notifies only when the quote leaves the oldest bucket's range by more than
 * the volatility over √5. TIntermediateRunning closes 30-second periods on quotes or prints, turns
 * each period's entry furthest against the run into a pivot, and scores the best exit against
 * every pivot.
 */
#include "alerts/definitions/RunningAlerts.h"

#include <algorithm>
#include <cmath>

#include "marketdata/vendor/VendorField.h"

namespace tarnwell {
namespace {

// Hands the found node's link to owner as an automatic link, so callers keep only the node.
TGenericDataNode* NamedValue(TDataNode& owner, const char* name, const std::string& symbol,
                             TCallback callback) {
  auto [node, link] = FindForSymbol(name, symbol, std::move(callback));
  owner.AddAutoLink(link);
  return node;
}

// The fast detector's bucket length and the intermediate detector's period length.
constexpr double kBucket = 30 * kOneSecond;

}  // namespace

// --- Relative volume -------------------------------------------------------------------------------------

TRelativeVolume::TRelativeVolume(const TParamList& params) {
  CheckParamCount(params, 1, "Assertion failure");
  const std::string symbol = params[0].AsString();
  // A volume change only notifies; the ratio itself is worked out when read.
  volume_ = NamedValue(*this, "Volume", symbol, TW_METHOD(this, NotifyListeners));
  // A change of the averages only marks the table stale, and the next read rebuilds it.
  averages_ = Adopt(TAverageHistoricalData::Find(symbol, TW_METHOD(this, AveragesChanged)));
}

void TRelativeVolume::AveragesChanged() {
  tableReady_ = false;
  NotifyListeners();
}

// Entry i+1 holds the normal volume up to the end of the i-th 15-minute period after 06:30. Entry
// 1 is the pre-market volume alone, and entry 27 is the total after 26 periods, at 13:00. Entry 0
// is never read.
void TRelativeVolume::BuildTable() {
  tableReady_ = true;
  expected_.fill(0);
  // Asked once per table rather than at every read: the averages tell when their file changes.
  hasData_ = averages_->HasData();
  if (!hasData_) return;
  expected_[1] = averages_->PreMarketVolume();
  for (int i = 1; i <= 26; ++i) expected_[i + 1] = expected_[i] + averages_->PeriodVolume(i);
}

double TRelativeVolume::Expected(TDateTime now) const {
  // a counts 15-minute periods since 06:30. At 06:37:30, a is 0.5, so the result lies halfway
  // between entries 1 and 2: the pre-market volume plus half the first period's volume. Past the
  // 26th period the total holds.
  const double a = static_cast<double>(TimeOfDayMs(now) - HoursMinutesMs(6, 30)) / (15 * 60000.0);
  if (a < 0) return 0;
  if (a > 26) return expected_[27];
  const int k = static_cast<int>(a);
  const double f = a - k;
  return (1 - f) * expected_[static_cast<std::size_t>(k + 1)] +
         f * expected_[static_cast<std::size_t>(k + 2)];
}

// Rebuilds a stale table first, so every read sees the current averages.
bool TRelativeVolume::Ready(double& expected) {
  if (!tableReady_) BuildTable();
  const TDateTime now = CurrentTime();
  // No normal volume yet (no history) makes a ratio meaningless, so the value is not valid then.
  if (TimeOfDayMs(now) <= HoursMinutesMs(6, 30) || !hasData_ || !volume_->IsValid()) return false;
  expected = Expected(now);
  return expected > 0;
}

bool TRelativeVolume::IsValid() {
  double expected = 0;
  return Ready(expected);
}

bool TRelativeVolume::ReadDouble(double& value) {
  double expected = 0;
  if (!Ready(expected)) return false;
  value = volume_->GetInteger() / expected;
  return true;
}

// Unlike Ready, there is no time or history check: before 06:30, or without averages, the table
// gives 0 and the value reads 0.
double TRelativeVolume::GetDouble() {
  if (!tableReady_) BuildTable();
  const double expected = Expected(CurrentTime());
  if (expected <= 0 || !volume_->IsValid()) return 0;
  return volume_->GetInteger() / expected;
}

// --- Fast running ----------------------------------------------------------------------------------------

TRunningCommon::TRunningCommon(const std::string& symbol) {
  // No callback: the volatility is read at each price change, and its own changes trigger nothing.
  volatility_ = NamedValue(*this, "TickVolatility", symbol, {});
}

// Rounds up to the next 30-second mark of the day, and a time already on a mark stays. For
// example, 10:00:07 gives 10:00:30.
TDateTime TRunningCommon::NextBoundary(TDateTime now) {
  const TDateTime date = std::floor(now);
  const std::int64_t ms = TimeOfDayMs(now);
  const std::int64_t step = 30000;
  return date + static_cast<double>((ms + step - 1) / step * step) / (kSecondsPerDay * 1000);
}

void TRunningCommon::PricesChanged() {
  eventKind_ = ekNone;
  double low = 0, high = 0;
  // Without prices or a usable volatility the buckets are dropped and rebuilt from the next good
  // quote.
  if (!GetQuotePrices(low, high) || !volatility_->IsValid() || volatility_->GetDouble() < 0.001) {
    initialized_ = false;
    return;
  }
  const double previousLow = lowQuote_, previousHigh = highQuote_;
  lowQuote_ = low;
  highQuote_ = high;
  const TDateTime now = CurrentTime();
  // On the first quote, or when the clock moved back by more than a minute, all three buckets
  // start from this quote.
  if (!initialized_ || now + kOneMinute < bucketEnd_) {
    std::fill(std::begin(maxHigh_), std::end(maxHigh_), highQuote_);
    std::fill(std::begin(minLow_), std::end(minLow_), lowQuote_);
    bucketEnd_ = NextBoundary(now);
    initialized_ = true;
    return;
  }
  // Slot 2 is the current bucket and slot 0 the oldest. More than a minute past the end, every
  // slot takes the last quote before now. More than 30 s past, one bucket was skipped, so slots 0
  // and 1 take the old slot 2. Otherwise every slot shifts down by one. The new slot 2 starts from
  // the previous quote.
  const TDateTime past = now - bucketEnd_;
  if (past > 0) {
    if (past > kOneMinute) {
      std::fill(std::begin(maxHigh_), std::end(maxHigh_), previousHigh);
      std::fill(std::begin(minLow_), std::end(minLow_), previousLow);
    } else if (past > kBucket) {
      maxHigh_[0] = maxHigh_[1] = maxHigh_[2];
      maxHigh_[2] = previousHigh;
      minLow_[0] = minLow_[1] = minLow_[2];
      minLow_[2] = previousLow;
    } else {
      maxHigh_[0] = maxHigh_[1];
      maxHigh_[1] = maxHigh_[2];
      maxHigh_[2] = previousHigh;
      minLow_[0] = minLow_[1];
      minLow_[1] = minLow_[2];
      minLow_[2] = previousLow;
    }
    bucketEnd_ = NextBoundary(now);
  }
  // The factor is 1 at a bucket's end and near 2 just after a boundary. For example, 10 s before
  // the end it is 60/50 = 1.2, which scales the quality by 1.44.
  const double threshold = volatility_->GetDouble() / std::sqrt(5.0);
  const double factor = kOneMinute / (kOneMinute - (bucketEnd_ - now));
  // Down when even the current high is below the oldest low by more than the threshold. With
  // volatility 0.5 the threshold is about 0.224, so a slot-0 low of 10.00 and a high of 9.70 give
  // a quality of about 1.34 × factor².
  if (minLow_[0] - highQuote_ > threshold) {
    move_ = lowQuote_ - minLow_[0];
    eventQuality_ = (minLow_[0] - highQuote_) / threshold * factor * factor;
    eventKind_ = ekDown;
    NotifyListeners();
    // The lows restart from the current low, so the same drop is not reported again.
    std::fill(std::begin(minLow_), std::end(minLow_), lowQuote_);
  } else if (lowQuote_ - maxHigh_[0] > threshold) {
    move_ = highQuote_ - maxHigh_[0];
    eventQuality_ = (lowQuote_ - maxHigh_[0]) / threshold * factor * factor;
    eventKind_ = ekUp;
    NotifyListeners();
    std::fill(std::begin(maxHigh_), std::end(maxHigh_), highQuote_);
  }
  // The kind is set only during the notification; at any other time readers see ekNone.
  eventKind_ = ekNone;
  // Folds this quote into the current bucket.
  minLow_[2] = std::min(lowQuote_, minLow_[2]);
  maxHigh_[2] = std::max(highQuote_, maxHigh_[2]);
}

TRunningCommonBBO::TRunningCommonBBO(const std::string& symbol) : TRunningCommon(symbol) {
  l1_ = Adopt(TGenericL1DataNode::Find(symbol, TW_METHOD(this, PricesChanged)));
}

// Takes the lower and higher of bid and ask in either order, and fails when the lower is not above
// 0.
bool TRunningCommonBBO::GetQuotePrices(double& low, double& high) {
  if (!l1_->IsValid()) return false;
  const TL1Data& q = *l1_->GetData();
  low = std::min(q.BidPrice, q.AskPrice);
  high = std::max(q.BidPrice, q.AskPrice);
  return low > 0;
}

TRunningCommonTosOnly::TRunningCommonTosOnly(const std::string& symbol) : TRunningCommon(symbol) {
  tos_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, PricesChanged)));
}

bool TRunningCommonTosOnly::GetQuotePrices(double& low, double& high) {
  if (!tos_->IsValid()) return false;
  low = high = tos_->GetData()->Price;
  return low > 0;
}

TRunning::TRunning(const TParamList& params) {
  CheckParamCount(params, 2, "Expected params: (Symbol, Up)");
  const std::string symbol = params[0].AsString();
  up_ = params[1].AsBoolean();
  // Index symbols use the print-based detector. FindOrCreate keys each kind by symbol, so every
  // TRunning of a symbol shares one detector.
  if (IsIndexSymbol(symbol)) {
    auto [common, link] =
        TDataNodeWithStringKey::FindOrCreate<TRunningCommonTosOnly>(symbol, TW_METHOD(this, Evaluate));
    common_ = common;
    AddAutoLink(link);
  } else {
    auto [common, link] =
        TDataNodeWithStringKey::FindOrCreate<TRunningCommonBBO>(symbol, TW_METHOD(this, Evaluate));
    common_ = common;
    AddAutoLink(link);
  }
}

// Runs on each notification of the shared detector, and each alert reports only its own direction.
void TRunning::Evaluate() {
  const std::string move = FormatPrice(true, common_->Move());
  if (up_ && common_->EventKind() == TRunningCommon::ekUp) {
    ReportAlert("Running up:  " + move + " in less than one minute.", common_->EventQuality());
  } else if (!up_ && common_->EventKind() == TRunningCommon::ekDown) {
    ReportAlert("Running down:  " + move + " in less than one minute.", common_->EventQuality());
  }
}

// --- Intermediate running --------------------------------------------------------------------------------

TIntermediateRunning::TIntermediateRunning(const TParamList& params) {
  CheckParamCount(params, 2, "Expected: (Symbol, Up)");
  const std::string symbol = params[0].AsString();
  up_ = params[1].AsBoolean();
  l1_ = Adopt(TGenericL1DataNode::Find(symbol, TW_METHOD(this, QuoteChanged)));
  tos_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, PrintChanged)));
  volatilityNode_ = NamedValue(*this, "TickVolatility", symbol, TW_METHOD(this, VolatilityChanged));
  // Runs VolatilityChanged once through the data node thread, so the volatility is read without
  // waiting for a change.
  RunOnDataNodeThread(1, TW_METHOD(this, VolatilityChanged));
}

void TIntermediateRunning::Reset() {
  pivotCount_ = 0;
  initialized_ = false;
}

void TIntermediateRunning::VolatilityChanged() {
  // An unchanged valid value keeps the pivots. Any change, or loss of the value (taken as 0),
  // drops them, because their scores were made with the old value.
  if (volatilityNode_->IsValid() && volatilityNode_->GetDouble() == volatility_) return;
  volatility_ = volatilityNode_->IsValid() ? volatilityNode_->GetDouble() : 0;
  Reset();
}

// For an up run the exit is the lower side and the entry the higher; a down run reverses them.
bool TIntermediateRunning::Sides(double& exit, double& entry) const {
  if (!l1_->IsValid()) return false;
  const TL1Data& q = *l1_->GetData();
  if (q.BidPrice <= 0 || q.AskPrice <= 0) return false;
  const double low = std::min(q.BidPrice, q.AskPrice), high = std::max(q.BidPrice, q.AskPrice);
  exit = up_ ? low : high;
  entry = up_ ? high : low;
  return true;
}

// Opens a 30-second period at the current quote. The candidate follows the period's entry furthest
// against the run and becomes a pivot at close.
void TIntermediateRunning::StartPeriod(TDateTime now) {
  double exit = 0, entry = 0;
  if (!Sides(exit, entry)) return;
  periodStart_ = now;
  bestExit_ = exit;
  bestEntry_ = entry;
  bestTime_ = now;
  candidate_ = entry;
  candidateTime_ = now;
  candidateCurrent_ = true;
  initialized_ = true;
}

void TIntermediateRunning::QuoteChanged() {
  double exit = 0, entry = 0;
  if (!Sides(exit, entry)) {
    Reset();
    return;
  }
  // With volatility 0 no period runs, since every score divides by it.
  if (volatility_ == 0) return;
  const TDateTime now = CurrentTime();
  if (!initialized_) {
    StartPeriod(now);
    return;
  }
  // A quote 30 s or more after the period began closes it, and StartPeriod in ClosePeriod takes
  // this quote as the new start.
  if (now - periodStart_ >= kBucket) {
    ClosePeriod(now);
    return;
  }
  if (Beyond(exit, bestExit_)) {
    bestExit_ = exit;
    bestEntry_ = entry;
    bestTime_ = now;
  }
  // An entry moving with the run leaves the candidate behind, no longer equal to the quote.
  if (Beyond(entry, candidate_)) {
    candidateCurrent_ = false;
    return;
  }
  candidate_ = entry;
  bestTime_ = now;
  candidateCurrent_ = true;
}

// Prints only close an expired period, so a quiet quote does not hold a period open.
void TIntermediateRunning::PrintChanged() {
  if (!initialized_ || volatility_ == 0) return;
  const TDateTime now = CurrentTime();
  if (now - periodStart_ >= kBucket) ClosePeriod(now);
}

// The pivot before the removed one keeps the higher of their best scores, so a later report must
// still beat it.
void TIntermediateRunning::RemovePivot(int k) {
  if (k > 0) pivots_[k - 1].BestScore = std::max(pivots_[k - 1].BestScore, pivots_[k].BestScore);
  for (int i = k; i + 1 < pivotCount_; ++i) pivots_[i] = pivots_[i + 1];
  --pivotCount_;
}

// Runs with all 7 slots full. It picks the adjacent pair with the smallest gap in time, each gap
// weighted by 2^(i-1), so older pivots are thinned first. A pair that starts at the oldest pivot
// loses pivot 1.
void TIntermediateRunning::Thin() {
  int best = 1;
  double smallest = 0;
  for (int i = 1; i <= 6; ++i) {
    const double gap = (pivots_[i].Time - pivots_[i - 1].Time) * std::pow(2.0, i - 1);
    if (i == 1 || gap < smallest) {
      smallest = gap;
      best = i;
    }
  }
  if (best == 1) {
    RemovePivot(1);
    return;
  }
  // After the last pivot, the candidate serves as the next neighbour. The one of the pair farther
  // from the outer neighbours' midpoint is removed. For example, neighbours 10 and 12 give a
  // midpoint of 11, so pivots 10.5 and 11.2 lose 10.5.
  const double after = best == 6 ? candidate_ : pivots_[best + 1].Price;
  const double middle = (pivots_[best - 2].Price + after) / 2;
  if (std::fabs(pivots_[best].Price - middle) < std::fabs(pivots_[best - 1].Price - middle)) {
    RemovePivot(best - 1);
  } else {
    RemovePivot(best);
  }
}

void TIntermediateRunning::ClosePeriod(TDateTime now) {
  while (pivotCount_ > 0 && !Beyond(candidate_, pivots_[pivotCount_ - 1].Price)) RemovePivot(pivotCount_ - 1);
  // At most one pivot older than 25 minutes goes at each close.
  if (pivotCount_ > 0 && pivots_[0].Time < now - 25 * kOneMinute) RemovePivot(0);
  if (pivotCount_ == kMaxPivots) Thin();
  // A candidate still equal to the quote at close is dated now.
  if (candidateCurrent_) candidateTime_ = now;
  pivots_[pivotCount_++] = TPivot{candidate_, candidateTime_, 0};
  // Evaluates before StartPeriod resets the best exit and entry.
  Evaluate(now);
  StartPeriod(now);
}

// Scores the best exit against each pivot at least 30 s older than it: the distance, over the root
// of the elapsed 15-minute spans, over the volatility. For example, a pivot at 20.00, 15 minutes
// before a best exit of 20.30, with volatility 0.10, scores 3.
void TIntermediateRunning::Evaluate(TDateTime now) {
  double runningBest = 0;
  int chosen = -1;
  int lastConsidered = -1;
  for (int i = 0; i < pivotCount_; ++i) {
    TPivot& pivot = pivots_[i];
    if (!(pivot.Time < bestTime_ - kBucket)) continue;  // too close to the best quote to score
    const double score =
        Dist(bestExit_, pivot.Price) / std::sqrt((bestTime_ - pivot.Time) / (15 * kOneMinute)) / volatility_;
    if (chosen < 0 || score > runningBest) {
      chosen = i;
      runningBest = score;
    }
    lastConsidered = i;
    // A choice survives only while it beats the BestScore of the pivot just scored; otherwise the
    // next pivot starts afresh.
    if (!(runningBest > pivot.BestScore)) chosen = -1;
  }
  if (chosen < 0) return;
  TPivot& last = pivots_[lastConsidered];
  // Recording the score on the last scored pivot means the move reports again only if it grows.
  last.BestScore = std::max(last.BestScore, runningBest);
  // Reports only a best quote from the last minute with a score above 2.
  if (now - bestTime_ > kOneMinute || !(runningBest > 2)) return;
  ReportAlert(std::string("Running ") + (up_ ? "up" : "down") + ": " +
                  FormatPrice(true, bestEntry_ - pivots_[chosen].Price) + " in " +
                  DescribeTimeSpan(bestTime_, pivots_[chosen].Time),
              runningBest);
}

void RegisterRunningAlerts() {
  RegisterClass<TRelativeVolume>("RelVol");
  RegisterFactory("RunningUp", TGenericDataNodeFactory::Make<TRunning>(SymbolNamePlaceHolder(), true));
  RegisterFactory("RunningDown", TGenericDataNodeFactory::Make<TRunning>(SymbolNamePlaceHolder(), false));
  RegisterFactory("RunningUpIntermediate",
                  TGenericDataNodeFactory::Make<TIntermediateRunning>(SymbolNamePlaceHolder(), true));
  RegisterFactory("RunningDownIntermediate",
                  TGenericDataNodeFactory::Make<TIntermediateRunning>(SymbolNamePlaceHolder(), false));
}

}  // namespace tarnwell
