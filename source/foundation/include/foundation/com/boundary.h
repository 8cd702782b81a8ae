// The exception boundary of every COM method: no exception leaves a method, each becomes an HRESULT.
//
//     HRESULT object::Method() {
//         return com::guarded([&] { m_store.write(...); });
//     }
#pragma once

#include <win/error.h>
#include <win/types.h>

#include <type_traits>
#include <utility>

namespace com {

// What a method returns for the exception being handled; call only inside a catch block.
//   ::error          com::to_hresult (with its error information)
//   std::bad_alloc   E_OUTOFMEMORY, the thread's error information cleared
//   anything else    E_UNEXPECTED, the thread's error information cleared and one trace line on the debug
//                    output naming the exception's type and message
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

} // namespace com
