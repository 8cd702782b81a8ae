/*
 * Attaches a description to the calling thread as COM error information and returns the HRESULT it
 * was given, even if the description could not be recorded.
 */
#include <ryn/error_info.h>

#include <krx/com/ptr.h>
#include <win/oleauto.h>

namespace ryn {

HRESULT fail_with(HRESULT hr, const WCHAR* text) {
    krx::com::com_ptr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put())) && create) {
        create->SetDescription(text);
        krx::com::com_ptr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void())))
            SetErrorInfo(0, info.get());
    }
    return hr;
}

} // namespace ryn
