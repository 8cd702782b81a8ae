// IProvideClassInfo for the modules' classes. No type information layer exists in this system: no module's
// type library is built or registered, so the class information answers what loading an unregistered type
// library answers, TYPE_E_LIBNOTREGISTERED, with a null type info. A class derives from
// provide_class_info_impl and lists COM_INTERFACE_ENTRY(IProvideClassInfo) in its map.
#pragma once

#include <win/error.h>
#include <win/oleauto.h>

// The type library loader's answer for a library that is not registered.
inline constexpr HRESULT type_library_not_registered = static_cast<HRESULT>(0x8002801D);

class provide_class_info_impl : public IProvideClassInfo {
public:
    // E_POINTER for a null argument.
    HRESULT GetClassInfo(ITypeInfo** ppTI) override {
        if (!ppTI)
            return E_POINTER;
        *ppTI = nullptr;
        return type_library_not_registered;
    }
};
