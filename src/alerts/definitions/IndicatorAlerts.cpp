/*
 * Candle-driven alerts, each woken by one feed's callback. NarrowRangeRun counts the narrow
 * candles at the end of the list, and TNR7 reports that count. TWoodieCciBuySell tracks which zone
 * the 20-bar CCI is in and reports when it leaves the extreme zone. TPtsEntrySignals compares the
 * EMA, the close and the regression ends with references saved at the previous evaluation. It
 * reports when all six differences point the same way and refreshes the references after every
 * evaluation.
 */
#include "alerts/definitions/IndicatorAlerts.h"

namespace tarnwell {

std::int32_t NarrowRangeRun(TCandleSpan candles) {
  // A candle at an index below 6 lacks six predecessors and is never narrow. The negated
  // comparison makes a NaN range count as not wider.
  auto narrow = [&](std::size_t i) {
    if (i < 6) return false;
    const double range = candles[i].High - candles[i].Low;
    for (std::size_t k = i - 6; k < i; ++k) {
      if (!(candles[k].High - candles[k].Low > range)) return false;
    }
    return true;
  };
  std::int32_t run = 0;
  // Counts back from the last candle and stops at the first one that is not narrow, so an empty
  // list gives 0. Example: if only the last two candles each have six wider ones before them, the
  // run is 2.
  for (std::size_t i = candles.size(); i-- > 0 && narrow(i);) ++run;
  return run;
}

TNR7::TNR7(const TParamList& params) {
  CheckParamCount(params, 2, "Expected params: (Symbol, Minutes / Bar)");
  auto [series, link] =
      TStandardCandles::Find(params[0].AsString(), params[1].AsInteger(), TW_METHOD(this, OnCandles));
  series_ = series;
  AddAutoLink(link);
}

void TNR7::OnCandles() {
  const TCandleArray candles = series_->GetCandles();
  if (!candles) return;
  const std::int32_t run = NarrowRangeRun(*candles);
  // A run of 0 reports nothing, and the quality is the run length.
  if (run == 1) ReportAlert("NR7", 1);
  if (run > 1) ReportAlert("NR7-" + std::to_string(run), run);
}

TWoodieCciBuySell::TWoodieCciBuySell(const TParamList& params) {
  CheckParamCount(params, 3, "Expected: (Symbol, Minutes Per Bar, Up)");
  minutes_ = params[1].AsInteger();
  up_ = params[2].AsBoolean();
  // Clone() is taken before SetParam, so the symbol is set on the copy.
  TFactoryRef factory = TCCI::MakeFactory(minutes_, 20)->Clone();
  factory->SetParam(kSymbolName, params[0].AsString());
  cci_ = Adopt(factory->GetNode(TW_METHOD(this, OnCci)));
  // Seeds the zone from the current CCI, so that a step out of the extreme zone is judged against
  // where the CCI started.
  if (previous_ == 0) previous_ = Zone();
}

int TWoodieCciBuySell::Zone() {
  if (!cci_->IsValid()) return 0;
  const double cci = cci_->GetDouble();
  // Example (up): a CCI of -120 gives 2, and -80 gives 1.
  return (up_ ? cci <= -100 : cci >= 100) ? 2 : 1;
}

void TWoodieCciBuySell::OnCci() {
  const int zone = Zone();
  // Only a direct step from 2 to 1 reports. Passing through 0 (no value) in between breaks the
  // sequence.
  if (zone == 1 && previous_ == 2) {
    ReportAlert(std::string("CCI ") + (up_ ? "rising above -100" : "falling below +100") + " on a " +
                std::to_string(minutes_) + " minute chart");
  }
  previous_ = zone;
}

TPtsEntrySignals::TPtsEntrySignals(const TParamList& params) {
  CheckParamCount(params, 3, "Expected: (Symbol, Minutes Per Bar, Up)");
  const std::string symbol = params[0].AsString();
  minutes_ = params[1].AsInteger();
  up_ = params[2].AsBoolean();
  series_ = Adopt(TStandardCandles::Find(symbol, minutes_, TW_METHOD(this, Evaluate)));
  long_ = Adopt(TLinearRegressionBase::Find(symbol, minutes_, 23));
  short_ = Adopt(TLinearRegressionBase::Find(symbol, minutes_, 3));
  ema_ = Adopt(TGenericDataNodeFactory::Make<TIntradayEma>(symbol, minutes_, 3)->GetNode());
  // The first references are taken after construction, on the data-node thread.
  RunOnDataNodeThread(1, TW_METHOD(this, UpdateReferences));
}

double TPtsEntrySignals::LastClose() {
  const TCandleArray candles = series_->GetCandles();
  return candles && !candles->empty() ? candles->back().Close : 0;
}

void TPtsEntrySignals::UpdateReferences() {
  if (!ema_->IsValid() || !short_->IsValid()) return;
  double slope = 0, intercept = 0;
  refEma_ = ema_->GetDouble();
  refClose_ = LastClose();
  // Only the third output, the end of the line, is kept as the reference.
  short_->LineEnd(slope, intercept, refShort_);
  ready_ = true;
}

void TPtsEntrySignals::Evaluate() {
  const TLastTransition transition = series_->LastTransition();
  if (transition == ltNew || transition == ltReset) ready_ = false;  // nothing to compare with
  bool signal = false;
  if (ready_ && ema_->IsValid() && short_->IsValid() && long_->IsValid()) {
    const double d = up_ ? 1 : -1;
    double slope = 0, intercept = 0, shortEnd = 0, longEnd = 0;
    short_->LineEnd(slope, intercept, shortEnd);
    long_->LineEnd(slope, intercept, longEnd);
    const double ema = ema_->GetDouble();
    const double close = LastClose();
    const double differences[] = {ema - refEma_,  close - refClose_, shortEnd - refShort_,
                                  shortEnd - ema, longEnd - close,   longEnd - shortEnd};
    signal = true;
    // All six differences must have the sign of d, so a single zero difference blocks the signal.
    for (double difference : differences) signal = signal && d * difference > 0;
    // Reports only on the step from off to on.
    if (signal && !signalOn_) {
      // Example (up): longEnd 50, StdDev 2 and close 47 give target 52 and quality 5.
      const double target = longEnd + d * long_->StdDev();
      std::string text = std::string("PTS ") + (up_ ? "long" : "short") + " entry signal, " +
                         std::to_string(minutes_) + " minute chart.";
      if (lastReportTime_ > 0) {
        text +=
            "  Previously reported " + DescribeTimeSpan(series_->LastStartTime(), lastReportTime_) + " ago.";
      }
      ReportAlert(text, d * (target - close));
      lastReportTime_ = series_->LastStartTime();
    }
  }
  signalOn_ = signal;
  // The references move to this evaluation, so the next candle is compared with this one. After
  // ltNew or ltReset only this one evaluation is skipped, because ready_ comes back here once the
  // nodes are valid.
  UpdateReferences();
}

void RegisterIndicatorAlerts() {
  for (int minutes : {5, 15, 30, 90}) {
    RegisterClass<TPtsEntrySignals>("PtsEntryUp" + std::to_string(minutes), minutes, true);
    RegisterClass<TPtsEntrySignals>("PtsEntryDown" + std::to_string(minutes), minutes, false);
  }
  RegisterClass<TNR7>("NR7-15", 15);
  RegisterClass<TWoodieCciBuySell>("WoodiesCciEntryUp3", 3, true);
  RegisterClass<TWoodieCciBuySell>("WoodiesCciEntryDown3", 3, false);
}

}  // namespace tarnwell
