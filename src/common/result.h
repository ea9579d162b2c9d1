#pragma once
// Errors are values: a Result holds either the value or the human-readable failure text.

#include <string>
#include <type_traits>
#include <utility>

#if __has_include(<expected>)
#include <expected>
#endif

namespace tw {

#if defined(__cpp_lib_expected)

template <class T>
using Result = std::expected<T, std::string>;
using Failure = std::unexpected<std::string>;

#else
// Toolchains whose standard library lacks std::expected (clang 14 with libstdc++ 12, used
// for the fuzzing and sanitizer builds) get this minimal stand-in with the same surface we
// use, comparisons included.

class Failure {
 public:
  explicit Failure(std::string e) : e_(std::move(e)) {}
  const std::string& error() const& { return e_; }
  std::string&& error() && { return std::move(e_); }
  friend bool operator==(const Failure& a, const Failure& b) { return a.e_ == b.e_; }

 private:
  std::string e_;
};

template <class T>
class Result;
template <class T>
inline constexpr bool is_result_v = false;
template <class T>
inline constexpr bool is_result_v<Result<T>> = true;

template <class T>
class Result {
 public:
  Result() requires std::is_default_constructible_v<T> : ok_(true), v_() {}
  Result(const T& v) : ok_(true), v_(v) {}
  Result(T&& v) : ok_(true), v_(std::move(v)) {}
  template <class U>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Failure>) &&
             (!std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& v) : ok_(true), v_(std::forward<U>(v)) {}
  Result(Failure f) : ok_(false), e_(std::move(f).error()) {}
  Result(const Result& o) : ok_(o.ok_) { ok_ ? (void)new (&v_) T(o.v_) : (void)new (&e_) std::string(o.e_); }
  Result(Result&& o) : ok_(o.ok_) {
    ok_ ? (void)new (&v_) T(std::move(o.v_)) : (void)new (&e_) std::string(std::move(o.e_));
  }
  Result& operator=(Result o) {
    this->~Result();
    new (this) Result(std::move(o));
    return *this;
  }
  ~Result() { ok_ ? v_.~T() : e_.~basic_string(); }

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& operator*() & { return v_; }
  const T& operator*() const& { return v_; }
  T&& operator*() && { return std::move(v_); }
  T* operator->() { return &v_; }
  const T* operator->() const { return &v_; }
  T& value() & { return v_; }
  const T& value() const& { return v_; }
  T&& value() && { return std::move(v_); }
  const std::string& error() const { return e_; }
  template <class U>
  T value_or(U&& d) const& { return ok_ ? v_ : static_cast<T>(std::forward<U>(d)); }

  // As std::expected: equal when both hold equal values or both equal failures.
  template <class U>
    requires(!std::is_void_v<U>)
  friend bool operator==(const Result& a, const Result<U>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a.has_value() ? *a == *b : a.error() == b.error();
  }
  template <class U>
    requires(!is_result_v<U> && !std::is_same_v<U, Failure>)
  friend bool operator==(const Result& a, const U& v) { return a.has_value() && *a == v; }
  friend bool operator==(const Result& a, const Failure& f) { return !a.has_value() && a.error() == f.error(); }

 private:
  bool ok_;
  union {
    T v_;
    std::string e_;
  };
};

template <>
class Result<void> {
 public:
  Result() : ok_(true) {}
  Result(Failure f) : ok_(false), e_(std::move(f).error()) {}
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void operator*() const {}
  void value() const {}
  const std::string& error() const { return e_; }
  friend bool operator==(const Result& a, const Result& b) {
    return a.ok_ == b.ok_ && (a.ok_ || a.e_ == b.e_);
  }
  friend bool operator==(const Result& a, const Failure& f) { return !a.ok_ && a.e_ == f.error(); }

 private:
  bool ok_;
  std::string e_;
};

#endif

// The usual way to return a failure: `return tw::fail("model file missing: " + path);`
inline Failure fail(std::string message) { return Failure(std::move(message)); }

}  // namespace tw
