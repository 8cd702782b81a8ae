// What the event log's COM methods return for an exception they caught: the HRESULT of an error of the
// system's hierarchy (with its error information), E_OUTOFMEMORY for memory exhaustion. Exceptions never
// leave a method of the log.
#pragma once

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/oleauto.h>

#include <new>

namespace tallog {

// Call only inside a catch (...) block.
inline HRESULT hresult_of_current_exception() noexcept {
    try {
        throw;
    } catch (const ::error& e) {
        return com::to_hresult(e);
    } catch (const std::bad_alloc&) {
        SetErrorInfo(0, nullptr);
        return E_OUTOFMEMORY;
    }
}

} // namespace tallog
