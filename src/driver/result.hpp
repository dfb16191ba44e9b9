// How a step of the driver tells that it did not do what it was asked, where that need not end the
// run: the lock of the inbound not had, the journal not readable, the configuration faulty, a
// .tic passed over or held. One form, in two shapes:
// - Status: nothing, or why not;
// - Result<T>: the value, or why not.
// Why not is a Failed: one line in the run's own words, as the log and standard error show it
// (without "vornak: " or "warning: ", which the caller puts before it when it tells it). Both are
// [[nodiscard]], as the platform's results are (platform.hpp): a caller that goes on whatever
// came says so with a cast to void and the reason beside it.
//
// Below the driver, the platform's own form stands (an Errno, or a value or -errno), and the
// driver's wrappers of one state file (the journal, the hold book) hand it on as it came; the
// step that knows what the file is for puts it into words. A failure that ends the run goes
// through error_hook (FatalError), never through these. An answer that may be a reason (why a
// file stays in the inbound, a warning to give) is no failure, and stays an optional string; the
// fault of a parser of a piece of text (a template, the TOML scan) keeps its place in that text,
// for the configuration's reader to turn into a place of the file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vornak {

struct Failed {
  std::string reason;
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  // Not explicit, as none of these is: a step returns `Failed{why}` or its value as it stands.
  Status(Failed failed) : reason_(std::move(failed.reason)) {}
  bool ok() const { return !reason_.has_value(); }
  // Why not; only when !ok().
  const std::string& reason() const { return *reason_; }

 private:
  std::optional<std::string> reason_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  Result(Failed failed) : value_(std::in_place_index<1>, std::move(failed)) {}
  bool ok() const { return value_.index() == 0; }
  // The value; only when ok().
  T& operator*() { return std::get<0>(value_); }
  const T& operator*() const { return std::get<0>(value_); }
  T* operator->() { return &std::get<0>(value_); }
  const T* operator->() const { return &std::get<0>(value_); }
  // Why not; only when !ok().
  const std::string& reason() const { return std::get<1>(value_).reason; }

 private:
  std::variant<T, Failed> value_;
};

}  // namespace vornak
