/*
 * Gives moniker tests something to parse against and bind to. An object service holds fake binders
 * under their managers' class ids, and a bind context carries it to the monikers. Most binders
 * answer with an object whose name spells out the method and its arguments, and bound_name reads
 * that name back, so one string comparison checks both the route and the data. Parsing by prefix
 * through the COM runtime needs register_moniker_classes first. The stream helpers at the end turn
 * stored bytes into streams and back.
 */
#include "moniker_fixture.h"

#include "fake_subnet_service.h"

#include <naming/bandwidth_moniker.h>
#include <naming/mib_device_interfaces.h>
#include <naming/network_moniker.h>
#include <naming/pel_interfaces.h>
#include <naming/subnet_moniker.h>

#include <modulekit/bind_context.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/text.h>

#include <cstring>
#include <mutex>

namespace naming_test {

namespace {

// The name is filled in after creation, by bind_named. The map lists only INamedObject, so a bind
// that asks for some other specific interface fails in QueryInterface.
class named_object : public CComObjectRootEx<CComMultiThreadModel>, public INamedObject {
public:
    BEGIN_COM_MAP(named_object)
    COM_INTERFACE_ENTRY(INamedObject)
    END_COM_MAP()
    std::u16string name() const override { return m_name; }
    std::u16string m_name;
};

std::u16string decimal(std::uint32_t n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The bandwidth manager's binder: names what it binds by method and number; binding 404 is unknown.
class fake_bandwidth_binder : public CComObjectRootEx<CComMultiThreadModel>, public IBandwidthBinder {
public:
    BEGIN_COM_MAP(fake_bandwidth_binder)
    COM_INTERFACE_ENTRY(IBandwidthBinder)
    END_COM_MAP()
    HRESULT BindToSlot(std::uint32_t b, REFIID iid, void** r) override { return bind(u"slot ", b, iid, r); }
    HRESULT BindToPool(std::uint32_t b, REFIID iid, void** r) override { return bind(u"pool ", b, iid, r); }
    HRESULT BindToTransponder(std::uint32_t b, REFIID iid, void** r) override {
        return bind(u"transponder ", b, iid, r);
    }
    HRESULT BindToUpConverter(std::uint32_t b, REFIID iid, void** r) override {
        return bind(u"up-converter ", b, iid, r);
    }
    HRESULT BindToDownConverter(std::uint32_t b, REFIID iid, void** r) override {
        return bind(u"down-converter ", b, iid, r);
    }
    HRESULT BindToAntenna(std::uint32_t b, REFIID iid, void** r) override {
        return bind(u"antenna ", b, iid, r);
    }
    HRESULT BindToSatellite(std::uint32_t b, REFIID iid, void** r) override {
        return bind(u"satellite ", b, iid, r);
    }

private:
    // The words end in a space, so slot 7 becomes "slot 7". Number 404 gives tests a failing bind,
    // which bound_name reports as "failed 80020009".
    static HRESULT bind(const char16_t* what, std::uint32_t binding, REFIID iid, void** result) {
        if (binding == 404)
            return DISP_E_EXCEPTION;
        return bind_named(what + decimal(binding), iid, result);
    }
};

// The equipment manager's binder: names what it binds by method and data.
class fake_pel_binder : public CComObjectRootEx<CComMultiThreadModel>, public IPelBinder {
public:
    BEGIN_COM_MAP(fake_pel_binder)
    COM_INTERFACE_ENTRY(IPelBinder)
    END_COM_MAP()
    HRESULT BindMac(const BYTE* mac, REFIID iid, void** r) override {
        std::u16string name = u"mac";
        // Reads exactly six bytes, so the caller must supply that many. They are written in
        // decimal: 0, 26, 1, 2, 3, 4 gives "mac 0 26 1 2 3 4".
        for (int i = 0; i < 6; ++i)
            name += u" " + decimal(mac[i]);
        return bind_named(name, iid, r);
    }
    HRESULT BindNode(DWORD type, DWORD address, REFIID iid, void** r) override {
        // The space between the numbers matters: type 1 with address 23 must not read like type 12
        // with address 3.
        return bind_named(u"node " + decimal(type) + u" " + decimal(address), iid, r);
    }
    HRESULT BindDevice(DWORD type, DWORD address, DWORD device_type, DWORD device_address, REFIID iid,
                       void** r) override {
        return bind_named(u"device " + decimal(type) + u" " + decimal(address) + u" " + decimal(device_type) +
                              u" " + decimal(device_address),
                          iid, r);
    }
    HRESULT BindTransponder(DWORD id, REFIID iid, void** r) override {
        return bind_named(u"transponder " + decimal(id), iid, r);
    }
};

// The SNMP modem driver's binder.
class fake_mib_binder : public CComObjectRootEx<CComMultiThreadModel>, public IMibDeviceBinder {
public:
    BEGIN_COM_MAP(fake_mib_binder)
    COM_INTERFACE_ENTRY(IMibDeviceBinder)
    END_COM_MAP()
    HRESULT BindDevice(DWORD kind, DWORD address, REFIID iid, void** r) override {
        return bind_named(u"snmp " + decimal(kind) + u" " + decimal(address), iid, r);
    }
};

// The network module's binder: names the object by kind and number; other kinds are refused.
class fake_network_binder : public CComObjectRootEx<CComMultiThreadModel>, public INetworkBinder {
public:
    BEGIN_COM_MAP(fake_network_binder)
    COM_INTERFACE_ENTRY(INetworkBinder)
    END_COM_MAP()
    HRESULT BindNetworkObject(NETWORK_OBJECT_TYPE kind, ULONG binding, REFIID iid, void** r) override {
        // Indexed by the kind, so the words must follow the order of the enum's values, with SITE
        // as the last. The check comes before the lookup because a larger kind would read past the
        // array.
        static const char16_t* const words[] = {u"network ", u"group ", u"site "};
        if (kind > NETWORK_OBJECT_TYPE_SITE)
            return E_INVALIDARG;
        return bind_named(words[kind] + decimal(binding), iid, r);
    }
};

// A subnet of the fake subnet manager: named by address and mask, with any extension.
class fake_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                    public naming_fakes::managed_subnet_stub,
                    public INamedObject {
public:
    // Both interfaces are listed so that a subnet obtained as IManagedSubnet can be asked for
    // INamedObject, which is how bound_name reads it.
    BEGIN_COM_MAP(fake_subnet)
    COM_INTERFACE_ENTRY(IManagedSubnet)
    COM_INTERFACE_ENTRY(INamedObject)
    END_COM_MAP()
    HRESULT FindExtension(REFCLSID extension, REFIID iid, void** r) override {
        // A GUID in text form is 38 characters with its braces and hyphens, plus the terminator.
        OLECHAR text[39];
        StringFromGUID2(extension, text, 39);
        // Carries the subnet's address, so a test sees which subnet the extension was asked of as
        // well as which class was wanted.
        return bind_named(u"extension " + std::u16string(text) + u" of " + decimal(m_address), iid, r);
    }
    std::u16string name() const override { return u"subnet " + decimal(m_address) + u" " + decimal(m_mask); }
    std::uint32_t m_address = 0;
    std::uint32_t m_mask = 0;
};

// Every lookup succeeds and makes a new subnet, so two lookups of one address give different
// objects with equal names; compare names, not pointers. The other methods come from the stub and
// answer E_NOTIMPL.
class fake_subnet_manager : public CComObjectRootEx<CComMultiThreadModel>,
                            public naming_fakes::subnet_manager_stub {
public:
    BEGIN_COM_MAP(fake_subnet_manager)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()
    HRESULT FindSubnet(ULONG address, ULONG mask, IManagedSubnet** subnet) override {
        auto object = make_object<fake_subnet>();
        object->m_address = address;
        // The local pointer gives up its reference on return. The AddRef below is the caller's
        // own, and without it the subnet would be gone before the caller could use it.
        object->m_mask = mask;
        *subnet = object.get();
        (*subnet)->AddRef();
        return S_OK;
    }
};

void register_prefix(const std::u16string& prefix, const CLSID& clsid) {
    HKEY key = nullptr;
    // Opens the key if it exists already, so registering a prefix again just rewrites its value.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (prefix + u"\\CLSID").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(clsid, text, 39), 39);
    // The null name selects the key's default value, where COM looks for the class id. The size is
    // in bytes and counts the terminator, as REG_SZ requires: 39 two-byte characters make 78.
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

// QueryInterface takes the caller's reference before the local one is dropped. If the interface is
// refused, the object is destroyed on return and the error code is passed on.
HRESULT bind_named(const std::u16string& name, REFIID iid, void** result) {
    auto object = make_object<named_object>();
    object->m_name = name;
    return object->QueryInterface(iid, result);
}

// Each call builds new fakes, so contexts share no binders.
com_ptr<fake_object_service> make_object_service() {
    auto service = make_object<fake_object_service>();
    // The temporary pointer lives until the end of the add call; after that the service's own
    // reference has to keep the binder alive. The same goes for the calls below.
    service->add(CLSID_bandwidthManager,
                 static_cast<IBandwidthBinder*>(make_object<fake_bandwidth_binder>().get()));
    service->add(CLSID_PelManager, static_cast<IPelBinder*>(make_object<fake_pel_binder>().get()));
    service->add(CLSID_MibDeviceManager,
                 static_cast<IMibDeviceBinder*>(make_object<fake_mib_binder>().get()));
    service->add(CLSID_NetworkManager,
                 static_cast<INetworkBinder*>(make_object<fake_network_binder>().get()));
    // Subnets have no separate binder interface here: the manager itself is the service, and its
    // FindSubnet leads to the named object.
    service->add(CLSID_SubnetManager, static_cast<ISubnetManager*>(make_object<fake_subnet_manager>().get()));
    return service;
}

// The registry and the class table are shared by the whole process, so the work is done once
// however many tests call this.
void register_moniker_classes() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A class may have several prefixes, each with its own registry entry, but it needs only
        // one class object.
        for (const auto& c : moniker_classes) {
            for (const auto& prefix : c.prefixes)
                register_prefix(prefix, *c.clsid);
            com_ptr<IUnknown> object;
            ASSERT_EQ(c.class_object(IID_IUnknown, object.put_void()), S_OK);
            // The cookie is not kept: the registrations are meant to outlast this function and
            // serve the tests that follow.
            DWORD cookie = 0;
            ASSERT_EQ(CoRegisterClassObject(*c.clsid, object.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                            &cookie),
                      S_OK);
        }
    });
}

// The local service reference ends on return, so the context's own reference is what keeps the
// fakes alive for later binds.
com_ptr<IBindCtx> make_bind_context() {
    auto service = make_object_service();
    com_ptr<IBindCtx> context;
    EXPECT_EQ(CreateKrxBindCtx(static_cast<IServiceProvider*>(service.get()), context.put()), S_OK);
    return context;
}

// Turns each outcome into text, so a test can list failures beside names in one table:
// E_INVALIDARG becomes "failed 80070057". The left moniker is handed on for binds that depend on
// what stands before them.
std::u16string bound_name(IMoniker* moniker, IBindCtx* context, IMoniker* left) {
    com_ptr<INamedObject> object;
    HRESULT hr = moniker->BindToObject(context, left, IID_INamedObject, object.put_void());
    if (FAILED(hr)) {
        char text[32];
        std::snprintf(text, sizeof text, "failed %08X", static_cast<unsigned>(hr));
        return std::u16string(text, text + std::strlen(text));
    }
    // Success without an object becomes visible text here instead of a call through a null
    // pointer.
    return object ? object->name() : u"(null)";
}

std::u16string display_name(IMoniker* moniker) {
    LPOLESTR text = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &text), S_OK);
    // EXPECT_EQ doesn't stop the function, so text may still be null here. The string is copied
    // before the buffer is freed, and CoTaskMemFree accepts null.
    std::u16string s = text ? text : u"(null)";
    CoTaskMemFree(text);
    return s;
}

com_ptr<IStream> stream_of(const std::vector<std::uint8_t>& bytes) {
    com_ptr<IStream> stream;
    // TRUE makes the stream free its memory block when it is released.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ULONG written = 0;
    // An empty vector may return a null data pointer, so nothing is written and the stream stays
    // at length zero.
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    }
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end. Without the rewind, a Load would find nothing to
    // read.
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

std::vector<std::uint8_t> saved_bytes(IPersistStream* object, BOOL clear_dirty) {
    auto stream = stream_of({});
    EXPECT_EQ(object->Save(stream.get(), clear_dirty), S_OK);
    LARGE_INTEGER zero{};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    // Sets the most that can come back, 1024 bytes. The read may deliver fewer, and the resize
    // then cuts the vector to what Save really wrote.
    std::vector<std::uint8_t> bytes(1024);
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    bytes.resize(read);
    return bytes;
}

} // namespace naming_test
