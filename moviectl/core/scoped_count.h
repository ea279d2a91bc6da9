// A nesting counter held for the lifetime of a scope, so that a throw or an early return
// cannot leave it raised (a raised "running" count would stop a player or a control for good).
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

}  // namespace moviectl
