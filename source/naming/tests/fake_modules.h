// Fakes for the server, network and subnet moniker tests: the object service of a server process with the
// network and subnet modules' binders, the objects they hand out (each says what it is), the moniker
// classes registered by prefix, and stream and text helpers.
#pragma once

#include "fake_subnet_service.h"

#include <naming/network_moniker.h>
#include <naming/ryn_moniker.h>
#include <naming/subnet_moniker.h>

#include <krx/com/ptr.h>
#include <modulekit/bind_context.h>
#include <modulekit/testing/module_testing.h>
#include <system/ryn_server.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace na_test {

using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::make_object;

// The object service's class, registered under the ProgID that a server moniker with a host resolves.
// The one extension the fake subnet has.
inline constexpr CLSID CLSID_InbandExtension = krx::guid("1B2C3D4E-5F60-4718-899A-ABBCCDDEEFF0");

// What every fake hands out: an object that says what was bound ("group 12").
struct IBoundObject : IUnknown {
    virtual std::u16string name() const = 0;

protected:
    ~IBoundObject() = default;
};
inline constexpr IID IID_IBoundObject = krx::guid("7A4E2B91-0C3D-4F52-961E-3B8C550217A4");

} // namespace na_test

KRX_UUID(na_test::IBoundObject, na_test::IID_IBoundObject)

namespace na_test {

class bound_object : public CComObjectRootEx<CComMultiThreadModel>, public IBoundObject {
public:
    BEGIN_COM_MAP(bound_object)
    COM_INTERFACE_ENTRY(IBoundObject)
    END_COM_MAP()
    std::u16string name() const override { return m_name; }
    std::u16string m_name;
};

inline HRESULT bind_named(const std::u16string& name, REFIID iid, void** result) {
    CComObject<bound_object>* object = nullptr;
    HRESULT hr = CComObject<bound_object>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    object->m_name = name;
    object->AddRef();
    hr = object->QueryInterface(iid, result);
    object->Release();
    return hr;
}

// The network module's binder: numbers below 1000 exist.
class fake_network_binder : public CComObjectRootEx<CComMultiThreadModel>, public INetworkBinder {
public:
    BEGIN_COM_MAP(fake_network_binder)
    COM_INTERFACE_ENTRY(INetworkBinder)
    END_COM_MAP()
    HRESULT BindNetworkObject(NETWORK_OBJECT_TYPE kind, ULONG binding, REFIID iid, void** result) override {
        static const char16_t* const words[] = {u"network", u"group", u"site"};
        if (kind > NETWORK_OBJECT_TYPE_SITE)
            return E_INVALIDARG;
        if (binding >= 1000)
            return DISP_E_EXCEPTION;
        return bind_named(std::u16string(words[kind]) + u" " +
                              krx::platform::to_utf16(std::to_string(binding)),
                          iid, result);
    }
};

// One subnet, 10.1.0.0/255.255.0.0, with one extension.
class fake_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                    public naming_fakes::managed_subnet_stub,
                    public IBoundObject {
public:
    BEGIN_COM_MAP(fake_subnet)
    COM_INTERFACE_ENTRY(IManagedSubnet)
    COM_INTERFACE_ENTRY(IBoundObject)
    END_COM_MAP()
    HRESULT FindExtension(REFCLSID extension, REFIID iid, void** result) override {
        called("FindExtension");
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (!IsEqualGUID(extension, CLSID_InbandExtension))
            return E_FAIL;
        return bind_named(u"in-band extension", iid, result);
    }
    std::u16string name() const override { return u"subnet 10.1.0.0"; }
};

inline constexpr ULONG subnet_address = 0x0A010000;
inline constexpr ULONG subnet_mask = 0xFFFF0000;

class fake_subnet_manager : public CComObjectRootEx<CComMultiThreadModel>,
                            public naming_fakes::subnet_manager_stub {
public:
    BEGIN_COM_MAP(fake_subnet_manager)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()
    HRESULT FindSubnet(ULONG address, ULONG mask, IManagedSubnet** subnet) override {
        called("FindSubnet");
        *subnet = nullptr;
        if (address != subnet_address || mask != subnet_mask)
            return DISP_E_EXCEPTION;
        CComObject<fake_subnet>* object = nullptr;
        CComObject<fake_subnet>::CreateInstance(&object);
        object->AddRef();
        *subnet = object;
        last_subnet = object;
        m_last = static_cast<IManagedSubnet*>(object);
        return S_OK;
    }
    CComObject<fake_subnet>* last_subnet = nullptr; // kept alive by m_last until the next FindSubnet

private:
    com_ptr<IManagedSubnet> m_last;
};

inline void set_default_value(const std::u16string& key_name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

inline std::u16string guid_text(const GUID& guid) {
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// The prefixes and the object service's ProgID in the scratch registry, and the three class objects
// registered in the process, for the life of the test program.
void register_classes();

// A bind context as a module makes it, over a new object service: itself for its own class id, the
// network and subnet modules' binders for theirs, E_FAIL for others.
struct server_process {
    server_process() {
        register_classes();
        service->self_service = CLSID_ObjectService;
        service->not_found = E_FAIL;
        service->add(CLSID_NetworkManager,
                     static_cast<INetworkBinder*>(make_object<fake_network_binder>().get()));
        auto subnets = make_object<fake_subnet_manager>();
        subnet_manager = subnets.get();
        service->add(CLSID_SubnetManager, static_cast<ISubnetManager*>(subnets.get()));
        EXPECT_EQ(CreateKrxBindCtx(static_cast<IServiceProvider*>(service.get()), context.put()), S_OK);
    }
    com_ptr<fake_object_service> service = make_object<fake_object_service>();
    fake_subnet_manager* subnet_manager = nullptr; // kept by the service
    com_ptr<IBindCtx> context;
};

// The name of what binding gives (IBoundObject), or the failure as "hr 0x...".
std::u16string bound_name(IMoniker* moniker, IBindCtx* context, IMoniker* left = nullptr);
std::u16string display_name(IMoniker* moniker);
std::vector<std::uint8_t> saved_bytes(IPersistStream* object, BOOL clear_dirty = TRUE);
com_ptr<IStream> stream_of(const std::vector<std::uint8_t>& bytes);
// The class object's parser for the class.
struct parsed {
    HRESULT hr;
    ULONG eaten;
    com_ptr<IMoniker> moniker;
};
parsed parse_with(const CLSID& clsid, const std::u16string& text);
parsed mk_parse(IBindCtx* context, const std::u16string& text);

template <class Factory>
com_ptr<Factory> factory(const CLSID& clsid) {
    com_ptr<Factory> result;
    EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, krx::com::uuid_of<Factory>(),
                               result.put_void()),
              S_OK);
    return result;
}

} // namespace na_test
