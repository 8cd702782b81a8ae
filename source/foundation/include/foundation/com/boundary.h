// The exception boundary of every COM method: no exception leaves a method, each becomes an HRESULT.
//
//     HRESULT object::Method() {
//         return com::guarded([&] { m_store.write(...); });
//     }
//
// And the steps whose failure nobody can act on (clean-up, best-effort notices): what they throw is
// dropped with a trace line.
//
//     com::ignore_errors([&] { sink->Notify(); });
#pragma once

#include <win/error.h>
#include <win/types.h>

#include <source_location>
#include <type_traits>
#include <utility>

namespace com {

// What a method returns for the exception being handled; call only inside a catch block.
//   ::error          com::to_hresult (with its error information)
//   std::bad_alloc   E_OUTOFMEMORY, the thread's error information cleared
//   anything else    E_UNEXPECTED, the thread's error information cleared and one trace line on the debug
//                    output naming the exception's kind in words of ours (never a type name) and its message
HRESULT hresult_of_current_exception() noexcept;

// Runs body and returns S_OK (a body returning void) or what body returned; an exception becomes
// hresult_of_current_exception().
template <class Body>
HRESULT guarded(Body&& body) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            return S_OK;
        } else {
            return body();
        }
    } catch (...) {
        return hresult_of_current_exception();
    }
}

// One trace line on the debug output for the exception being handled, which the caller drops:
// "ignored exception[ (<kind>)][: <message>] at <file>:<line>", the kind in words of ours for an exception
// outside the error hierarchy. Call only inside a catch block.
void trace_ignored_exception(const std::source_location& where) noexcept;

// Runs body; whatever it throws is dropped with trace_ignored_exception, naming the caller's place.
template <class Body>
void ignore_errors(Body&& body,
                   const std::source_location& where = std::source_location::current()) noexcept {
    try {
        body();
    } catch (...) {
        trace_ignored_exception(where);
    }
}

} // namespace com
