// Nesting counters and flags held for the lifetime of a scope, so that a throw or an early
// return cannot leave them raised (a raised "running" mark would stop a player or a control
// for good).
#pragma once

namespace moviectl {

template <typename Counter>
class ScopedCount {
 public:
  explicit ScopedCount(Counter& n) : n_(n) { ++n_; }
  ~ScopedCount() { --n_; }
  ScopedCount(const ScopedCount&) = delete;
  ScopedCount& operator=(const ScopedCount&) = delete;

 private:
  Counter& n_;
};

template <typename Counter>
ScopedCount(Counter&) -> ScopedCount<Counter>;

// Sets a variable for the scope and gives it back its old value at the end.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& v, T during) : v_(v), old_(v) { v_ = during; }
  ~ScopedValue() { v_ = old_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& v_;
  T old_;
};

}  // namespace moviectl
