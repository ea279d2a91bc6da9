// The one rule at every boundary with the system: no C++ exception may unwind through a
// window procedure, a hook, a timer callback or a COM entry. Each such entry calls what it
// must through Guarded, which turns an escaping exception into the entry's safe answer and
// reports it once through the debugger output.
#pragma once

#include <exception>
#include <utility>

namespace vantor::fw {

// Reports an exception that reached a system boundary (never throws).
void ReportEscapedException(const char* where, const std::exception* e) noexcept;

template <class R, class Fn>
R Guarded(const char* where, R fallback, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        ReportEscapedException(where, &e);
    } catch (...) {
        ReportEscapedException(where, nullptr);
    }
    return fallback;
}

template <class Fn>
void GuardedVoid(const char* where, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        ReportEscapedException(where, &e);
    } catch (...) {
        ReportEscapedException(where, nullptr);
    }
}

}  // namespace vantor::fw
