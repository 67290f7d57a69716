// Errors as values: a chain of context messages, outermost first.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace vt {

// A typed detail an error carries beside its text, for a caller that handles that kind of
// failure: `struct ToolFailure : ErrorInfo<ToolFailure> {...}`, asked for with
// `error.info<ToolFailure>()`.
class ErrorInfoBase {
 public:
  virtual ~ErrorInfoBase() = default;
  virtual const void* kind() const = 0;
};

template <class T>
struct ErrorInfo : ErrorInfoBase {
  static const void* kind_id() {
    static const char id = 0;
    return &id;
  }
  const void* kind() const override { return kind_id(); }
};

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }
  // An error with a typed detail; the detail stays with every context added over it.
  template <class T>
  Error(std::string message, T info) : Error(std::move(message)) {
    info_ = std::make_shared<const T>(std::move(info));
  }

  // Wraps this error in an outer message.
  Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

  // The whole chain as one text: the outermost message, then each cause after ": ".
  std::string text() const;
  // The outermost message alone.
  const std::string& message() const { return chain_.front(); }
  // The innermost message: the underlying error's own text.
  const std::string& root_cause() const { return chain_.back(); }
  const std::vector<std::string>& chain() const { return chain_; }

  // The detail of kind T the error carries, or null.
  template <class T>
  const T* info() const {
    if (!info_ || info_->kind() != T::kind_id()) return nullptr;
    return static_cast<const T*>(info_.get());
  }

 private:
  std::vector<std::string> chain_;
  std::shared_ptr<const ErrorInfoBase> info_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }
  Error take_error() && { return std::get<1>(std::move(v_)); }

  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::move(*this).take_error().context(std::move(outer));
  }
  // Adds the outer message only on failure; the message is built lazily.
  template <class F>
  Result with_context(F&& make_message) && {
    if (ok()) return std::move(*this);
    return std::move(*this).take_error().context(make_message());
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *e_; }
  Error take_error() && { return std::move(*e_); }

  Result context(std::string outer) && {
    if (ok()) return {};
    return std::move(*this).take_error().context(std::move(outer));
  }
  template <class F>
  Result with_context(F&& make_message) && {
    if (ok()) return {};
    return std::move(*this).take_error().context(make_message());
  }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

// The code of a failed operating-system call, which os_error carries beside its text: errno on
// Linux, GetLastError on Windows, or one of the platform module's own codes.
struct OsError : ErrorInfo<OsError> {
  explicit OsError(int os_code) : code(os_code) {}
  int code;
  // The call failed because something already stands at its path.
  bool already_exists() const;
};

// Error of a failed operating-system call: "{message} (os error {n})", carrying OsError{code}.
// Every OS code becomes an Error here.
Error os_error(int code);
// Fine for 0, otherwise os_error(code): the answer of a platform call that returns 0 or a code.
Status os_status(int code);
// os_error of the current errno.
Error last_os_error();
// os_error of a system or generic std::error_code's value; another code's own message.
Error error_from(const std::error_code& ec);

// Drops an error on purpose, where nothing can be done about it; say why beside the call.
inline void consume_error(Status&& status) {
  (void)std::move(status);
}
template <class T>
void consume_error(Result<T>&& result) {
  (void)std::move(result);
}

}  // namespace vt

#define VT_CONCAT_INNER(a, b) a##b
#define VT_CONCAT(a, b) VT_CONCAT_INNER(a, b)

// Returns the error of a failed Status or Result from the enclosing function.
#define VT_TRY(expr)                                                    \
  do {                                                                  \
    auto&& vt_try_result_ = (expr);                                     \
    if (!vt_try_result_) return std::move(vt_try_result_).take_error(); \
  } while (0)

// `VT_ASSIGN_OR_RETURN(auto x, f());` declares x from a successful Result or returns its error.
#define VT_ASSIGN_OR_RETURN(lhs, expr) \
  VT_ASSIGN_OR_RETURN_IMPL(VT_CONCAT(vt_result_, __LINE__), lhs, expr)
#define VT_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                             \
  if (!tmp) return std::move(tmp).take_error();  \
  lhs = std::move(tmp).value()
