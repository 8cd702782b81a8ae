// What the moniker tests share: the moniker classes registered in the process by prefix, a fake object
// service that hands out fake module binders, the named objects those binders give, and stream helpers.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/testing/module_testing.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace naming_test {

using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::make_object;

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

// A named object asked for iid, as a binder returns it.
HRESULT bind_named(const std::u16string& name, REFIID iid, void** result);

// The object service with every module's fake binder (one added per class in moniker_test.cpp).
com_ptr<fake_object_service> make_object_service();

// The bind context that a module makes: CreateKrxBindCtx over the fake object service.
com_ptr<IBindCtx> make_bind_context();

// The name of what a moniker binds to through the bind context (its INamedObject), or the failure.
std::u16string bound_name(IMoniker* moniker, IBindCtx* context, IMoniker* left = nullptr);

std::u16string display_name(IMoniker* moniker);
std::vector<std::uint8_t> saved_bytes(IPersistStream* object, BOOL clear_dirty = TRUE);
com_ptr<IStream> stream_of(const std::vector<std::uint8_t>& bytes);

} // namespace naming_test

KRX_UUID(naming_test::INamedObject, naming_test::IID_INamedObject)
