// What the moniker tests share: the moniker classes registered in the process by prefix, a fake object
// service that hands out fake module binders, the named objects those binders give, and stream helpers.
#pragma once

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace naming_test {

using krx::com::com_ptr;

// A registered moniker class: its CLSID, the prefixes that MkParseDisplayName finds it by, its class object.
struct moniker_class {
    const CLSID* clsid;
    std::vector<std::u16string> prefixes;
    HRESULT (*class_object)(REFIID iid, void** object);
};
// One row per class (moniker_test.cpp).
extern const std::vector<moniker_class> moniker_classes;

// Registers every class once for the life of the test program: the prefix keys in the scratch registry and
// the class objects with CoRegisterClassObject.
void register_moniker_classes();

// The object a fake binder hands out: it answers INamedObject with a text that says what was bound, such
// as "pool 17".
struct INamedObject : IUnknown {
    virtual std::u16string name() const = 0;
};
inline constexpr IID IID_INamedObject = krx::guid("5D2A7C10-41E8-4F0B-9A61-2C7E13884001");

template <class T>
com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&raw), S_OK);
    return com_ptr<T>(raw);
}

// A named object asked for iid, as a binder returns it.
HRESULT bind_named(const std::u16string& name, REFIID iid, void** result);

// The server's object service in a test: QueryService finds the binder added for the service id.
class fake_object_service : public CComObjectRootEx<CComMultiThreadModel>, public IServiceProvider {
public:
    BEGIN_COM_MAP(fake_object_service)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    HRESULT QueryService(REFGUID service, REFIID iid, void** result) override;
    void add(const GUID& service, IUnknown* binder) { m_binders[service] = com_ptr<IUnknown>(binder); }

private:
    struct guid_less {
        bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
    };
    std::map<GUID, com_ptr<IUnknown>, guid_less> m_binders;
};

// The object service with every module's fake binder (one added per class in moniker_test.cpp).
com_ptr<fake_object_service> make_object_service();

// The bind context that a module makes: CreateKrxBindCtx over the fake object service.
com_ptr<IBindCtx> make_bind_context();

// The name of what a moniker binds to through the bind context (its INamedObject), or the failure.
std::u16string bound_name(IMoniker* moniker, IBindCtx* context, IMoniker* left = nullptr);

std::u16string display_name(IMoniker* moniker);
std::vector<std::uint8_t> saved_bytes(IPersistStream* object, BOOL clear_dirty = TRUE);
com_ptr<IStream> stream_of(const std::vector<std::uint8_t>& bytes);
// The description of the thread's error information, taken; empty when there is none.
std::u16string error_description();

} // namespace naming_test

KRX_UUID(naming_test::INamedObject, naming_test::IID_INamedObject)
