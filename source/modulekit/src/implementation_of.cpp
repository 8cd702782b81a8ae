#include <modulekit/implementation_of.h>

#include <foundation/error.h>
#include <krx/com/ptr.h>

namespace krx {

HRESULT implementation_of(IUnknown* object, void** implementation) {
    if (!implementation)
        return E_POINTER;
    *implementation = nullptr;
    if (!object)
        return E_POINTER;
    com::com_ptr<IObjectInternal> internal;
    HRESULT hr = object->QueryInterface(IID_IObjectInternal, internal.put_void());
    if (FAILED(hr))
        return hr;
    if (!internal)
        throw bad_pointer();
    return internal->GetImplementation(implementation);
}

} // namespace krx
