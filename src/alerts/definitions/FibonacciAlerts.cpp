/*
 * Turns the turning points of the volume blocks into retracement goals and checks live prints
 * against them. BuildFibGoals pairs each swing start with the farthest extreme reached after it
 * and keeps only the goals the price has not yet come back to. FindFibQuietBand reduces the goals
 * to one signed band where no print can change any goal, and CheckFibGoals removes the goals a
 * print breaks or reaches. TFibBuySellSignal rebuilds goals_ and quiet_ whenever the turning
 * points change, and reports each goal a print reaches. quiet_ has to be recomputed after every
 * change to goals_, or prints are filtered against stale bounds.
 */
#include "alerts/definitions/FibonacciAlerts.h"

#include <algorithm>
#include <limits>

namespace tarnwell {

TGoalSet BuildFibGoals(const TVBMMTurningPoints& detected, const TVolumeBlocks& blocks, double pullback,
                       bool buy) {
  // Written for buy goals (swings up); d mirrors every comparison for sell goals.
  const double d = buy ? 1 : -1;
  TGoalSet goals;
  if (detected.empty()) return goals;
  TVBMMTurningPoints t = detected;
  const auto blockCount = static_cast<std::int32_t>(blocks.size());
  // The swing still under way ends, for now, at the farthest block since the last turn.
  if (t.back().IsMin == buy) {
    std::int32_t best = -1;
    for (std::int32_t k = t.back().BlockIndex; k < blockCount; ++k) {
      const double price = buy ? blocks[k].Upper : blocks[k].Lower;
      // Ties go to the later block (>=), so a repeated extreme places the provisional end at its
      // latest block. If the last turn's block index is at or past the block count, best stays -1
      // and nothing is appended.
      if (best < 0 || d * price >= d * (buy ? blocks[best].Upper : blocks[best].Lower)) best = k;
    }
    // The appended point has IsMin = !buy, which makes it a swing end, so t now ends on an end and
    // the pairing loop can start there.
    if (best >= 0) t.push_back({buy ? blocks[best].Upper : blocks[best].Lower, best, !buy});
  }
  const auto n = static_cast<std::int32_t>(t.size());
  std::int32_t top = n - 1;
  // How far back the price has come since the swing's end: the lowest (highest) block since.
  double since = d * std::numeric_limits<double>::infinity();
  // The scan starts at the swing end's own block. With no blocks from there on, since keeps its
  // signed infinity, and every goal of that extreme counts as not yet retraced.
  for (std::int32_t k = t[top].BlockIndex; k < blockCount; ++k) {
    const double price = buy ? blocks[k].Lower : blocks[k].Upper;
    since = buy ? std::min(since, price) : std::max(since, price);
  }
  // Steps back two turns at a time over swing ends (j) and their starts (j - 1). top holds the
  // farthest end seen from j onward, so an older start is paired with the extreme the price later
  // reached, not only with its own nearest end.
  for (std::int32_t j = n - 1; j > 0; j -= 2) {
    if (d * t[j].Price > d * t[top].Price) {
      // When an older end beats the current top, the turning points between them are folded into
      // since, because they are the pullbacks that followed the new top.
      for (std::int32_t k = j; k < top; ++k)
        since = buy ? std::min(since, t[k].Price) : std::max(since, t[k].Price);
      top = j;
    }
    const std::int32_t b = j - 1;
    bool lowest = true;
    // A start counts only if no later turning point before top went past it. If one did, that
    // later start already covers this stretch of the swing.
    for (std::int32_t k = b + 1; k < top; ++k) lowest = lowest && d * t[b].Price <= d * t[k].Price;
    if (!lowest) continue;
    const double origin = t[b].Price, extreme = t[top].Price;
    // Example (buy, pullback 0.5): origin 10 and extreme 20 give level 15, and the goal is kept
    // only while since stays above 15.
    const double level = extreme - (extreme - origin) * pullback;
    if (d * since > d * level) goals.push_back({t[b].BlockIndex, origin, extreme, level});
  }
  return goals;
}

std::vector<TGoal> CheckFibGoals(TGoalSet& goals, double price, bool buy) {
  const double d = buy ? 1 : -1;
  std::vector<TGoal> reported;
  // The loop runs downward, so the swap-with-last removal below only moves entries that were
  // already visited into slot i. Each goal is looked at once per call, but the order of the set is
  // not kept.
  for (std::size_t i = goals.size(); i-- > 0;) {
    const TGoal goal = goals[i];
    if (d * price > d * goal.Extreme) {
      // The swing went on past its end: it is another swing now.
    } else if (d * price <= d * goal.Level) {
      // Goals of one extreme stand side by side; a print past several of their levels reports the first only.
      const bool coveredByPrevious =
          i > 0 && d * price <= d * goals[i - 1].Level && goals[i - 1].Extreme == goal.Extreme;
      // goals[i - 1] is still untouched here. It is the next more recent start of the same
      // extreme, with its level nearer the extreme, so it is reported when the loop reaches it,
      // unless it is covered in turn.
      if (!coveredByPrevious) reported.push_back(goal);
    } else {
      continue;
    }
    goals[i] = goals.back();
    goals.pop_back();
  }
  return reported;
}

TFibQuietBand FindFibQuietBand(const TGoalSet& goals, bool buy) {
  // A goal whose level or extreme is not a number never meets the price there, and leaves the band as it is.
  const double d = buy ? 1 : -1;
  // An empty set gives (-inf, +inf), so every print counts as quiet. Example (buy): goals (level
  // 15, extreme 20) and (level 12, extreme 18) give Above 15 and UpTo 18, and a print at 16
  // neither reaches a level nor passes an extreme.
  TFibQuietBand band{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (const TGoal& goal : goals) {
    band.Above = std::max(band.Above, d * goal.Level);
    band.UpTo = std::min(band.UpTo, d * goal.Extreme);
  }
  return band;
}

TFibBuySellSignal::TFibBuySellSignal(const TParamList& params, bool buy) : buy_(buy) {
  CheckParamCount(params, 3, "Expected args: Symbol, Pullback, Pullback string");
  symbol_ = params[0].AsString();
  pullback_ = params[1].AsDouble();
  pullbackText_ = params[2].AsString();
  // The feed lookups are left to Init, which runs on the data-node thread.
  RunOnDataNodeThread(1, TW_METHOD(this, Init));
}

void TFibBuySellSignal::Init() {
  auto [tos, tosLink] = TGenericTosDataNode::Find(symbol_, TW_METHOD(this, NewTosData));
  tos_ = tos;
  AddAutoLink(tosLink);
  tosLink->SetReceiveInput(true);
  auto [points, pointsLink] = TVolumeBlockMinAndMax::Find(symbol_, TW_METHOD(this, RebuildGoals));
  turningPoints_ = points;
  AddAutoLink(pointsLink);
  pointsLink->SetReceiveInput(true);
  // Builds the first goal set at once. After this, the turning-points callback rebuilds it.
  RebuildGoals();
}

void TFibBuySellSignal::RebuildGoals() {
  goals_ =
      BuildFibGoals(turningPoints_->GetTurningPoints(), turningPoints_->GetVolumeBlocks(), pullback_, buy_);
  quiet_ = FindFibQuietBand(goals_, buy_);
}

void TFibBuySellSignal::NewTosData() {
  const TTosData* print = tos_->Current();
  if (!print || print->Snapshot || goals_.empty()) return;
  // Inside the band no goal can be reached or broken, so CheckFibGoals is skipped.
  if (quiet_.Holds(print->Price, buy_)) return;
  const std::vector<TGoal> reported = CheckFibGoals(goals_, print->Price, buy_);
  quiet_ = FindFibQuietBand(goals_, buy_);
  if (reported.empty()) return;
  const TVolumeBlocks& blocks = turningPoints_->GetVolumeBlocks();
  const auto blockCount = static_cast<double>(blocks.size());
  for (const TGoal& goal : reported) {
    const TDateTime start =
        static_cast<std::size_t>(goal.BlockIndex) < blocks.size() ? blocks[goal.BlockIndex].StartTime : 0;
    const std::string text = std::string("Fibonacci ") + (buy_ ? "buy" : "sell") + " signal.  Retraced " +
                             pullbackText_ + " from " + (buy_ ? "resistance (" : "support (") +
                             FormatPrice(false, goal.Extreme) + ") back to " +
                             (buy_ ? "support (" : "resistance (") + FormatPrice(false, goal.Origin) +
                             ").  Started " + DescribeTimeSpan(CurrentTime(), start) + " ago.";
    // Quality grows with the swing's age in blocks: with 100 blocks, a goal starting at block 60
    // scores (100 - 60) / 4 = 10.
    ReportAlert(text, (blockCount - goal.BlockIndex) / 4);
  }
}

void RegisterFibonacciAlerts() {
  const struct {
    const char* suffix;
    double pullback;
    const char* text;
  } levels[] = {{"38", 0.381966, "38.1966%"},
                {"50", 0.5, "50%"},
                {"62", 0.618034, "61.8034%"},
                {"79", 0.786151, "78.6151%"}};
  // Each of the four fractions registers one buy class and one sell class, which makes eight
  // names.
  for (const auto& level : levels) {
    RegisterClass<TFibBuySignal>(std::string("FibBuy") + level.suffix, level.pullback,
                                 std::string(level.text));
    RegisterClass<TFibSellSignal>(std::string("FibSell") + level.suffix, level.pullback,
                                  std::string(level.text));
  }
}

}  // namespace tarnwell
