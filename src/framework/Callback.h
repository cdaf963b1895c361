#pragma once
// Bound methods: the callbacks of links and jobs (no arguments) and the handlers of broadcasts. Each knows
// the object it calls (for identity and for failure texts) and, for published methods, the method's name,
// so a failure can say "TCandles($0123ABCD), Update" instead of an anonymous address.
//
// Publish a method by binding it with TW_METHOD(object, Method); anything else callable may be wrapped with
// Function(), which names it "Unknown($<code address>)".

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "framework/Errors.h"

namespace tarnwell {

template <class... Args>
class TBoundMethod {
 public:
  using Thunk = void (*)(void* target, Args...);

  TBoundMethod() = default;
  TBoundMethod(const TBoundMethod& other) : target_(other.target_), kind_(other.kind_) { Retain(); }
  TBoundMethod(TBoundMethod&& other) noexcept
      : target_(std::exchange(other.target_, nullptr)), kind_(std::exchange(other.kind_, nullptr)) {}
  TBoundMethod& operator=(TBoundMethod other) noexcept {
    std::swap(target_, other.target_);
    std::swap(kind_, other.kind_);
    return *this;
  }
  ~TBoundMethod() { Drop(); }

  /// A published method of an object: failure texts show the object's class and address and `name`.
  template <auto Method, class T>
  static TBoundMethod Bind(T* object, const char* name) {
    // One description per method and class, shared by every binding of it.
    static const TKind kind{
        [](void* target, Args... args) { (static_cast<T*>(target)->*Method)(std::forward<Args>(args)...); },
        name, &DynamicType<T>};
    TBoundMethod m;
    m.target_ = const_cast<std::remove_const_t<T>*>(object);
    m.kind_ = &kind;
    return m;
  }

  /// Any callable. `object`, when given, is the identity shown in failure texts; the method is unnamed.
  template <class Fn>
  static TBoundMethod Function(Fn&& fn, const void* object = nullptr,
                               const std::type_info* objectType = nullptr) {
    TBoundMethod m;
    m.target_ =
        new TFunctionHolder{std::function<void(Args...)>(std::forward<Fn>(fn)), object, objectType, {1}};
    m.kind_ = &kFunctionKind;
    return m;
  }

  /// Assigned when there is code to call.
  bool IsAssigned() const { return kind_ != nullptr; }
  explicit operator bool() const { return IsAssigned(); }

  void operator()(Args... args) const { kind_->thunk(target_, std::forward<Args>(args)...); }
  /// The two parts of a call, for callers that keep them next to each other: thunk(target, args...).
  Thunk GetThunk() const { return kind_ ? kind_->thunk : nullptr; }
  void* Target() const { return target_; }

  /// The object called, or null.
  const void* Object() const { return IsFunction() ? Holder().object : target_; }
  /// The published name, or null.
  const char* Name() const { return kind_ ? kind_->name : nullptr; }

  /// "<Class>($<address>), <method>": the callback's part of failure texts.
  std::string Describe() const {
    const void* object = Object();
    std::string objectPart = "Nil";
    if (object) objectPart = ObjectClassName(object) + "($" + HexAddress(object) + ")";
    std::string methodPart = "Nil";
    if (Name() && object) {
      methodPart = Name();
    } else if (kind_) {
      methodPart = "Unknown($" + HexAddress(reinterpret_cast<const void*>(kind_->thunk)) + ")";
    }
    return objectPart + ", " + methodPart;
  }

 private:
  template <class T>
  static const std::type_info& DynamicType(const void* object) {
    if constexpr (std::is_polymorphic_v<T>) {
      return typeid(*static_cast<const T*>(object));
    } else {
      return typeid(T);
    }
  }

  // What every callback of one method (or every Function) shares: the code to call, the published name
  // and the object's class.
  struct TKind {
    Thunk thunk;
    const char* name;
    const std::type_info& (*type)(const void*);
  };

  // A Function's code and identity, shared by its copies.
  struct TFunctionHolder {
    std::function<void(Args...)> function;
    const void* object;
    const std::type_info* staticType;
    std::atomic<int> references;
  };
  static constexpr TKind kFunctionKind{
      [](void* target, Args... args) {
        static_cast<TFunctionHolder*>(target)->function(std::forward<Args>(args)...);
      },
      nullptr, nullptr};

  bool IsFunction() const { return kind_ == &kFunctionKind; }
  const TFunctionHolder& Holder() const { return *static_cast<const TFunctionHolder*>(target_); }
  void Retain() const {
    if (IsFunction())
      static_cast<TFunctionHolder*>(target_)->references.fetch_add(1, std::memory_order_relaxed);
  }
  void Drop() {
    if (IsFunction() &&
        static_cast<TFunctionHolder*>(target_)->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete static_cast<TFunctionHolder*>(target_);
  }

  std::string ObjectClassName(const void* object) const {
    if (kind_ && kind_->type) return ClassNameOf(kind_->type(object));
    if (IsFunction() && Holder().staticType) return ClassNameOf(*Holder().staticType);
    return "TObject";
  }

  // Two words: every link and every queued job holds one. A published method's object is its target; a
  // Function's target is its holder.
  void* target_ = nullptr;
  const TKind* kind_ = nullptr;
};

using TCallback = TBoundMethod<>;
static_assert(sizeof(TCallback) == 2 * sizeof(void*), "links and jobs hold callbacks by value");

/// "(<exception class>, <message>) raised in (<callback>)", with " at $<address>" for a fault: how the
/// failure of a callback is reported.
inline std::string DescribeCallbackFailure(const TCallback& callback, std::exception_ptr error) {
  TExceptionInfo info = DescribeException(error);
  std::string description;
  try {
    description = callback.Describe();
  } catch (const std::exception& e) {
    description = e.what();
  }
  std::string text = "(" + info.className + ", " + info.message + ") raised in (" + description + ")";
  if (info.faultAddress) text += " at $" + HexAddress(info.faultAddress);
  return text;
}

/// Binds a published method: TW_METHOD(this, Update) calls this->Update() and names it "Update".
#define TW_METHOD(object, Method) \
  ::tarnwell::TCallback::Bind<&std::remove_cvref_t<decltype(*(object))>::Method>((object), #Method)

}  // namespace tarnwell
