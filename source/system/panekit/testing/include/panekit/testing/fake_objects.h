// Server objects for panekit's tests: in-process objects with a class id (IPersist) or none, and one that
// names itself through ui::IInformation.
#pragma once

#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/objidl.h>

namespace panekit::testing {

// An object of class_id (GUID_NULL: no IPersist at all). Single-threaded, as the UI's objects are.
class fake_object final : public IPersist {
public:
    static krx::com::com_ptr<IUnknown> make(const CLSID& class_id) {
        auto* object = new fake_object(class_id);
        return krx::com::com_ptr<IUnknown>::attach(static_cast<IUnknown*>(object));
    }

    HRESULT QueryInterface(REFIID iid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) ||
            (IsEqualGUID(iid, IID_IPersist) && !IsEqualGUID(m_class, GUID_NULL))) {
            *result = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        ULONG count = --m_references;
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = m_class;
        return S_OK;
    }

private:
    explicit fake_object(const CLSID& class_id) : m_class(class_id) {}
    ~fake_object() = default;

    ULONG m_references = 1;
    CLSID m_class;
};

// An object that answers ui::IInformation itself (as a view control does).
class self_naming_object : public CComObjectRootEx<CComSingleThreadModel>,
                           public krx::testing::notimpl<ui::IInformation> {
public:
    BEGIN_COM_MAP(self_naming_object)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override {
        if (!buffer || length < 5)
            return E_POINTER;
        const char16_t text[] = u"self";
        for (int i = 0; i < 5; ++i)
            buffer[i] = text[i];
        return S_OK;
    }

    static krx::com::com_ptr<IUnknown> make() {
        CComObject<self_naming_object>* object = nullptr;
        CComObject<self_naming_object>::CreateInstance(&object);
        krx::com::com_ptr<IUnknown> result;
        object->QueryInterface(IID_IUnknown, result.put_void());
        return result;
    }
};

} // namespace panekit::testing
