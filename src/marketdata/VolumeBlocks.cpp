/*
 * Turns a symbol's prints into volume blocks and keeps related per-symbol values. A
 * TVolumeBlockFactory adds shares per price into a price-sorted list until the block size is
 * filled. It then closes a block holding the high, low, quartile prices and time span. The
 * real-time node feeds the factory from the print node and may first load closed blocks from an
 * overnight file; the historical node rebuilds it from the tick list on every change.
 * TNormalVolumeBreakBars follows the "VolumeBreak" size and relinks to the matching real-time
 * node. The rest reads per-period averages from a file, remembers the recent high or low, and
 * spots a day's open.
 */
#include "marketdata/VolumeBlocks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "framework/DebugLog.h"
#include "marketdata/FileData.h"
#include "marketdata/vendor/VendorField.h"

namespace tarnwell {
namespace {

// Read only in the real-time node's constructor, so nodes built before a change keep the history
// they started with.
std::atomic<bool> useHistory{false};

// Keeps empty pieces: "a;;b" gives "a", "", "b", and an empty text gives one empty piece; at the
// last piece `at` is npos and substr clamps the length to the text's end.
std::vector<std::string> Split(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(delimiter, start);
    pieces.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return pieces;
    start = at + 1;
  }
}

// Capacity grows to max(4, twice the length), so a day of blocks costs few reallocations, and a symbol that
// trades little (most close a block or two a day) keeps room for few.
template <class T>
void Reserve(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(4, 2 * v.size()));
}

}  // namespace

bool UseHistory() {
  return useHistory.load();
}
void SetUseHistory(bool use) {
  useHistory.store(use);
}

// --- TVolumeBlockFactory ---------------------------------------------------------------------------------

void TVolumeBlockFactory::AddPrint(std::int32_t shares, TDateTime time, double price) {
  // Splits a print across blocks. With block size 100, 80 filled and a print of 50 shares, 20
  // close the block and the other 30 start the next, both at the print's price and time.
  while (!stopped_ && shares > 0) {
    const std::int32_t n = std::min(shares, blockSize_ - filled_);
    // With no room left (block size not above filled_) the rest of the print is dropped.
    if (n <= 0) return;
    firstTime_ = std::min(firstTime_, time);
    lastTime_ = std::max(lastTime_, time);
    // prices_ stays sorted by ascending price with one entry per price, which CloseBlock relies on
    // for high, low and quartiles.
    auto at = std::lower_bound(prices_.begin(), prices_.end(), price,
                               [](const TPriceShares& entry, double p) { return entry.Price < p; });
    if (at != prices_.end() && at->Price == price) {
      at->Shares += n;
    } else {
      std::size_t index = static_cast<std::size_t>(at - prices_.begin());
      Reserve(prices_);
      prices_.insert(prices_.begin() + static_cast<std::ptrdiff_t>(index), TPriceShares{price, n});
    }
    filled_ += n;
    shares -= n;
    if (filled_ < blockSize_) continue;
    // Stops for good once the next close would reach kMaxBlocks: stopped_ is never reset here, and
    // all blocks and the open block's prices are dropped.
    if (GetCount() + 1 < kMaxBlocks) {
      CloseBlock();
      continue;
    }
    AddLine("Cutting off volume block list due to overflow.");
    stopped_ = true;
    blocks_.clear();
    prices_.clear();
  }
}

// Only called with prices_ non-empty. Quartiles walk the sorted prices: size 100 gives goals 25,
// 50, 75. With 10.0:30, 10.1:40, 10.2:30, Lower is 10.0 because 30 already reaches 25, Median is
// 10.1, and Upper is 10.2 because 70 < 75.
void TVolumeBlockFactory::CloseBlock() {
  TVolumeBlock block;
  block.High = prices_.back().Price;
  block.Low = prices_.front().Price;
  std::int32_t total = 0;
  std::size_t k = 0;
  double* targets[] = {&block.Lower, &block.Median, &block.Upper};
  const std::int32_t goals[] = {blockSize_ / 4, blockSize_ / 2, 3 * blockSize_ / 4};
  for (int i = 0; i < 3; ++i) {
    while (k + 1 < prices_.size() && total + prices_[k].Shares < goals[i]) total += prices_[k++].Shares;
    *targets[i] = prices_[k].Price;
  }
  block.StartTime = firstTime_;
  block.EndTime = lastTime_;
  Reserve(blocks_);
  blocks_.push_back(block);
  prices_.clear();
  filled_ = 0;
  // The empty time span, so the next print's time becomes both first and last.
  firstTime_ = 1.7e308;
  lastTime_ = 0;
}

// Replaces the closed blocks and discards a partly filled block; stopped_ is left as it is.
void TVolumeBlockFactory::SetHistory(TVolumeBlocks blocks) {
  blocks_ = std::move(blocks);
  prices_.clear();
  filled_ = 0;
  firstTime_ = 1.7e308;
  lastTime_ = 0;
}

// --- Volume-weighted nodes -------------------------------------------------------------------------------

std::string TVolumeWeightedDataNode::KeyText(const std::string& symbol, std::int32_t blockSize) {
  // The block size's four raw bytes in machine order, then the symbol, so each size of a symbol
  // gets its own node; ParseKey reads the same layout back.
  char bytes[4];
  std::memcpy(bytes, &blockSize, 4);
  return std::string(bytes, 4) + symbol;
}

void TVolumeWeightedDataNode::ParseKey(const std::string& keyText, std::string& symbol,
                                       std::int32_t& blockSize) {
  Assert(keyText.size() >= 4);
  std::memcpy(&blockSize, keyText.data(), 4);
  symbol = keyText.substr(4);
}

TVolumeWeightedRealTimeDataNode* TVolumeWeightedRealTimeDataNode::CreateFromKey(const std::string& keyText) {
  std::string symbol;
  std::int32_t blockSize = 0;
  ParseKey(keyText, symbol, blockSize);
  return Create<TVolumeWeightedRealTimeDataNode>(symbol, blockSize);
}

std::pair<TVolumeWeightedRealTimeDataNode*, TDataNodeLink*> TVolumeWeightedRealTimeDataNode::Find(
    const std::string& symbol, std::int32_t blockSize, TCallback callback) {
  return FindOrCreate<TVolumeWeightedRealTimeDataNode>(KeyText(symbol, blockSize), std::move(callback));
}

TVolumeWeightedRealTimeDataNode::TVolumeWeightedRealTimeDataNode(const std::string& symbol,
                                                                 std::int32_t blockSize)
    : TVolumeWeightedDataNode(symbol, blockSize) {
  source_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, OnPrint)));
  // History is one cell of the "Vol" column in row "<symbol>_<blockSize>", for example
  // "AAPL_5000"; the file link is released as soon as the cell is read.
  if (!UseHistory()) return;
  auto [file, fileLink] = TFileOwnerDataNode::Find("VB_OvernightData.csv");
  std::string cell = file->GetCell("Vol", symbol + "_" + std::to_string(blockSize));
  TDataNodeLink::Release(fileLink);
  factory_.SetHistory(ParseHistory(cell));
}

// Blocks are separated by ';', each holding seven ':'-separated numbers in the order of
// TVolumeBlock's members; an empty cell gives no blocks.
TVolumeBlocks TVolumeWeightedRealTimeDataNode::ParseHistory(const std::string& cell) {
  TVolumeBlocks blocks;
  if (cell.empty()) return blocks;
  for (const std::string& text : Split(cell, ';')) {
    std::vector<std::string> numbers = Split(text, ':');
    Assert(numbers.size() == 7);
    double values[7];
    for (int i = 0; i < 7; ++i) {
      std::optional<double> value = ParseCellDouble(numbers[static_cast<std::size_t>(i)]);
      Assert(value.has_value());
      values[i] = *value;
    }
    blocks.push_back({values[0], values[1], values[2], values[3], values[4], values[5], values[6]});
  }
  return blocks;
}

void TVolumeWeightedRealTimeDataNode::OnPrint() {
  if (!source_->IsValid()) return;
  const TTosData& print = *source_->GetData();
  // Snapshot prints are not volume and are skipped.
  if (print.Snapshot) return;
  const std::int32_t before = factory_.GetCount();
  // Uses the data time at arrival, not the print's own time.
  factory_.AddPrint(print.Size, CurrentTime(), print.Price);
  // Listeners hear only of a changed block count, not of every print.
  if (factory_.GetCount() == before) return;
  NotifyListeners();
}

TVolumeWeightedHistoricalDataNode* TVolumeWeightedHistoricalDataNode::CreateFromKey(
    const std::string& keyText) {
  std::string symbol;
  std::int32_t blockSize = 0;
  ParseKey(keyText, symbol, blockSize);
  return Create<TVolumeWeightedHistoricalDataNode>(symbol, blockSize);
}

std::pair<TVolumeWeightedHistoricalDataNode*, TDataNodeLink*> TVolumeWeightedHistoricalDataNode::Find(
    const std::string& symbol, std::int32_t blockSize, TCallback callback) {
  return FindOrCreate<TVolumeWeightedHistoricalDataNode>(KeyText(symbol, blockSize), std::move(callback));
}

TVolumeWeightedHistoricalDataNode::TVolumeWeightedHistoricalDataNode(const std::string& symbol,
                                                                     std::int32_t blockSize)
    : TVolumeWeightedDataNode(symbol, blockSize) {
  // Every change of the tick list rebuilds the whole factory, and one rebuild is queued on the
  // data node thread.
  source_ = Adopt(TGenericTickDataNode::Find(symbol, TW_METHOD(this, Rebuild)));
  RunOnDataNodeThread(1, TW_METHOD(this, Rebuild));
}

void TVolumeWeightedHistoricalDataNode::Rebuild() {
  factory_ = TVolumeBlockFactory(blockSize_);
  TTickRecordArray ticks = source_->GetTicks();
  Assert(ticks.empty() || ticks.back().Time <= ticks.front().Time);  // newest first
  // Ticks come newest first, so the reverse walk adds trades oldest first; quotes are skipped.
  for (auto it = ticks.rbegin(); it != ticks.rend(); ++it) {
    if (it->IsTrade) factory_.AddPrint(it->TradeSize, it->Time, it->TradeOrBidPrice);
  }
  NotifyListeners();
}

// --- TNormalVolumeBreakBars ------------------------------------------------------------------------------

TNormalVolumeBreakBars::TNormalVolumeBreakBars(const std::string& symbol) : symbol_(symbol) {
  // Linking waits for the data node thread.
  RunOnDataNodeThread(1, TW_METHOD(this, Connect));
}

TNormalVolumeBreakBars::~TNormalVolumeBreakBars() {
  if (blocksLink_) TDataNodeLink::Release(blocksLink_);
}

void TNormalVolumeBreakBars::Connect() {
  auto [node, link] = FindForSymbol("VolumeBreak", symbol_, TW_METHOD(this, BreakChanged));
  breakNode_ = node;
  link->SetReceiveInput(true);
  AddAutoLink(link);
  Evaluate(false);
}

void TNormalVolumeBreakBars::Evaluate(bool notify) {
  std::int32_t size = breakNode_->IsValid() ? breakNode_->GetInteger() : 0;
  // Sizes below 20 for slash symbols or 1000 otherwise mean no bars: 800 for a plain symbol
  // becomes 0.
  if (size < (IsSlashSymbol(symbol_) ? 20 : 1000)) size = 0;
  // An unchanged size keeps the current link; a changed one releases the old node before finding
  // the new.
  if (size == currentBreak_) return;
  if (blocksLink_) TDataNodeLink::Release(blocksLink_);
  blocksLink_ = nullptr;
  blocks_ = nullptr;
  if (size > 0) {
    auto [blocks, link] =
        TVolumeWeightedRealTimeDataNode::Find(symbol_, size, TW_METHOD(this, NotifyListeners));
    blocks_ = blocks;
    blocksLink_ = link;
    link->SetReceiveInput(true);
  }
  currentBreak_ = size;
  if (notify) NotifyListeners();
}

const TVolumeBlocks& TNormalVolumeBreakBars::GetBlocks() {
  static const TVolumeBlocks kNone;
  // With no block node, a shared empty list stands in.
  return blocks_ ? blocks_->GetBlocks() : kNone;
}

// --- Averages per period ---------------------------------------------------------------------------------

int PeriodOf(TDateTime time) {
  // Fifteen-minute periods (900000 ms) from 6:30: earlier gives 0, 6:30 to 6:44 gives 1, and 9:00
  // gives 1 + 9000000 / 900000 = 11; from 13:00 on the result stays 27.
  const std::int64_t sinceOpen = TimeOfDayMs(time) - HoursMinutesMs(6, 30);
  if (sinceOpen < 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(1 + sinceOpen / 900000, 27));
}

TAverageHistoricalData::TAverageHistoricalData(const std::string& symbol) : symbol_(symbol) {
  file_ = Adopt(TFileOwnerDataNode::Find("V_OvernightData.csv", TW_METHOD(this, NotifyListeners)));
}

bool TAverageHistoricalData::HasData() const {
  return file_->HasRow(symbol_);
}

std::int32_t TAverageHistoricalData::Integer(const std::string& column) const {
  // A missing or unreadable cell counts as 0.
  return ParseCellInteger(file_->GetCell(column, symbol_)).value_or(0);
}

std::int32_t TAverageHistoricalData::PeriodVolume(int period) const {
  // Period columns are named by their number; pre-market volume is the "Pre" column.
  return Integer(std::to_string(period));
}
std::int32_t TAverageHistoricalData::PreMarketVolume() const {
  return Integer("Pre");
}

// --- Recent high and low ---------------------------------------------------------------------------------

TRecentHighLow* TRecentHighLow::CreateFromKey(const std::string& keyText) {
  // Keys are 'H' or 'L' followed by the symbol, as Find builds them.
  Assert(!keyText.empty() && (keyText[0] == 'H' || keyText[0] == 'L'));
  return Create<TRecentHighLow>(keyText.substr(1), keyText[0] == 'H');
}

std::pair<TRecentHighLow*, TDataNodeLink*> TRecentHighLow::Find(const std::string& symbol, bool high,
                                                                TCallback callback) {
  return FindOrCreate<TRecentHighLow>((high ? "H" : "L") + symbol, std::move(callback));
}

TRecentHighLow::TRecentHighLow(const std::string& symbol, bool isHigh) : isHigh_(isHigh) {
  l1Node_ = Adopt(TGenericL1DataNode::Find(symbol, TW_METHOD(this, Update)));
  RunOnDataNodeThread(1, TW_METHOD(this, Update));
}

double TRecentHighLow::Current() {
  if (!l1Node_->IsValid()) return 0;
  return isHigh_ ? l1Node_->GetData()->High : l1Node_->GetData()->Low;
}

double TRecentHighLow::Value() {
  const double current = Current();
  // While the quote is invalid or reports 0, the last non-zero value stands in.
  return current > 0 ? current : remembered_;
}

void TRecentHighLow::Update() {
  // Set before the checks, so it records whether a value was held before this update even when
  // nothing changes.
  hadValue_ = remembered_ != 0;
  const double v = Current();
  // A 0 never overwrites the remembered value, and a repeat does not notify.
  if (v == 0 || v == remembered_) return;
  remembered_ = v;
  NotifyListeners();
}

// --- New day ---------------------------------------------------------------------------------------------

TNewDay::TNewDay(const std::string& symbol) {
  l1Node_ = Adopt(TGenericL1DataNode::Find(symbol, TW_METHOD(this, Update)));
  RunOnDataNodeThread(1, TW_METHOD(this, Update));
}

// Phase 0 means no valid quote, 1 means valid with no open yet, and 2 means opened. Only the step
// from 1 to 2 notifies, so a quote that arrives already holding an open stays silent.
void TNewDay::Update() {
  if (!l1Node_->IsValid()) {
    phase_ = 0;
    return;
  }
  if (l1Node_->GetData()->Open == 0) {
    phase_ = 1;
    return;
  }
  const bool opened = phase_ == 1;
  phase_ = 2;
  if (opened) NotifyListeners();
}

}  // namespace tarnwell
