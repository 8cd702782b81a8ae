// Interface identifiers bound to C++ types: KRX_UUID(IFoo, IID_IFoo) at global scope makes
// krx::com::uuid_of<IFoo>() answer IID_IFoo, for smart pointers, maps and typed QueryInterface.
#pragma once

#include <win/guid.h>
#include <win/unknwn.h>

namespace krx::com {

template <class T>
struct uuid_traits; // specialised by KRX_UUID for every interface and class that has a GUID

template <class T>
constexpr const GUID& uuid_of() {
    return uuid_traits<T>::value;
}

} // namespace krx::com

#define KRX_UUID(type, guid)                                                                                 \
    template <>                                                                                              \
    struct krx::com::uuid_traits<type> {                                                                     \
        static constexpr const GUID& value = guid;                                                           \
    };

KRX_UUID(IUnknown, IID_IUnknown)
