// Error values with a chain of causes, and Result<T> for operations that can fail.
//
// An Error is a display text plus an optional cause (itself an Error). Expected
// failures travel as values; exceptions never cross a module boundary. The top
// level prints "Error: " followed by detailed().
//
// Modules that depend on nothing of ours keep their own error type (the CRDT store's
// crdt::Error). Such an error converts implicitly into an Error with the same text and
// chain of causes, and a Result of theirs into a Result here: the one conversion, so
// VORN_TRY and VORN_ASSIGN_OR_RETURN take their results as they are.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn {

class Error;

// Another module's error value: its own text, and its cause (the same type) or null.
template <typename E>
concept ForeignError = !std::same_as<std::remove_cvref_t<E>, Error> && requires(const E& e) {
  { e.message() } -> std::convertible_to<std::string>;
  { e.cause() } -> std::convertible_to<const std::remove_cvref_t<E>*>;
};

// Another module's result: ok(), value() and an error() that is a ForeignError.
template <typename R>
concept ForeignResult = requires(R& r) {
  { r.ok() } -> std::convertible_to<bool>;
  { r.error() } -> ForeignError;
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}
  // The same text and chain of causes as `other`.
  template <ForeignError E>
  Error(const E& other)  // NOLINT(google-explicit-constructor): the one conversion
      : message_(other.message()),
        cause_(other.cause() ? std::make_shared<Error>(*other.cause()) : nullptr) {}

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
  template <ForeignError E>
  Result(const E& error) : Result(Error(error)) {}
  template <ForeignResult R>
  requires(!std::same_as<std::remove_cvref_t<R>, Result> && !std::is_lvalue_reference_v<R>)
      Result(R&& other)
      : v_(other.ok() ? std::variant<T, Error>(std::in_place_index<0>, std::move(other).value())
                      : std::variant<T, Error>(std::in_place_index<1>, Error(other.error()))) {}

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

  // This result, its error (if any) given the context `outer`:
  //   VORN_ASSIGN_OR_RETURN(auto model, folio::model::open(doc).context("open the model"));
  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return take_error().context(std::move(outer));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}
  template <ForeignError E>
  Result(const E& error) : error_(Error(error)) {}
  template <ForeignResult R>
  requires(!std::same_as<std::remove_cvref_t<R>, Result>) Result(const R& other) {
    if (!other.ok()) error_ = Error(other.error());
  }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }
  Error&& take_error() { return std::move(*error_); }

  // This status, its error (if any) given the context `outer`.
  Result context(std::string outer) && {
    if (ok()) return {};
    return take_error().context(std::move(outer));
  }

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

// Evaluates a Result expression; returns its error from the enclosing function, or
// assigns its value to `lhs`, which may declare a variable:
//   VORN_ASSIGN_OR_RETURN(auto doc, crdt::Document::load(bytes));
//   VORN_ASSIGN_OR_RETURN(facet.key, text_at(f, "key"));
// It expands to several statements: use it as a statement of its own, never as the
// body of an unbraced if or loop.
#define VORN_ASSIGN_OR_RETURN(lhs, expr) \
  VORN_ASSIGN_OR_RETURN_IMPL_(VORN_CONCAT_(vorn_assign_result_, __COUNTER__), lhs, expr)
#define VORN_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr) \
  auto result = (expr);                                \
  if (!result.ok()) return result.take_error();        \
  lhs = std::move(result).value()
#define VORN_CONCAT_(a, b) VORN_CONCAT_INNER_(a, b)
#define VORN_CONCAT_INNER_(a, b) a##b
