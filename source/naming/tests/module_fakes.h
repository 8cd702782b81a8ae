// Fakes of what the equipment and SNMP modem monikers bind through: a service provider standing for the
// server's object service, and the binders of the equipment manager and the SNMP modem driver. The binders
// record each call and hand out one shared object, so a test sees both what reached the module and that
// the bind returned the module's object.
#pragma once

#include <naming/mib_device_interfaces.h>
#include <naming/pel_interfaces.h>

#include <gtest/gtest.h>
#include <krx/com/ptr.h>
#include <modulekit/testing/module_testing.h>
#include <win/atlcom.h>
#include <win/servprov.h>

#include <win/objidl.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/text.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace naming_test {

struct binder_call {
    std::string method;
    std::vector<DWORD> args;
    bool operator==(const binder_call&) const = default;
};

// What every binder hands out.
class module_object : public CComObjectRootEx<CComMultiThreadModel>, public IUnknown {
public:
    BEGIN_COM_MAP(module_object)
    COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()
};

using krx::modulekit::testing::error_description;
using krx::modulekit::testing::make_object;

class recording_binder {
public:
    std::vector<binder_call> calls;
    HRESULT failure = S_OK; // returned instead of the object when set
    krx::com::com_ptr<IUnknown> object;

protected:
    HRESULT answer(binder_call call, REFIID iid, void** result) {
        calls.push_back(std::move(call));
        if (FAILED(failure)) {
            *result = nullptr;
            return failure;
        }
        return object->QueryInterface(iid, result);
    }
};

class fake_pel_binder : public CComObjectRootEx<CComMultiThreadModel>,
                        public IPelBinder,
                        public recording_binder {
public:
    BEGIN_COM_MAP(fake_pel_binder)
    COM_INTERFACE_ENTRY(IPelBinder)
    END_COM_MAP()

    HRESULT BindMac(const BYTE* mac, REFIID iid, void** result) override {
        return answer({"BindMac", {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]}}, iid, result);
    }
    HRESULT BindNode(DWORD node_type, DWORD node_address, REFIID iid, void** result) override {
        return answer({"BindNode", {node_type, node_address}}, iid, result);
    }
    HRESULT BindDevice(DWORD node_type, DWORD node_address, DWORD device_type, DWORD device_address,
                       REFIID iid, void** result) override {
        return answer({"BindDevice", {node_type, node_address, device_type, device_address}}, iid, result);
    }
    HRESULT BindTransponder(DWORD transponder, REFIID iid, void** result) override {
        return answer({"BindTransponder", {transponder}}, iid, result);
    }
};

class fake_mib_binder : public CComObjectRootEx<CComMultiThreadModel>,
                        public IMibDeviceBinder,
                        public recording_binder {
public:
    BEGIN_COM_MAP(fake_mib_binder)
    COM_INTERFACE_ENTRY(IMibDeviceBinder)
    END_COM_MAP()

    HRESULT BindDevice(DWORD kind, DWORD address, REFIID iid, void** result) override {
        return answer({"BindDevice", {kind, address}}, iid, result);
    }
};

// The server's object service: each module's binder under its manager's class id.
class fake_service_provider : public CComObjectRootEx<CComMultiThreadModel>, public IServiceProvider {
public:
    BEGIN_COM_MAP(fake_service_provider)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    HRESULT QueryService(REFGUID service, REFIID iid, void** result) override {
        *result = nullptr;
        if (pel && service == CLSID_PelManager)
            return static_cast<IPelBinder*>(pel.get())->QueryInterface(iid, result);
        if (mib && service == CLSID_MibDeviceManager)
            return static_cast<IMibDeviceBinder*>(mib.get())->QueryInterface(iid, result);
        return E_NOINTERFACE;
    }

    krx::com::com_ptr<fake_pel_binder> pel;
    krx::com::com_ptr<fake_mib_binder> mib;
};

// Test helpers over the moniker interfaces.

// Points the ProgID (a display-name prefix) at the class in HKEY_CLASSES_ROOT.
inline void register_progid(const std::u16string& progid, const CLSID& clsid) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (progid + u"\\CLSID").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(clsid, text, 39), 39);
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

inline std::u16string display_name(IMoniker* moniker) {
    LPOLESTR text = nullptr;
    HRESULT hr = moniker->GetDisplayName(nullptr, nullptr, &text);
    if (FAILED(hr))
        return u"<failed>";
    std::u16string result = text;
    CoTaskMemFree(text);
    return result;
}

inline krx::com::com_ptr<IStream> memory_stream(const std::vector<std::uint8_t>& bytes = {}) {
    IStream* raw = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    if (!bytes.empty())
        raw->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER start{};
    raw->Seek(start, STREAM_SEEK_SET, nullptr);
    return krx::com::com_ptr<IStream>::attach(raw);
}

// Everything Save wrote.
inline std::vector<std::uint8_t> saved_bytes(IMoniker* moniker, BOOL clear_dirty = TRUE) {
    auto stream = memory_stream();
    EXPECT_EQ(moniker->Save(stream.get(), clear_dirty), S_OK);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::vector<std::uint8_t> bytes(64);
    ULONG count = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &count);
    bytes.resize(count);
    return bytes;
}

// An empty moniker of the class, asked for IMoniker.
template <class Factory>
krx::com::com_ptr<IMoniker> empty_moniker(Factory* factory) {
    krx::com::com_ptr<IMoniker> moniker;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMoniker, moniker.put_void()), S_OK);
    return moniker;
}

} // namespace naming_test
