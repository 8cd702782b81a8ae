// HRESULTs and errors at COM boundaries. A method catches `error` and returns com::to_hresult(e); a caller
// turns a failed HRESULT back into an error with com::check, keeping the error information the callee left.
//
//     HRESULT object::Method() {
//         try { com::check(other->Call()); return S_OK; }
//         catch (const error& e) { return com::to_hresult(e); }
//     }
#pragma once

#include <foundation/error.h>
#include <win/oleauto.h>

namespace com {

// A failed HRESULT with the error information that came with it (possibly none). Holds a reference to the
// information; never has an inner error.
struct error final : ::error {
    error(HRESULT result, IErrorInfo* information);
    error(const error& other);
    error& operator=(const error& other);
    ~error() override;

    // The information's description; else the system's message for the HRESULT as it stands (with its line
    // break); else "Unknown error occured.". Cut to the buffer.
    void describe(WCHAR* buffer, std::size_t size) const override;
    std::unique_ptr<::error> clone() const override { return clone_of(*this); }

    IErrorInfo* info() const { return m_info; }

    HRESULT hr;

private:
    IErrorInfo* m_info;
};

// Returns hr when it is not a failure; otherwise takes the thread's error information (GetErrorInfo) and
// throws com::error(hr, info).
HRESULT check(HRESULT hr);

[[noreturn]] void raise(HRESULT hr, IErrorInfo* info);

// The HRESULT that a method returns for a caught error, chosen by the exact class of the error:
//   com::error       its hr; the thread's error information becomes its info (or none)
//   win32::error     0x80070000 | code; the thread's error information is cleared
//   bad_pointer      E_POINTER        } the thread's error information
//   not_implemented  E_NOTIMPL        } is left as it is
//   not_expected     E_UNEXPECTED     }
//   any other        DISP_E_EXCEPTION, with a new error information whose description is the error's
//                    message (1,024 characters at most); when that cannot be made the information stays
HRESULT to_hresult(const ::error& e);

} // namespace com
