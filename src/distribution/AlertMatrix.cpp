/*
 * Turns requests to add or remove alert categories and symbol inputs into bound listeners, one per
 * category and input pair. Requests collect under lock_ and are applied by ApplyPass on the data
 * node thread. Binding clones the category's factory, sets the symbol and listens to the alert
 * node it makes. Each firing becomes an event in OnAlert, which adds the symbol's background
 * statistics and appends it to the matrix's numbered queue. An input's pairs share one context
 * holding its background data and the queue, and both are released once no pair uses them.
 */
#include "distribution/AlertMatrix.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace tarnwell {
namespace {

// One counter serves both categories and inputs, starting at 1, so no category and no input in the
// process share an id.
std::atomic<std::uint32_t> nextIdentity{1};

// The one lock of every queue's buffer and of the queue-name counter.
std::mutex& QueueLock() {
  // Never freed, so queue code running while the process exits still finds the mutex.
  static auto* lock = new std::mutex;
  return *lock;
}
std::uint64_t queueNames = 0;  // guarded by QueueLock()

// Indexed by the background field enum, so the order must match it: kVolume is 5 and names
// "Volume", and kPutCall is 10 and names "PutCallRatio". There are 21 entries, one per field.
const char* const kBackgroundNames[] = {
    "RelVol",          "MostRecentClose",  "ExpectedOpen",  "DayRange",       "RSI15",
    "Volume",          "UpCandles5",       "UpCandles10",   "UpCandles15",    "UpCandles30",
    "PutCallRatio",    "DistanceFromNbbo", "TodaysRange",   "TimedMovement5", "TimedMovement10",
    "TimedMovement15", "TimedMovement30",  "VolumeChange5", "VolumeChange10", "VolumeChange15",
    "VolumeChange30"};

}  // namespace

// Checks the moved-into member, since the parameter is empty after the move.
TAlertCategory::TAlertCategory(TFactoryRef factory) : factory_(std::move(factory)), id_(nextIdentity++) {
  Assert(factory_ != nullptr);
}

TAlertInputs::TAlertInputs(std::string symbol) : symbol_(std::move(symbol)), id_(nextIdentity++) {}

void TAlertInputs::AddInputs(IGenericDataNodeFactory& factory) const {
  // Only the symbol is set; Start calls this on a fresh clone of the category's factory.
  factory.SetParam(kSymbolName, symbol_);
}

// --- Queue -----------------------------------------------------------------------------------------------

std::string TAlertQueue::NewQueueName() {
  std::lock_guard guard(QueueLock());
  // The post-increment under the lock names the first matrix "0", the next "1", with no repeats.
  return std::to_string(queueNames++);
}

std::pair<TAlertQueue*, TDataNodeLink*> TAlertQueue::Find(const std::string& name, TCallback callback) {
  return FindOrCreate<TAlertQueue>(name, std::move(callback));
}

void TAlertQueue::AddEvent(TAlertEvent event) {
  {
    std::lock_guard guard(QueueLock());
    // When full, the buffer grows to max(2 × size, 11): 0 becomes 11, then 22, 44. Slots past
    // count_ hold default events.
    if (count_ == events_.size()) events_.resize(std::max<std::size_t>(2 * events_.size(), 11));
    events_[count_++] = std::move(event);
  }
  // The notification runs after the lock is released, so a listener may call TakeEvents from its
  // callback without blocking on this non-recursive mutex.
  NotifyListeners();
}

TAlertEvents TAlertQueue::TakeEvents() {
  std::lock_guard guard(QueueLock());
  // The resize trims unused slots so the caller gets exactly count_ events. After the swap the
  // buffer is empty, so the next AddEvent starts again at 11 slots.
  events_.resize(count_);
  TAlertEvents taken;
  taken.swap(events_);
  count_ = 0;
  return taken;
}

std::size_t TAlertQueue::Capacity() const {
  std::lock_guard guard(QueueLock());
  return events_.size();
}

// --- Background data -------------------------------------------------------------------------------------

TAlertBackgroundData::TAlertBackgroundData(const std::string& symbol) {
  Assert(!symbol.empty());
  tos_ = Adopt(TGenericTosDataNode::Find(symbol));
  l1_ = Adopt(TGenericL1DataNode::Find(symbol));
  // The values are made in field order, except that "Volume" comes after "UpCandles30".
  static const int kCreationOrder[] = {
      kRelVol,  kMostRecentClose,  kExpectedOpen, kDayRange, kRsi15, kUp5,   kUp10,  kUp15, kUp30,  kVolume,
      kPutCall, kDistanceFromNbbo, kTodaysRange,  kPUp5,     kPUp10, kPUp15, kPUp30, kVUp5, kVUp10, kVUp15,
      kVUp30};
  // Links are made in kCreationOrder, which fixes their link numbers. values_ is indexed by field,
  // so this order does not affect FillIn.
  for (int field : kCreationOrder) {
    auto [node, link] = FindForSymbol(kBackgroundNames[field], symbol);
    values_[field] = node;
    AddAutoLink(link);
  }
}

void TAlertBackgroundData::FillIn(TAlertEventData& data) {
  // Each field is set only when its source holds data, and is marked so the event records which
  // fields are present.
  if (tos_->IsValid()) {
    const TTosData& print = *tos_->GetData();
    data.Price = print.Price;
    data.Mark(aefPrice);
    data.SaleCondition = static_cast<std::int16_t>(print.SaleCondition);
    data.Mark(aefSaleCondition);
  }
  if (l1_->IsValid()) {
    const TL1Data& quote = *l1_->GetData();
    // A spread needs both sides of the quote, e.g. ask 10.05 and bid 10.00 give 0.05. A zero on
    // either side leaves Spread unmarked.
    if (quote.AskPrice > 0 && quote.BidPrice > 0) {
      data.Spread = quote.AskPrice - quote.BidPrice;
      data.Mark(aefSpread);
    }
    if (quote.BidSize > 0) {
      data.BidSize = quote.BidSize;
      data.Mark(aefBidSize);
    }
    if (quote.AskSize > 0) {
      data.AskSize = quote.AskSize;
      data.Mark(aefAskSize);
    }
  }
  // A bit is marked only when the node's read reports success.
  auto real = [&](int field, double& target, TAlertEventField bit) {
    if (values_[field]->ReadDouble(target)) data.Mark(bit);
  };
  auto integer = [&](int field, std::int32_t& target, TAlertEventField bit) {
    if (values_[field]->ReadInteger(target)) data.Mark(bit);
  };
  real(kRelVol, data.RelVol, aefRelVol);
  real(kMostRecentClose, data.MostRecentClose, aefMostRecentClose);
  real(kExpectedOpen, data.ExpectedOpen, aefExpectedOpen);
  real(kDayRange, data.DayRange, aefDayRange);
  real(kRsi15, data.Rsi15, aefRsi15);
  real(kPutCall, data.PutCall, aefPutCall);
  real(kDistanceFromNbbo, data.DistanceFromNbbo, aefDistanceFromNbbo);
  real(kTodaysRange, data.TodaysRange, aefTodaysRange);
  real(kPUp5, data.PUp5, aefPUp5);
  real(kPUp10, data.PUp10, aefPUp10);
  real(kPUp15, data.PUp15, aefPUp15);
  real(kPUp30, data.PUp30, aefPUp30);
  integer(kVolume, data.TVol, aefTVol);
  integer(kUp5, data.Up5, aefUp5);
  integer(kUp10, data.Up10, aefUp10);
  integer(kUp15, data.Up15, aefUp15);
  integer(kUp30, data.Up30, aefUp30);
  integer(kVUp5, data.VUp5, aefVUp5);
  integer(kVUp10, data.VUp10, aefVUp10);
  integer(kVUp15, data.VUp15, aefVUp15);
  integer(kVUp30, data.VUp30, aefVUp30);
}

// --- Listener --------------------------------------------------------------------------------------------

void TAlertListener::Start(const TAlertCategory& category, const TAlertPairContext& context) {
  Assert(!Bound());
  // Works on a clone, so the category's shared factory never carries a symbol.
  TFactoryRef factory = category.Factory()->Clone();
  context.inputs->AddInputs(*factory);
  auto [node, link] = factory->GetNode(AlertCallback());
  auto* alert = dynamic_cast<TAlert*>(node);
  // Releases the link before failing, so a node of the wrong type is not held. The fields are
  // still null, so the listener stays unbound.
  if (!alert) {
    TDataNodeLink::Release(link);
    Assert(false);
  }
  category_ = &category;
  context_ = &context;
  alert_ = alert;
  // Receiving starts only after every field is set, so OnAlert never sees a null context.
  link->SetReceiveInput(true);
}

void TAlertListener::Stop() {
  if (!alert_) return;
  // Finds the link with a newly made AlertCallback, which has the same target and method as the
  // one given at Start. std::exchange clears alert_ before the release runs.
  TDataNodeLink::Release(std::exchange(alert_, nullptr)->FindListenerLink(AlertCallback()));
  category_ = nullptr;
  context_ = nullptr;
}

// Runs as the alert node's listener on the data node thread. It copies the alert's description,
// count and optional quality into an event.
void TAlertListener::OnAlert() {
  TAlert& alert = Alert();
  TAlertEvent event;
  event.Category = category_;
  event.Inputs = context_->inputs;
  event.Data.Time = TDataNode::CurrentTime();
  event.Data.Description = alert.Description();
  event.Data.Num = alert.Count();
  double quality = 0;
  if (alert.GetQuality(quality)) {
    event.Data.Quality = quality;
    event.Data.Mark(aefQuality);
  }
  // The background is null for an input with an empty symbol, since Bind finds none then.
  if (context_->background) context_->background->FillIn(event.Data);
  context_->queue->AddEvent(std::move(event));
}

// --- Matrix ----------------------------------------------------------------------------------------------

TAlertMatrix::TAlertMatrix() : queueName_(TAlertQueue::NewQueueName()) {}

TAlertMatrix::~TAlertMatrix() {
  std::lock_guard guard(lock_);
  // Erasing the bound inputs stops their listeners and drops their background links before the
  // queue link goes.
  boundInputs_.clear();
  queueLink_.Reset();
}

void TAlertMatrix::AddCategory(TAlertCategory* category) {
  std::lock_guard guard(lock_);
  // Adding cancels a pending removal of the same id, so the latest request wins: Remove then Add
  // leaves only the add.
  pendingCategoryRemoves_.erase(category->Id());
  pendingCategoryAdds_[category->Id()] = category;
}

void TAlertMatrix::RemoveCategory(TAlertCategory* category) {
  std::lock_guard guard(lock_);
  pendingCategoryAdds_.erase(category->Id());
  pendingCategoryRemoves_[category->Id()] = category;
}

void TAlertMatrix::AddInputs(TAlertInputs* inputs) {
  std::lock_guard guard(lock_);
  pendingInputRemoves_.erase(inputs->Id());
  pendingInputAdds_[inputs->Id()] = inputs;
}

void TAlertMatrix::RemoveInputs(TAlertInputs* inputs) {
  std::lock_guard guard(lock_);
  pendingInputAdds_.erase(inputs->Id());
  pendingInputRemoves_[inputs->Id()] = inputs;
}

void TAlertMatrix::ClearPending() {
  std::lock_guard guard(lock_);
  pendingCategoryAdds_.clear();
  pendingCategoryRemoves_.clear();
  pendingInputAdds_.clear();
  pendingInputRemoves_.clear();
}

void TAlertMatrix::ApplyChanges() {
  // Always queued at priority 1, even from the data node thread, so a pass never runs inside its
  // caller.
  QueueCallback(1, TW_METHOD(this, ApplyPass));
}

std::size_t TAlertMatrix::ListenerCount() {
  std::lock_guard guard(lock_);
  std::size_t count = 0;
  for (const auto& [id, bound] : boundInputs_) count += bound.pairs;
  return count;
}

bool TAlertMatrix::HasPending() {
  std::lock_guard guard(lock_);
  return !pendingCategoryAdds_.empty() || !pendingCategoryRemoves_.empty() || !pendingInputAdds_.empty() ||
         !pendingInputRemoves_.empty();
}

void TAlertMatrix::Bind(TAlertCategory* category, TAlertInputs* inputs) {
  // operator[] makes an empty entry for a new input. ReleaseUnused erases it again if this bind
  // fails.
  TBoundInputs& bound = boundInputs_[inputs->Id()];
  try {
    // The shared nodes are found when the first pair needs them, in the order a pair finds its nodes:
    // background data, queue, alert. Every pair uses up the numbers of a background and a queue link,
    // whether it makes them or shares the first pair's, so that the links of the alert nodes are numbered
    // as if each pair held its own (their numbers order the listener tables they are in).
    if (!inputs->Symbol().empty()) {
      if (bound.pairs == 0) {
        auto [background, link] = TAlertBackgroundData::Find(inputs->Symbol());
        bound.backgroundLink.Reset(link);
        bound.context.background = background;
      } else {
        // Uses up the number a background link would have taken, keeping alert link numbers as if
        // each pair had made its own.
        TDataNode::SkipLinkNumbers(1);
      }
    }
    if (!queue_) {
      auto [queue, link] = TAlertQueue::Find(queueName_);
      queueLink_.Reset(link);
      queue_ = queue;
    } else {
      TDataNode::SkipLinkNumbers(1);
    }
    bound.context.inputs = inputs;
    bound.context.queue = queue_;  // the same for every pair while any is bound
    TAlertListener* listener = nullptr;
    // Bound listeners number exactly pairs, so fewer pairs than listeners means at least one
    // listener is unbound.
    if (bound.pairs < bound.listeners.size()) {  // an unbound one to take
      auto free = std::find_if(bound.listeners.begin(), bound.listeners.end(),
                               [](const TAlertListener& l) { return !l.Bound(); });
      listener = &*free;
    } else {
      // std::deque::emplace_back never moves existing elements, so the listener addresses held by
      // callbacks stay valid.
      listener = &bound.listeners.emplace_back();
    }
    listener->Start(*category, bound.context);
    // Counted only after Start succeeds; a throw leaves pairs as it was.
    ++bound.pairs;
  } catch (...) {
    // Releases first, so a failed first pair leaves no entry without a bound pair before the
    // failure is reported.
    ReleaseUnused(inputs);
    TExceptionInfo info = DescribeException(std::current_exception());
    AssertionFailure("Found " + info.className + ":  \"" + info.message + "\" while trying to add \"" +
                     category->Factory()->GetKey() + "\", \"" + inputs->Symbol() + "\" to the alert matrix.");
  }
}

void TAlertMatrix::Unbind(TAlertCategory* category, TAlertInputs* inputs) {
  auto bound = boundInputs_.find(inputs->Id());
  Assert(bound != boundInputs_.end());
  auto& listeners = bound->second.listeners;
  auto it = std::find_if(listeners.begin(), listeners.end(),
                         [&](const TAlertListener& l) { return l.Category() == category; });
  Assert(it != listeners.end());
  it->Stop();
  --bound->second.pairs;
  ReleaseUnused(inputs);
}

void TAlertMatrix::ReleaseUnused(TAlertInputs* inputs) {
  auto bound = boundInputs_.find(inputs->Id());
  // Erasing the entry destroys its listeners and background link. The queue is kept only while
  // some input has a bound pair.
  if (bound != boundInputs_.end() && bound->second.pairs == 0) boundInputs_.erase(bound);
  if (boundInputs_.empty()) {
    queueLink_.Reset();
    queue_ = nullptr;
  }
}

void TAlertMatrix::ApplyPass() {
  std::lock_guard guard(lock_);
  // A time budget, not a point in time: the wall clock's passing, whatever the framework clock says.
  const auto start = std::chrono::steady_clock::now();
  // Measures elapsed steady-clock seconds against kPassSeconds (0.5).
  auto overBudget = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > kPassSeconds;
  };
  // Handles entries in id order and checks the budget after each one, so every pass makes
  // progress. It returns false when it stops early, which skips the later stages through &&.
  auto next = [&](auto& pending, auto apply) {
    while (!pending.empty()) {
      auto first = pending.begin();
      apply(first->second);
      pending.erase(first);
      if (overBudget()) return false;
    }
    return true;
  };
  // Order: input removals, category removals, category additions, input additions. New categories
  // bind only to inputs already present, and new inputs then bind to all categories, so each new
  // pair is bound exactly once.
  const bool done = next(pendingInputRemoves_,
                         [&](TAlertInputs* inputs) {
                           // Removing an id that was never added does nothing.
                           if (!inputs_.erase(inputs->Id())) return;
                           for (auto& [id, category] : categories_) Unbind(category, inputs);
                         }) &&
                    next(pendingCategoryRemoves_,
                         [&](TAlertCategory* category) {
                           if (!categories_.erase(category->Id())) return;
                           for (auto& [id, inputs] : inputs_) Unbind(category, inputs);
                         }) &&
                    next(pendingCategoryAdds_,
                         [&](TAlertCategory* category) {
                           if (!categories_.emplace(category->Id(), category).second)
                             return;  // bound already
                           for (auto& [id, inputs] : inputs_) Bind(category, inputs);
                         }) &&
                    next(pendingInputAdds_, [&](TAlertInputs* inputs) {
                      if (!inputs_.emplace(inputs->Id(), inputs).second) return;
                      for (auto& [id, category] : categories_) Bind(category, inputs);
                    });
  // The remaining work goes to another queued pass. lock_ is free in between, so new requests may
  // arrive.
  if (!done) QueueCallback(1, TW_METHOD(this, ApplyPass));
}

}  // namespace tarnwell
