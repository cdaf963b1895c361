/*
 * Keeps one symbol's candles at one bar length, plus a copy for screen use. TStandardCandles can
 * start from the overnight candles file and builds the current candle from prints. At each bar
 * transition it appends that candle or restarts the series, and announces the change on the
 * counter's next phase. GetCandles views share the storage and are bounded by a count, so growth
 * or replacement makes new storage while a view holds the old. TThreadSafeCandles copies the
 * source's candles and state on screen updates. Debug broadcasts can replace or extend a node's
 * candles.
 */
#include "analytics/Candles.h"

#include <algorithm>
#include <stdexcept>

#include "framework/DebugLog.h"
#include "framework/ScreenUpdates.h"
#include "marketdata/FileData.h"

namespace tarnwell {
namespace {

// A candle cell that does not read as candles.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keeps empty pieces: "a;;b" gives three, an empty text gives one empty piece, and a trailing
// delimiter gives an empty last piece.
std::vector<std::string> Split(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == delimiter) {
      pieces.push_back(piece);
      piece.clear();
      continue;
    }
    piece.push_back(c);
  }
  pieces.push_back(piece);
  return pieces;
}

// Reads four prices and then a volume, with fields past the fifth ignored. Any unreadable field
// throws EConvertError naming the text.
TCandle ParseCandle(const std::string& text) {
  std::vector<std::string> fields = Split(text, ':');
  if (fields.size() < 5) {
    throw EConvertError("'" + text + "' has " + std::to_string(fields.size()) + " fields, expected 5");
  }
  auto price = [&](int i) {
    std::optional<double> value = ParseCellDouble(fields[i]);
    if (!value) throw EConvertError("'" + fields[i] + "' is not a valid floating point value");
    return *value;
  };
  std::optional<std::int32_t> volume = ParseCellInteger(fields[4]);
  if (!volume) throw EConvertError("'" + fields[4] + "' is not a valid integer value");
  return TCandle{price(0), price(1), price(2), price(3), *volume};
}

}  // namespace

// --- TStandardCandles ------------------------------------------------------------------------------------

std::string TStandardCandles::KeyText(const std::string& symbol, int minutesPerBar) {
  // The bar length is the key's first byte and the symbol is the rest. For example, 5-minute bars
  // of "ABC" give byte 5 followed by "ABC".
  Assert(minutesPerBar >= 1 && minutesPerBar <= 255);
  return std::string(1, static_cast<char>(minutesPerBar)) + symbol;
}

TStandardCandles* TStandardCandles::CreateFromKey(const std::string& keyText) {
  Assert(!keyText.empty());
  // Read as unsigned char, so bar lengths above 127 come back unchanged.
  return Create<TStandardCandles>(keyText.substr(1), static_cast<unsigned char>(keyText[0]));
}

std::pair<TStandardCandles*, TDataNodeLink*> TStandardCandles::Find(const std::string& symbol, int minutesPerBar,
                                                                    TCallback callback) {
  return FindOrCreate<TStandardCandles>(KeyText(symbol, minutesPerBar), std::move(callback));
}

TStandardCandles::TStandardCandles(const std::string& symbol, int minutesPerBar)
    : symbol_(symbol), broadcastName_("TStandardCandlesDebugInfo." + KeyText(symbol, minutesPerBar)) {
  // Bar transitions drive the series, prints build the current candle, and the broadcast named
  // after the key carries debug changes.
  barCounter_ = Adopt(TBarCounter::Find(minutesPerBar, TW_METHOD(this, BarTransition)));
  tosNode_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, NewPrint)));
  ListenForBroadcast(broadcastName_, TW_HANDLER(this, OnDebugMessage));
  candles_ = std::make_shared<std::vector<TCandle>>();
  if (!UseHistory()) return;
  Replace(LoadOvernightCandles(symbol, minutesPerBar));
  // A loaded history counts as a reset transition.
  if (count_ > 0) lastTransition_ = ltReset;
}

std::vector<TCandle> TStandardCandles::LoadOvernightCandles(const std::string& symbol, int minutesPerBar) {
  auto [file, link] = TFileOwnerDataNode::Find("SC_OvernightData.csv");
  std::string cell = file->GetCell(std::to_string(minutesPerBar), symbol);
  // The link is released once the cell is read, so the file is read only at construction.
  TDataNodeLink::Release(link);
  std::vector<TCandle> candles;
  if (cell.empty()) return candles;
  // One bad candle discards the whole list, and the log names the exception's class and message.
  try {
    for (const std::string& text : Split(cell, ';')) {
      if (text.empty()) continue;  // a trailing ";" ends the list, it adds no candle
      candles.push_back(ParseCandle(text));
    }
  } catch (const std::exception& e) {
    AddLine("Error reading standard candle data.  Symbol=" + symbol + ", MinutesPerBar=" +
            std::to_string(minutesPerBar) + ", Classname=" + ClassNameOf(typeid(e)) + ":  " + e.what());
    candles.clear();
  }
  return candles;
}

TCandleArray TStandardCandles::GetCandles() {
  // The view shares the storage and is bounded by count_; anything past it is spare room.
  return TCandleArray(candles_, static_cast<std::size_t>(count_));
}

void TStandardCandles::Replace(std::vector<TCandle> candles) {
  count_ = static_cast<std::int32_t>(candles.size());
  // Storage held only here is reused. While a view holds it, a new vector leaves the view's
  // candles untouched.
  if (candles_.use_count() == 1) {
    candles_->assign(candles.begin(), candles.end());  // keeps the room already there
  } else {
    candles_ = std::make_shared<std::vector<TCandle>>(std::move(candles));
  }
}

void TStandardCandles::NewPrint() {
  // Prints outside a bar are ignored.
  if (barCounter_->CurrentBar() == TBarCounter::kNoBar || !tosNode_->IsValid()) return;
  const TTosData& print = *tosNode_->GetData();
  if (print.Time < LastStartTime()) return;  // late: stamped in an earlier minute
  if (!currentStarted_) {
    current_ = TCandle{print.Price, print.Price, print.Price, print.Price, print.Size};
    currentStarted_ = true;
    return;
  }
  current_.High = std::max(current_.High, print.Price);
  current_.Low = std::min(current_.Low, print.Price);
  current_.Close = print.Price;
  current_.Volume += print.Size;
}

void TStandardCandles::Changed(TLastTransition transition) {
  lastTransition_ = transition;
  // epoch_ rises with every change of the series.
  ++epoch_;
}

void TStandardCandles::Append(const TCandle& candle) {
  const auto count = static_cast<std::size_t>(count_);
  if (count == candles_->size()) {
    // Room doubles, from a few candles up to a session's more at a time: a symbol without a print in some
    // bar starts its series again, so most series stay short, and room for a whole session each (390
    // candles of one minute) made most of the candles' memory.
    const auto session = static_cast<std::size_t>(std::max(barCounter_->BarsPerSession(), 1));
    // Once the count reaches a session's bars, room grows by one session at a time. For example,
    // 390 bars per session and 500 candles grow to 890.
    const std::size_t room = count + std::min(std::max<std::size_t>(count, kFirstRoom), session);
    if (candles_.use_count() == 1) {
      candles_->resize(room);
    } else {  // a view holds the old storage: growing in place would move the candles under it
      auto grown = std::make_shared<std::vector<TCandle>>(room);
      std::copy_n(candles_->begin(), count, grown->begin());
      candles_ = std::move(grown);
    }
  }
  (*candles_)[count] = candle;
  ++count_;
  Changed(ltNewCandle);
}

void TStandardCandles::Reset() {
  Replace({});
  currentStarted_ = false;
  Changed(ltReset);
  // Makes the counter's next phase 2 announce the reset.
  notifyPending_ = true;
}

void TStandardCandles::BarTransition() {
  // Phase 1 changes the series and phase 2 announces it, once for each pending change.
  if (barCounter_->Phase() == 2) {
    if (!notifyPending_) return;
    notifyPending_ = false;
    NotifyListeners();
    return;
  }
  if (barCounter_->Phase() != 1) return;
  switch (barCounter_->BarState()) {
    case bsFirstBar:
      currentStarted_ = false;
      break;
    case bsNextBar:
    case bsOutOfSession:
      // A bar with no print restarts the series.
      if (!currentStarted_) {
        Reset();
        break;
      }
      Append(current_);
      currentStarted_ = false;
      notifyPending_ = true;
      break;
    case bsSkippedBars:
      Reset();
      break;
    case bsNone:
      break;
  }
}

void TStandardCandles::OnDebugMessage(TBroadcastMessage& message, TDataNode&) {
  auto& info = static_cast<TStandardCandlesDebugInfo&>(message);
  // The broadcast name belongs to this node, so the message is taken as candle debug info.
  // Listeners hear at once, not at phase 2.
  if (info.OneCandle) {
    Append(info.Candles.at(0));
  } else {
    Replace(info.Candles);
    Changed(ltReset);
  }
  NotifyListeners();
}

void TStandardCandles::ResetCandles(TStandardCandles& node) {
  // Each helper sends to the node's broadcast, where OnDebugMessage applies it. An empty list
  // clears the candles.
  TBroadcastMessage::Send(std::make_unique<TStandardCandlesDebugInfo>(false, std::vector<TCandle>{}),
                          node.broadcastName_, false, 1);
}

void TStandardCandles::SetHistory(TStandardCandles& node, std::vector<TCandle> candles) {
  TBroadcastMessage::Send(std::make_unique<TStandardCandlesDebugInfo>(false, std::move(candles)), node.broadcastName_,
                          false, 1);
}

void TStandardCandles::SendCandle(TStandardCandles& node, const TCandle& candle) {
  TBroadcastMessage::Send(std::make_unique<TStandardCandlesDebugInfo>(true, std::vector<TCandle>{candle}),
                          node.broadcastName_, false, 1);
}

// --- TThreadSafeCandles ----------------------------------------------------------------------------------

TThreadSafeCandles* TThreadSafeCandles::CreateFromKey(const std::string& keyText) {
  Assert(!keyText.empty());
  return Create<TThreadSafeCandles>(keyText);
}

std::pair<TThreadSafeCandles*, TDataNodeLink*> TThreadSafeCandles::Find(const std::string& symbol,
                                                                        int minutesPerBar, TCallback callback) {
  return FindOrCreate<TThreadSafeCandles>(TStandardCandles::KeyText(symbol, minutesPerBar), std::move(callback));
}

TThreadSafeCandles::TThreadSafeCandles(const std::string& keyText) {
  // Decodes the same key text as TStandardCandles, so both nodes of a symbol and bar length share
  // one key.
  source_ = Adopt(TStandardCandles::Find(keyText.substr(1), static_cast<unsigned char>(keyText[0]),
                                               TW_METHOD(this, MarkStale)));
  AddAutoLink(TScreenUpdater::CreateScreenLink(TW_METHOD(this, Refresh)));
}

void TThreadSafeCandles::Refresh() {
  // upToDate_ is set only after a full copy, and while it stays set, refreshes copy nothing.
  if (upToDate_.load(std::memory_order_relaxed)) return;
  TCandleArray candles = source_->GetCandles();
  // Copying lets readers of this node never touch the source's growing storage.
  candles_.assign(candles->begin(), candles->end());  // a copy of its own, never the source's storage
  lastTransition_ = source_->LastTransition();
  historicalCandleCount_ = source_->HistoricalCandleCount();
  lastStartTime_ = source_->LastStartTime();
  epoch_ = source_->Epoch();
  upToDate_.store(true, std::memory_order_relaxed);
  NotifyListeners();
}

}  // namespace tarnwell
