// Allocators of the tests and their monikers: "alloc:name" parses (through the ProgID "alloc" and a class
// object the fixture registers) into a moniker that binds to the allocator registered under name, and to
// nothing when none is. An allocator's twin is another COM pointer with the allocator's identity, as a
// link bound again after a restart may be.
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <modulekit/server_interfaces.h>
#include <modulekit/testing/module_testing.h>

#include <krx/testing/prog_id.h>
#include <krx/testing/stub_moniker.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>

namespace devices_test {

using krx::com::com_ptr;
using krx::modulekit::testing::make_object;

inline constexpr CLSID CLSID_AllocMoniker = {
    0x2C6E0A51, 0x7D1B, 0x4E0F, {0x9A, 0x2D, 0x51, 0x0C, 0x3E, 0x6B, 0x70, 0x11}};

com_ptr<IMoniker> make_moniker(const std::u16string& name);

// The allocators' face: only its identity matters here.
struct allocator_face : IKrxAllocator {
    HRESULT Free(IKrxAllocated*) override { return E_NOTIMPL; }
    HRESULT EnumAllocations(IEnumUnknown**) override { return E_NOTIMPL; }
};

class allocator : public CComObjectRootEx<CComMultiThreadModel>,
                  public allocator_face,
                  public IMonikerSource {
public:
    BEGIN_COM_MAP(allocator)
    COM_INTERFACE_ENTRY_IID(IID_IKrxAllocator, allocator_face)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    static com_ptr<IKrxAllocator> make(const std::u16string& name) {
        auto object = make_object<allocator>();
        object->m_name = name;
        return com_ptr<IKrxAllocator>(static_cast<allocator_face*>(object.get()));
    }

    HRESULT GetMoniker(IMoniker** moniker) override {
        ++moniker_requests;
        *moniker = make_moniker(m_name).detach();
        return S_OK;
    }

    int moniker_requests = 0;

private:
    std::u16string m_name;
};

// Another pointer of the same object: QueryInterface for IUnknown gives the allocator's identity.
class twin final : public allocator_face {
public:
    static com_ptr<IKrxAllocator> make(IUnknown* of) {
        return com_ptr<IKrxAllocator>::attach(static_cast<allocator_face*>(new twin(of)));
    }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown)
            return m_of->QueryInterface(iid, out);
        if (iid != IID_IKrxAllocator)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<allocator_face*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    explicit twin(IUnknown* of) : m_of(of) {}
    std::atomic<ULONG> m_references{1};
    com_ptr<IUnknown> m_of;
};

// The allocators that monikers bind to, by name.
inline std::map<std::u16string, com_ptr<IKrxAllocator>> bound_allocators;

class alloc_moniker : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::stub_moniker<> {
public:
    BEGIN_COM_MAP(alloc_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    END_COM_MAP()

    std::u16string m_name;

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        *result = nullptr;
        const auto found = bound_allocators.find(m_name);
        if (found == bound_allocators.end())
            return MK_E_NOOBJECT;
        return found->second->QueryInterface(iid, result);
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* text) override {
        return krx::testing::display_text(u"alloc:" + m_name, text);
    }
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID_AllocMoniker;
        return S_OK;
    }
};

inline com_ptr<IMoniker> make_moniker(const std::u16string& name) {
    auto moniker = make_object<alloc_moniker>();
    moniker->m_name = name;
    return com_ptr<IMoniker>(static_cast<IMoniker*>(moniker.get()));
}

// The class object of the ProgID "alloc": "alloc:" and a name of letters.
class alloc_class_object : public CComObjectRootEx<CComMultiThreadModel>, public IParseDisplayName {
public:
    BEGIN_COM_MAP(alloc_class_object)
    COM_INTERFACE_ENTRY(IParseDisplayName)
    END_COM_MAP()

    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        *result = nullptr;
        std::size_t n = 6;
        while ((text[n] >= u'a' && text[n] <= u'z') || (text[n] >= u'A' && text[n] <= u'Z'))
            ++n;
        if (n == 6)
            return MK_E_SYNTAX;
        *result = make_moniker(std::u16string(text + 6, n - 6)).detach();
        *eaten = static_cast<ULONG>(n);
        return S_OK;
    }
};

// Registers the ProgID and the class object for the test's life.
class allocator_monikers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(krx::testing::register_prog_id(u"alloc", CLSID_AllocMoniker));
    }

    void SetUp() override {
        auto parser = make_object<alloc_class_object>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_AllocMoniker, static_cast<IParseDisplayName*>(parser.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
    }
    void TearDown() override {
        bound_allocators.clear();
        EXPECT_EQ(CoRevokeClassObject(m_cookie), S_OK);
    }

    DWORD m_cookie = 0;
};

} // namespace devices_test
