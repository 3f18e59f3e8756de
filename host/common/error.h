// Error values with a chain of causes, and Result<T> for operations that can fail.
//
// An Error is a display text plus an optional cause (itself an Error). Expected
// failures travel as values; exceptions never cross a module boundary. The top
// level prints "Error: " followed by detailed().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vorn {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  // The next error in the chain, or nullptr.
  const Error* cause() const { return cause_.get(); }

  // A new error whose cause is this one: `err.context("open the document")`.
  Error context(std::string outer) const& { return Error(std::move(outer), *this); }
  Error context(std::string outer) && { return Error(std::move(outer), std::move(*this)); }

  // "outer: inner: innermost" on one line.
  std::string chain() const;
  // The message, then "Caused by:" and each cause on its own indented line.
  std::string detailed() const;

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
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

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

}  // namespace vorn

// Propagates the error of a Result expression, returning it from the enclosing function.
#define VORN_TRY(expr)                                                \
  do {                                                                \
    auto vorn_try_result_ = (expr);                                   \
    if (!vorn_try_result_.ok()) return vorn_try_result_.take_error(); \
  } while (0)
