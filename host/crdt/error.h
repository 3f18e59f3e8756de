// Error values of the CRDT store.
//
// host/crdt depends on nothing else of this project, so it carries its own small error type:
// a display text and an optional cause, plus Result<T> holding either a value or an Error.
// Expected failures (bad bytes, an index out of range, an unknown object) are values; the
// store throws nothing. vorn::Error converts from this type, keeping the chain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace crdt {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}
  const std::string& message() const { return message_; }
  // The next error in the chain, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // A new error whose cause is this one.
  Error context(std::string outer) const { return Error(std::move(outer), *this); }
  // "outer: inner: innermost" on one line.
  std::string chain() const { return cause_ ? message_ + ": " + cause_->chain() : message_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// Holds either a T or an Error. Result<void> carries only the error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // By value, so a temporary's contents outlive it: `for (x : *f())` stays valid.
  T value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T operator*() && { return std::move(*this).value(); }

  const Error& error() const { return std::get<1>(v_); }
  Error&& take_error() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }
  Error&& take_error() { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace crdt

// Returns the error of a Result expression from the enclosing function.
#define CRDT_TRY(expr)                                                \
  do {                                                                \
    auto crdt_try_result_ = (expr);                                   \
    if (!crdt_try_result_.ok()) return crdt_try_result_.take_error(); \
  } while (0)

// Evaluates a Result expression; returns its error from the enclosing function, or
// assigns its value to `lhs`, which may declare a variable:
//   CRDT_ASSIGN_OR_RETURN(auto body, decompress(bytes));
// It expands to several statements: use it as a statement of its own, never as the
// body of an unbraced if or loop.
#define CRDT_ASSIGN_OR_RETURN(lhs, expr) \
  CRDT_ASSIGN_OR_RETURN_IMPL_(CRDT_CONCAT_(crdt_assign_result_, __COUNTER__), lhs, expr)
#define CRDT_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr) \
  auto result = (expr);                                \
  if (!result.ok()) return result.take_error();        \
  lhs = std::move(result).value()
#define CRDT_CONCAT_(a, b) CRDT_CONCAT_INNER_(a, b)
#define CRDT_CONCAT_INNER_(a, b) a##b
