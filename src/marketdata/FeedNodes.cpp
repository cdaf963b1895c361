#include "marketdata/FeedNodes.h"

#include <algorithm>

#include "framework/Clock.h"

namespace tarnwell {

const char* TopTenListTypeName(std::uint8_t type) {
  static const char* const names[] = {"Gainers", "Losers", "Volume"};
  return type < 3 ? names[type] : "";
}

const char* TopTenExchangeName(std::uint8_t exchange) {
  static const char* const names[] = {"NYSE", "AMEX", "NASDAQ", "OPRA"};
  return exchange < 4 ? names[exchange] : "";
}

TGenericL1DataNode::TRange TGenericL1DataNode::CurrentRange() {
  const TL1Data* quote = Current();
  if (!quote) return {};
  return {true, quote->High, quote->Low, quote->Open, quote->PrevClose};
}

void TGenericL1DataNode::SleepUntilRangeChanges(TDataNodeLink& link) {
  const std::intptr_t number = PutToSleep(link);
  if (std::find(sleepers_.begin(), sleepers_.end(), number) == sleepers_.end()) sleepers_.push_back(number);
  // The quote held now is the one every sleeper has heard: none of them has missed a change yet.
  asleepAt_ = CurrentRange();
}

void TGenericL1DataNode::NotifyListeners() {
  // A price that is not a number never equals itself: such a range wakes the sleepers every time, which
  // costs them only the quotes they would have heard anyway.
  if (!sleepers_.empty() && CurrentRange() != asleepAt_) {
    for (std::intptr_t number : sleepers_) Wake(number);
    sleepers_.clear();
  }
  TellListeners();
}

void TGenericTosDataNode::SleepUntilDayAfter(TDataNodeLink& link, std::int64_t afterMs) {
  const std::intptr_t number = PutToSleep(link);
  auto sleeper = std::find_if(sleepers_.begin(), sleepers_.end(),
                              [number](const TSleeper& s) { return s.link == number; });
  if (sleeper == sleepers_.end()) {
    sleepers_.push_back({number, afterMs});
  } else {
    sleeper->afterMs = afterMs;
  }
  // Only ever lowered here: a moment moved later leaves it early, which costs one look at the sleepers.
  wakeAfterMs_ = std::min(wakeAfterMs_, afterMs);
}

void TGenericTosDataNode::NotifyListeners() {
  if (wakeAfterMs_ != std::numeric_limits<std::int64_t>::max()) {
    if (const TTosData* print = Current()) {
      const std::int64_t dayStartMs = DayOf(print->Time) * static_cast<std::int64_t>(kMsPerDay);
      if (dayStartMs > wakeAfterMs_) WakeSleepers(dayStartMs);
    }
  }
  TellListeners();
}

void TGenericTosDataNode::WakeSleepers(std::int64_t dayStartMs) {
  wakeAfterMs_ = std::numeric_limits<std::int64_t>::max();
  std::erase_if(sleepers_, [&](const TSleeper& sleeper) {
    if (dayStartMs <= sleeper.afterMs) {
      wakeAfterMs_ = std::min(wakeAfterMs_, sleeper.afterMs);
      return false;
    }
    Wake(sleeper.link);
    return true;
  });
}

// The default nodes answer every symbol, so their links carry no callback: they never notify.
std::pair<TGenericTickDataNode*, TDataNodeLink*> TGenericTickDataNode::Find(const std::string&, TCallback) {
  return FindOrCreate<TGenericTickDataNode>("", {});
}

std::pair<TGenericAllGainersDataNode*, TDataNodeLink*> TGenericAllGainersDataNode::Find(TCallback) {
  auto* node = Create<TGenericAllGainersDataNode>();
  return {node, node->CreateLink()};
}

}  // namespace tarnwell
