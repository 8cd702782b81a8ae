// The class and instance UIs of a server class and its objects.
#pragma once

#include <panekit/templates/detail.h>

// ---------------------------------------------------------------------------------------------------------
// Class and instance UIs

// The class UI of a server class: the creator of a CLASSUI row's class-UI column.
template <class T>
class CClassUI {
public:
    static HRESULT create(REFIID riid, void** result) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        CComObject<T>* object = nullptr;
        HRESULT hr = CComObject<T>::CreateInstance(&object);
        if (FAILED(hr))
            return hr;
        object->AddRef();
        hr = object->QueryInterface(riid, result);
        object->Release();
        return hr;
    }
};

// The instance UI of one server object, aggregated under the host's cached UI object, bound to the
// object's Primary interface. T may hide bind (IUnknown* object) -> HRESULT to bind otherwise.
template <class T, class Primary = IUnknown>
class CInstanceUI {
public:
    using primary_interface = Primary;

    // The creator of a CLASSUI or CATEGORYUI row: the aggregate under outer, bound to object; *inner gets
    // its own unknown with one reference. A failing bind destroys it and is answered.
    static HRESULT create(IUnknown* object, IUnknown* outer, IUnknown** inner) {
        if (!inner)
            return E_POINTER;
        if (!object)
            return E_POINTER;
        CComAggObject<T>* aggregate = nullptr;
        HRESULT hr = CComAggObject<T>::CreateInstance(outer, &aggregate);
        if (FAILED(hr))
            return hr;
        aggregate->AddRef();
        T& self = aggregate->m_contained;
        hr = com::guarded([&] { return self.bind(object); });
        if (FAILED(hr)) {
            aggregate->Release();
            return hr;
        }
        *inner = static_cast<IUnknown*>(aggregate);
        return S_OK;
    }

    // Default binding: the object's primary interface.
    HRESULT bind(IUnknown* object) {
        m_object.reset();
        return object->QueryInterface(krx::com::uuid_of<Primary>(), m_object.put_void());
    }

    // The bound server interface; bad_pointer when there is none.
    Primary* object() const {
        if (!m_object)
            throw bad_pointer{};
        return m_object.get();
    }

protected:
    krx::com::com_ptr<Primary> m_object;
};
