// What the container classes share: names handed out, enumerators of their lists, the module's own sites
// and groups behind a pointer, and the numbers of detached containers.
#pragma once

#include "containers.h"

#include <foundation/error.h>
#include <modulekit/moniker.h>
#include <win/objbase.h>

#include <cstring>
#include <string>
#include <vector>

namespace network::container_detail {

inline HRESULT copy_text(const std::u16string& text, LPWSTR* result) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *result = copy;
    return S_OK;
}

template <class T>
HRESULT enumerate(const std::vector<krx::com::com_ptr<T>>& objects, IEnumUnknown** result) {
    std::vector<IUnknown*> items;
    for (const auto& object : objects)
        items.push_back(object->GetUnknown());
    return krx::com::create_enumerator(items, result);
}

// The module's own site or group behind a pointer, with a reference; null for any other object.
template <class T, class Internal>
krx::com::com_ptr<T> own_object(IUnknown* object) {
    krx::com::com_ptr<Internal> internal;
    if (!object || FAILED(object->QueryInterface(krx::com::uuid_of<Internal>(), internal.put_void())) ||
        !internal)
        return nullptr;
    void* found = nullptr;
    if (FAILED(internal->GetObject(&found)) || !found)
        return nullptr;
    return krx::com::com_ptr<T>::attach(static_cast<T*>(found));
}

// The item's moniker display name must fit the stored form.
inline void check_item_text(IUnknown* item) {
    krx::com::com_ptr<IMoniker> moniker;
    if (FAILED(krx::get_moniker(item, moniker.put())) || !moniker)
        return;
    if (display_name(moniker.get()).size() > max_item_text)
        throw generic_error(u"This item cannot be inserted");
}

// A site or group with its parents gone: no parent, no number.
template <class T>
void release_number(T* object) {
    if (binding_registry<T>::instance().bound(object))
        binding_registry<T>::instance().release(object);
}

} // namespace network::container_detail
