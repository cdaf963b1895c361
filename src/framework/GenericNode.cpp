/*
 * Builds generic data nodes through factories and keeps them shared by key. A factory writes a key
 * from its node class name and its resolved parameters, then looks the key up in a registry
 * guarded by the data-node registry lock. It creates and registers a node only when the key is
 * absent, so equal keys share one node. Each node removes its key from the registry in its
 * destructor. A separate name-to-factory table, sorted by name, holds registered prototypes;
 * FindForSymbol clones one, fills in its symbol place holder and asks the clone for its node.
 */
#include "framework/GenericNode.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <vector>

#include "framework/DebugLog.h"
#include "framework/StandardGenericNodes.h"

namespace tarnwell {
namespace {

// Keyed by factory key; guarded by the registry lock of the data nodes.
TKeyRegistry& GenericRegistry() {
  static auto* registry = new TKeyRegistry;
  return *registry;
}

// Sorted by name for binary search; filled during module initialisation, read afterwards.
std::vector<std::pair<std::string, TFactoryRef>>& FactoryRegistry() {
  static auto* registry = new std::vector<std::pair<std::string, TFactoryRef>>;
  return *registry;
}

void AppendInteger(std::string& text, std::int64_t value) {
  char digits[24];
  // to_chars writes no terminator; its returned ptr marks the end of the digits. 24 bytes fit any
  // int64 (19 digits plus sign), so -42 appends exactly "-42".
  text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// A parameter's part of a key, written in place: keys are made for every node asked for, a million while
// alerts are bound.
void AppendParamKey(std::string& key, const TParamValue& param) {
  const TParamValue& value = Resolve(param);
  // Integers get a fixed "int : " prefix, so the integer 5 gives "int : 5". Every other value is
  // prefixed by its numeric type code, so values of different types that print alike still give
  // different keys.
  if (value.IsInteger()) {
    key += "int : ";
    AppendInteger(key, value.AsInt64());
    return;
  }
  AppendInteger(key, static_cast<int>(value.Type()));
  key += " : ";
  if (const TFactoryRef* factory = value.Factory()) {
    (*factory)->AppendKey(key);
  } else if (const std::string* text = value.Text()) {
    key += *text;
  } else {
    key += value.AsString();
  }
}

}  // namespace

// --- TGenericDataNode ------------------------------------------------------------------------------------

TGenericDataNode::~TGenericDataNode() {
  // Never registered (its construction failed or it was made outside a factory), or freed and out already.
  if (!key_.InTable()) return;
  // The registry is only changed while the registry lock is held, the same lock GetNode takes to
  // look up and insert.
  std::lock_guard guard(RegistryLock());
  LeaveRegistry();
}

void TGenericDataNode::LeaveRegistry() { key_.Leave(GenericRegistry(), "generic node key"); }

std::string TGenericDataNode::Key() const { return key_.Text(); }

bool TGenericDataNode::ReadDouble(double& value) {
  if (!IsValid()) return false;
  value = GetDouble();
  return true;
}

bool TGenericDataNode::ReadInteger(std::int32_t& value) {
  if (!IsValid()) return false;
  value = GetInteger();
  return true;
}

std::int32_t TGenericDataNode::GetInteger() {
  // The base getters fail on any call. ClassOf counts a getter as published only when the node
  // class overrides it.
  AssertionFailure("GetInteger not defined.");
}
double TGenericDataNode::GetDouble() {
  AssertionFailure("GetDouble not defined.");
}
bool TGenericDataNode::GetBoolean() {
  AssertionFailure("GetBoolean not defined.");
}
std::string TGenericDataNode::GetString() {
  AssertionFailure("GetString not defined.");
}
std::uint32_t TGenericDataNode::GetColor() {
  AssertionFailure("GetColor not defined.");
}

void TGenericDataNode::CheckParamCount(const TParamList& params, std::size_t count, const char* expected) {
  if (params.size() != count) AssertionFailure(expected);
}

// --- TGenericDataNodeFactory -----------------------------------------------------------------------------

TFactoryRef TGenericDataNodeFactory::Clone() const {
  TParamList params;
  params.reserve(params_.size());
  for (const TParamValue& p : params_) {
    const TFactoryRef* factory = p.Factory();
    // Nested factories are cloned so that a later SetParam on the copy leaves the source's inner
    // factories unchanged; all other values are copied as they are.
    params.push_back(factory ? TParamValue((*factory)->Clone()) : p);
  }
  return std::make_shared<TGenericDataNodeFactory>(*nodeClass_, std::move(params));
}

void TGenericDataNodeFactory::SetParam(const std::string& name, const TParamValue& value) {
  for (TParamValue& p : params_) {
    // A parameter that is itself a factory is never replaced; the name is passed down to it
    // instead, so place holders at any depth get filled.
    if (const TFactoryRef* factory = p.Factory()) {
      (*factory)->SetParam(name, value);
      continue;
    }
    const TPlaceHolderRef* placeHolder = p.PlaceHolder();
    if (placeHolder && (*placeHolder)->GetName() == name) p = value;
  }
}

void TGenericDataNodeFactory::AppendKey(std::string& key) const {
  key += nodeClass_->name;
  key += ";(";
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (i > 0) key += ", ";
    AppendParamKey(key, params_[i]);
  }
  key += ")";
}

std::pair<TGenericDataNode*, TDataNodeLink*> TGenericDataNodeFactory::GetNode(TCallback callback) {
  std::string key = GetKey();
  // The key is built before the lock is taken. Lookup and creation then both run under the lock,
  // so concurrent callers asking for the same key receive the same node.
  std::lock_guard guard(RegistryLock());
  auto* node = static_cast<TGenericDataNode*>(GenericRegistry().Get(key));
  if (!node) {
    TParamList resolved;
    resolved.reserve(params_.size());
    // Place holders are resolved here, so the node's constructor sees only concrete values.
    for (const TParamValue& p : params_) resolved.push_back(Resolve(p));
    node = nodeClass_->create(resolved);
    node->key_.Registered(GenericRegistry().PutNew(key, node));
  }
  // Each call makes a fresh link, even when the node already existed.
  return {node, node->CreateLink(std::move(callback))};
}

TFactoryRef TGenericDataNodeFactory::GetThreadSafe() {
  if (nodeClass_->threadSafe) return shared_from_this();
  // The getter bits are tested in the order integer, double, boolean, string, color, and the first
  // bit that is set picks the wrapper. For example, gtDouble|gtString (10) gives
  // TThreadSafeDoubleDataNode.
  const unsigned published = nodeClass_->publishedGetters;
  TFactoryRef self = shared_from_this();
  if (published & gtInteger) return MakeWithList<TThreadSafeIntegerDataNode>({self});
  if (published & gtDouble) return MakeWithList<TThreadSafeDoubleDataNode>({self});
  if (published & gtBoolean) return MakeWithList<TThreadSafeBooleanDataNode>({self});
  if (published & gtString) return MakeWithList<TThreadSafeStringDataNode>({self});
  if (published & gtColor) return MakeWithList<TThreadSafeColorDataNode>({self});
  AssertionFailure(std::string("Unknown data type:  ") + nodeClass_->name);
}

// --- Registry --------------------------------------------------------------------------------------------

void RegisterFactory(const std::string& name, TFactoryRef factory) {
  auto& registry = FactoryRegistry();
  auto at = std::lower_bound(registry.begin(), registry.end(), name,
                             [](const auto& entry, const std::string& n) { return entry.first < n; });
  // Registering a name that is already present is silently ignored.
  if (at != registry.end() && at->first == name) return;  // the first registration stays
  registry.insert(at, {name, std::move(factory)});
}

TFactoryRef FindFactory(const std::string& name, bool mustExist) {
  const auto& registry = FactoryRegistry();
  auto at = std::lower_bound(registry.begin(), registry.end(), name,
                             [](const auto& entry, const std::string& n) { return entry.first < n; });
  if (at != registry.end() && at->first == name) return at->second;
  // Without mustExist, an unknown name returns null instead of failing.
  if (mustExist) AssertionFailure("Cannot find factory:  \"" + name + "\"");
  return nullptr;
}

std::pair<TGenericDataNode*, TDataNodeLink*> FindForSymbol(const std::string& name, const std::string& symbol,
                                                           TCallback callback) {
  // SetParam changes the factory it is called on, so the registered prototype is cloned first. An
  // unknown name fails inside FindFactory.
  TFactoryRef factory = FindFactory(name)->Clone();
  factory->SetParam(kSymbolName, symbol);
  return factory->GetNode(std::move(callback));
}

std::vector<std::string> RegisteredFactoryNames() {
  std::vector<std::string> names;
  for (const auto& [name, factory] : FactoryRegistry()) names.push_back(name);
  return names;
}

std::int32_t GenericNodeCount() {
  std::lock_guard guard(RegistryLock());
  return GenericRegistry().Count();
}

}  // namespace tarnwell
