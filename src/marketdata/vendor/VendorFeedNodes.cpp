/*
 * Decodes the vendor's per-symbol record streams into the shared print, quote and fundamental
 * records, and derives the close that the gap is measured from. Each node subscribes one stream in
 * its constructor, and its Update walks the fields of the current record until the cursor runs
 * out. A record with no cursor marks prints and quotes invalid, but leaves fundamentals as they
 * are. A quote that lacks an opening price flags itself with the process-wide refresher. That
 * refresher's timer hands its work to the data node thread, which requests the flagged quotes
 * again.
 */
#include "marketdata/vendor/VendorFeedNodes.h"

#include <cmath>
#include <cstdio>

#include "framework/BarCounter.h"
#include "framework/DataNodeThread.h"
#include "framework/DebugLog.h"
#include "marketdata/vendor/VendorField.h"

namespace tarnwell {
namespace {

// Prints up to 15 significant digits, so a price reads as it was sent, without trailing zeros.
std::string FormatGeneral(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// "hh:nn:ss" of a time of day (which may be negative before 03:00 at the vendor).
std::string FormatTimeOfDay(TDateTime time) {
  // Keeps only the fraction of the day, so a negative time wraps to the evening before: -0.125
  // becomes 0.875, which prints as 21:00:00. The hour's "% 24" turns a fraction that rounds up to
  // 86400 seconds into 00:00:00.
  long seconds = std::lround((time - std::floor(time)) * kSecondsPerDay);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
  return buffer;
}

// The date part: the first ten characters of the log stamp.
std::string FormatDate(TDateTime date) { return FormatLogStamp(date).substr(0, 10); }

TDateTime Today() { return std::floor(clock::Now()); }

// True only for one to three characters, each an upper-case letter A to Z.
bool ShortUpperCaseSymbol(const std::string& symbol) {
  if (symbol.empty() || symbol.size() > 3) return false;
  for (char c : symbol) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

}  // namespace

// --- Prints ----------------------------------------------------------------------------------------------

// The fields of one print record; absent ones stay empty.
struct TVendorTosDataNode::TFields {
  std::optional<std::int32_t> saleCondition, irgCond, trdVol1, saleConditionVolume, acVol1, quoteUpdateType,
      quoteStatus;
  std::optional<double> trdPrc1, saleConditionPrice;
  std::optional<TDateTime> trdTim1, saleConditionTime, trdDate;
  std::optional<std::string> trdXid1, saleConditionXid, status;
  bool symbolError = false;
};

TVendorTosDataNode::TVendorTosDataNode(const std::string& symbol) : symbol_(symbol) {
  auto [listener, link] =
      TVendorMsgListenerDataNode::Subscribe(kVendorTosQuery, vtLiveQuote, false, symbol, TW_METHOD(this, Update));
  tosListener_ = listener;
  AddAutoLink(link);
}

void TVendorTosDataNode::Dump(const std::string& reason, const TFields& f, int mode) const {
  std::string text = reason + ":  Symbol=\"" + symbol_ + "\", Size=" + std::to_string(data_.Size) +
                     ", UseFields=" + std::to_string(mode);
  auto add = [&text](const char* name, const std::string& value) { text += std::string(", ") + name + "=" + value; };
  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  if (f.saleCondition) add("SALE_CONDITION", std::to_string(*f.saleCondition));
  if (f.irgCond) add("IRGCOND", std::to_string(*f.irgCond));
  if (f.trdPrc1) add("TRDPRC_1", FormatGeneral(*f.trdPrc1));
  if (f.trdTim1) add("TRDTIM_1", FormatTimeOfDay(*f.trdTim1));
  if (f.saleConditionPrice) add("SALE_CONDITION_PRICE", FormatGeneral(*f.saleConditionPrice));
  if (f.saleConditionTime) add("SALE_CONDITION_TIME", FormatTimeOfDay(*f.saleConditionTime));
  if (f.trdDate) add("TRD_DATE", FormatDate(*f.trdDate));
  if (f.trdVol1) add("TRDVOL_1", std::to_string(*f.trdVol1));
  if (f.trdXid1) add("TRDXID_1", quoted(*f.trdXid1));
  if (f.saleConditionVolume) add("SALE_CONDITION_VOLUME", std::to_string(*f.saleConditionVolume));
  if (f.saleConditionXid) add("SALE_CONDITION_XID", quoted(*f.saleConditionXid));
  if (f.acVol1) add("ACVOL_1", std::to_string(*f.acVol1));
  if (f.status) add("STATUS", quoted(*f.status));
  if (f.quoteUpdateType) add("QUOTE_UPDATE_TYPE", std::to_string(*f.quoteUpdateType));
  if (f.quoteStatus) add("QUOTE_STATUS", std::to_string(*f.quoteStatus));
  // A reply to the subscription carries the last price, not a fresh trade.
  text += tosListener_->Kind() == rkReply ? " (Most recent price.)" : " (New print.)";
  if (f.symbolError) text += " SYMBOL_ERROR";
  AddLine(text);
}

void TVendorTosDataNode::Update() {
  VB4Cursor* cursor = tosListener_->Cursor();
  if (!cursor) {
    valid_ = false;
    NotifyListeners();
    return;
  }
  TFields f;
  const void* raw = nullptr;
  // Fields that are present but blank are skipped, so every optional in f is set only from a field
  // that has a value.
  while (VB4_GetField(cursor, &raw) == 0) {
    TVendorField field(raw);
    if (!field.HasValue()) continue;
    switch (field.Number()) {
      case vf::DISP_NAME:
      case vf::EXCHID: break;
      case vf::SALE_CONDITION: f.saleCondition = field.AsInteger(); break;
      case vf::IRGCOND: f.irgCond = field.AsInteger(); break;
      case vf::TRDPRC_1: f.trdPrc1 = field.AsPrice(); break;
      case vf::TRDTIM_1: f.trdTim1 = field.AsTime(); break;
      case vf::SALE_CONDITION_PRICE: f.saleConditionPrice = field.AsPrice(); break;
      case vf::SALE_CONDITION_TIME: f.saleConditionTime = field.AsTime(); break;
      case vf::TRD_DATE: f.trdDate = field.AsDate(); break;
      case vf::TRDVOL_1: f.trdVol1 = field.AsInteger(); break;
      case vf::TRDXID_1: f.trdXid1 = field.AsExchange(); break;
      case vf::SALE_CONDITION_VOLUME: f.saleConditionVolume = field.AsInteger(); break;
      case vf::SALE_CONDITION_XID: f.saleConditionXid = field.AsExchange(); break;
      case vf::ACVOL_1: f.acVol1 = field.AsInteger(); break;
      case vf::STATUS: f.status = field.AsString(); break;
      case vf::QUOTE_UPDATE_TYPE: f.quoteUpdateType = field.AsInteger(); break;
      case vf::QUOTE_STATUS: f.quoteStatus = field.AsInteger(); break;
      default:
        AddLine("Found unexpected field in TOS data:  " + FieldName(field.Number()));
        if (field.Number() == vf::SYMBOL_ERROR) f.symbolError = true;
    }
  }

  // Type 6 invalidates the node but leaves data_ as it was, so readers still see the last print.
  if (f.quoteUpdateType && *f.quoteUpdateType == 6) {
    valid_ = false;  // the record keeps its contents
    NotifyListeners();
    return;
  }
  // A symbol error drops the record without notifying anyone.
  if (f.symbolError) return;
  // Only types 2 and 13 go on. Types 1, 3 and 5 are dropped quietly, and any other type is dropped
  // and logged.
  if (f.quoteUpdateType && *f.quoteUpdateType != 2 && *f.quoteUpdateType != 13) {
    int type = *f.quoteUpdateType;
    if (type != 1 && type != 3 && type != 5) Dump("Unknown quote udate type", f, 0);
    return;
  }

  // The mode names the field group to use. It is 1 when only the trade price is present, 2 when
  // only the sale-condition price is, 3 when both are, and 0 when neither is.
  int mode = f.saleConditionPrice ? (f.trdPrc1 ? 3 : 2) : (f.trdPrc1 ? 1 : 0);
  // A zero sale-condition volume beside a trade volume is treated as absent, so a mode 2 print
  // falls back to the trade volume.
  if (f.saleConditionVolume && *f.saleConditionVolume == 0 && f.trdVol1) f.saleConditionVolume.reset();
  // The irregular condition wins over the sale condition, and 0 is used when neither is present.
  const int condition = f.irgCond ? *f.irgCond : f.saleCondition ? *f.saleCondition : 0;
  switch (condition) {
    case 2:
      if (ShortUpperCaseSymbol(symbol_)) mode = 0;
      break;
    case 7:
    case 15:
    case 17:
    case 23:
    case 26:
      mode = 0;
      break;
    case 13:
      // With condition 13, a node that already holds a valid print drops the record. Otherwise a
      // record that has both groups uses the trade group.
      if (valid_) {
        mode = 0;
      } else if (mode == 3) {
        mode = 1;
      }
      break;
  }
  // Both groups are present, so the later time decides. For example, a trade time of 10:00 and a
  // sale-condition time of 10:01 give mode 2. A missing or earlier sale-condition time gives mode
  // 1.
  if (mode == 3) {
    if (f.trdTim1) {
      if (!f.saleConditionTime || *f.saleConditionTime < *f.trdTim1) {
        mode = 1;
      } else if (*f.saleConditionTime > *f.trdTim1) {
        mode = 2;
      }
    } else if (f.saleConditionTime) {
      mode = 2;
    }
    // Equal times, or both times missing, leave mode 3. Conditions 20 and 21 then take the
    // sale-condition group, and any other condition takes the trade group.
    if (mode == 3 && (condition == 20 || condition == 21)) mode = 2;
    if (mode == 3) mode = 1;
  }
  if (mode == 0) return;

  data_.SaleCondition = static_cast<std::uint16_t>(condition);
  data_.FormT = condition == 20 || condition == 21;
  data_.TotalVolume = f.acVol1.value_or(0);
  // Without a trade date the print is placed on today's date, by the local clock.
  const TDateTime date = f.trdDate ? *f.trdDate : Today();
  if (mode == 1) {
    data_.Price = f.trdPrc1.value_or(0);
    data_.Size = f.trdVol1.value_or(0);
    data_.Time = date + f.trdTim1.value_or(0);
    data_.Exchange = f.trdXid1.value_or("");
  } else {
    data_.Price = f.saleConditionPrice.value_or(0);
    data_.Size = f.saleConditionVolume ? *f.saleConditionVolume : f.trdVol1.value_or(0);
    data_.Time = date + f.saleConditionTime.value_or(0);
    data_.Exchange = f.saleConditionXid.value_or("");
  }
  data_.Snapshot = tosListener_->Kind() == rkReply || (f.quoteUpdateType && *f.quoteUpdateType == 13);
  // The trade price updates the day's close even when the print itself came from the
  // sale-condition group.
  if (f.trdPrc1) data_.TodaysClose = *f.trdPrc1;
  valid_ = true;

  // Snapshots are kept out of the clock.
  if (!data_.Snapshot) TSynchronizedTimer::NewPrintTime(data_.Time);

  // The checks below are exclusive, so each print is logged at most once. A print with no time of
  // day is only logged; it is still published.
  const std::int64_t timeOfDay = TimeOfDayMs(data_.Time);
  if (timeOfDay == 0 && !data_.Snapshot) {
    Dump("Print with no time", f, mode);
  } else if (!data_.Snapshot && !data_.FormT && !symbol_.empty() && symbol_[0] >= 'A' && symbol_[0] <= 'Z' &&
             timeOfDay < HoursMinutesMs(6, 30)) {
    // Before 06:30, condition 2 on a NASD print of a one-to-three-character symbol is marked form
    // T and logged. Condition 6 on a longer symbol is marked without logging.
    if (condition == 2 && symbol_.size() < 4 && data_.Exchange == "NASD") {
      data_.FormT = true;
      Dump("Time before the open but not marked as form T -- Fixed", f, mode);
    } else if (condition == 6 && symbol_.size() > 3) {
      data_.FormT = true;
    } else {
      Dump("Time before the open but not marked as form T -- Not fixed", f, mode);
    }
  } else if (data_.Size == 0 && data_.TotalVolume != 0 && f.quoteStatus && *f.quoteStatus != 1) {
    Dump("Print with no size", f, mode);
  }
  NotifyListeners();
}

// --- Quotes ----------------------------------------------------------------------------------------------

TVendorL1DataNode::TVendorL1DataNode(const std::string& symbol) {
  auto [listener, link] =
      TVendorMsgListenerDataNode::Subscribe(kVendorL1Query, vtLiveQuote, false, symbol, TW_METHOD(this, Update));
  l1Listener_ = listener;
  AddAutoLink(link);
}

TVendorL1DataNode::~TVendorL1DataNode() {
  // Existing avoids creating the refresher only in order to unflag this node. A dying node must
  // not stay in the table, or the timer would reach it later.
  if (TVendorL1Refresh* refresh = TVendorL1Refresh::Existing()) refresh->Unflag(this);
}

void TVendorL1DataNode::Update() {
  VB4Cursor* cursor = l1Listener_->Cursor();
  if (!cursor) {
    valid_ = false;
    NotifyListeners();
    return;
  }
  const void* raw = nullptr;
  while (VB4_GetField(cursor, &raw) == 0) {
    TVendorField field(raw);
    const bool has = field.HasValue();
    // A blank field resets its value to zero, unlike prints, which skip blank fields.
    auto price = [&] { return has ? field.AsPrice() : 0.0; };
    auto integer = [&] { return has ? field.AsInteger() : 0; };
    switch (field.Number()) {
      case vf::DISP_NAME:
      case vf::EXCHID: break;
      case vf::HIGH_1: data_.High = price(); break;
      case vf::LOW_1: data_.Low = price(); break;
      case vf::OPEN_PRC: data_.Open = price(); break;
      case vf::HST_CLOSE: data_.PrevClose = price(); break;
      case vf::BID: data_.BidPrice = price(); break;
      case vf::ASK: data_.AskPrice = price(); break;
      case vf::BIDSIZE: data_.BidSize = integer(); break;
      case vf::ASKSIZE: data_.AskSize = integer(); break;
      case vf::PUT_VOLUME: data_.PutVolume = integer(); break;
      case vf::CALL_VOLUME: data_.CallVolume = integer(); break;
      // AssignExchange clears the name when the field is blank.
      case vf::BIDEXID: field.AssignExchange(data_.BidExchange); break;
      case vf::ASKEXID: field.AssignExchange(data_.AskExchange); break;
      default: AddLine("Found unexpected field in L1 data:  " + FieldName(field.Number()));
    }
  }
  valid_ = true;
  // Instance creates the refresher on the first quote that needs one.
  if (NeedsRefresh()) TVendorL1Refresh::Instance().Flag(this);
  NotifyListeners();
}

namespace {
std::atomic<TVendorL1Refresh*> theRefresh{nullptr};
}  // namespace

TVendorL1Refresh& TVendorL1Refresh::Instance() {
  // The lambda runs once, on the first call. Publishing to theRefresh lets Existing answer without
  // creating anything.
  static TVendorL1Refresh* refresh = [] {
    auto* made = new TVendorL1Refresh;  // lives until the process ends
    theRefresh = made;
    return made;
  }();
  return *refresh;
}

TVendorL1Refresh* TVendorL1Refresh::Existing() { return theRefresh.load(); }

TDateTime TVendorL1Refresh::FirstRun(TDateTime now) {
  const TDateTime date = std::floor(now);
  const double step = 10 * kOneMinute;
  // Counted from today's 00:05, so that a start between midnight and 00:05 waits for today's 00:05, not
  // tomorrow's. Rounded to the millisecond first, so that a start exactly on hh:m5 runs at once.
  double sinceFive = std::round((now - date - 5 * kOneMinute) * kSecondsPerDay * 1000) / (kSecondsPerDay * 1000);
  // For example, 10:07:30 gives sinceFive 602.5 minutes. The ceiling of 60.25 is 61, and (61 +
  // 0.5) steps is 615 minutes, so the first run is at 10:15. A start at 00:02 gives a ceiling of 0
  // and so runs at 00:05.
  return date + (std::ceil(sinceFive / step) + 0.5) * step;
}

TVendorL1Refresh::TVendorL1Refresh() {
  TDateTime now = clock::Now();
  TDateTime first = FirstRun(now);
  AddLine("Initializing TVendorL1Refresh.  " + FormatLogStamp(now) + " -> " + FormatLogStamp(first));
  // The timer repeats every 600000 ms, which is 10 minutes, starting at first. Its callback only
  // queues TimerEvent, so the table is touched on the data node thread alone.
  timer_ = Repeating(600000, first, TCallback::Function([this] {
                       TDataNodeThread::Instance().Enqueue(1, -1, TW_METHOD(this, TimerEvent));
                     }));
}

void TVendorL1Refresh::TimerEvent() {
  const std::int32_t flagged = flagged_.Count();
  if (flagged == 0) return;
  int okay = 0;
  int refreshed = 0;
  std::vector<std::intptr_t> keys;
  // The keys are copied because entries are removed while the loop walks them.
  flagged_.CopyKeys(keys);
  for (std::intptr_t key : keys) {
    // The break comes before Remove, so the nodes not reached stay flagged.
    if (refreshed >= 99) break;  // the rest wait for the next run
    TVendorL1DataNode* node = flagged_.Remove(key);
    if (!node) continue;
    // A quote that has gained an opening price since it was flagged is only counted and unflagged.
    if (!node->NeedsRefresh()) {
      ++okay;
      continue;
    }
    node->Refresh();
    ++refreshed;
  }
  char text[128];
  std::snprintf(text, sizeof text, "In vendor L1, %d items flaged, %d found okay, %d refreshed.", flagged, okay,
                refreshed);
  AddLine(text);
}

// --- Fundamentals ----------------------------------------------------------------------------------------

TVendorFundamentalDataNode::TVendorFundamentalDataNode(const std::string& symbol) {
  // Adopt takes the pair that Subscribe returns.
  fundamentalListener_ = Adopt(TVendorMsgListenerDataNode::Subscribe(kVendorFundamentalQuery, vtLiveQuote, true, symbol,
                                                               TW_METHOD(this, Update)));
}

void TVendorFundamentalDataNode::Update() {
  VB4Cursor* cursor = fundamentalListener_->Cursor();
  // No value is reset and no listener is told.
  if (!cursor) return;  // fundamentals stay as they were
  const void* raw = nullptr;
  while (VB4_GetField(cursor, &raw) == 0) {
    TVendorField field(raw);
    if (!field.HasValue()) continue;
    switch (field.Number()) {
      case vf::HIGH_52: data_.High52 = field.AsPrice(); break;
      case vf::LOW_52: data_.Low52 = field.AsPrice(); break;
      case vf::HIGH52_DATE: data_.High52Date = field.AsDate(); break;
      case vf::LOW52_DATE: data_.Low52Date = field.AsDate(); break;
      case vf::SYMBOL_DESC: data_.CompanyName = field.AsString(); break;
      case vf::EXCH_NAME: field.AssignExchange(data_.ListedExchange); break;
      // Unknown fields here are ignored without logging.
      default: break;
    }
  }
  valid_ = true;
  NotifyListeners();
}

// --- MostRecentClose -------------------------------------------------------------------------------------

TMostRecentCloseVendor::TMostRecentCloseVendor(const TParamList& params) {
  CheckParamCount(params, 1, "Expected params: (Symbol)");
  const std::string symbol = params[0].AsString();
  tosNode_ = Adopt(TGenericTosDataNode::Find(symbol, TW_METHOD(this, OnPrint)));
  l1Node_ = Adopt(TGenericL1DataNode::Find(symbol, TW_METHOD(this, OnQuote)));
  // Slash symbols never take the close from a print, only from the quote's previous close.
  slashSymbol_ = IsSlashSymbol(symbol);
}

bool TMostRecentCloseVendor::Hear() {
  double close = 0;
  const bool valid = ReadDouble(close);
  // A change in validity alone counts as a change, even when both values are 0.
  const bool changed = valid != heardValid_ || close != heardClose_;
  heardValid_ = valid;
  heardClose_ = close;
  return changed;
}

void TMostRecentCloseVendor::OnPrint() {
  // Every print is passed on, but Hear still runs so that later quotes compare against what was
  // sent.
  Hear();
  NotifyListeners();
}

void TMostRecentCloseVendor::OnQuote() {
  // The close also turns with the clock (at one o'clock, and with the day's first print), so it is worked
  // out again at each quote: the listeners hear of a turn at the same record as before.
  if (Hear()) NotifyListeners();
}

double TMostRecentCloseVendor::GetDouble() {
  return IsValid() ? Close() : 0;
}

bool TMostRecentCloseVendor::ReadDouble(double& value) {
  if (!IsValid()) return false;
  value = Close();
  return true;
}

double TMostRecentCloseVendor::Close() {
  double close = 0;
  if (!slashSymbol_) {
    const TTosData& print = *tosNode_->GetData();
    const TDateTime now = CurrentTime();
    // Before 13:00, the print's close counts only when the print is from an earlier calendar day
    // than today. From 13:00 on, today's print close counts too.
    if (TimeOfDayMs(now) < HoursMinutesMs(13, 0)) {
      // Before the close a print from an earlier day still gives that day's close.
      if (std::floor(clock::Now()) > std::floor(print.Time)) close = print.TodaysClose;
    } else {
      close = print.TodaysClose;
    }
  }
  // A zero close from the print, which includes every slash symbol, falls back to the quote's
  // previous close.
  return close != 0 ? close : l1Node_->GetData()->PrevClose;
}

void InstallVendorFeed() {
  // After this, the generic Find of each kind builds the vendor class.
  TGenericTosDataNode::SetImplementation<TVendorTosDataNode>();
  TGenericFundamentalDataNode::SetImplementation<TVendorFundamentalDataNode>();
  TGenericL1DataNode::SetImplementation<TVendorL1DataNode>();
}

void RegisterVendorValues() { RegisterClass<TMostRecentCloseVendor>("MostRecentClose"); }

}  // namespace tarnwell
