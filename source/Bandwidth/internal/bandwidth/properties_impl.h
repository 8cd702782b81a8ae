// IProperties on an inventory class C over its property bag: every method under the module lock, on a
// valid object only; PropertyModified goes to C's point and then up the tree.
#pragma once

#include "inventory.h"

#include <foundation/com/boundary.h>
#include <modulekit/module_path.h>
#include <modulekit/property_bag.h>

namespace bandwidth {

using krx::guid_text;
using krx::link_property;
using krx::object_property;
using krx::property;
using krx::property_bag;
using krx::property_owner;
using krx::stored_moniker;
using krx::value_property;

// Base for an inventory class C, reached by a static downcast: C supplies GetUnknown, key_path,
// check_valid and, for events to climb the tree, parent.
template <class C>
class properties_impl : public IProperties, public property_owner {
public:
    // The bag receives its owner while C is still under construction; the owner calls that cast
    // down to C are good only once C is built.
    properties_impl() : m_bag(*this) {}

    property_bag& bag() { return m_bag; }
    const property_bag& bag() const { return m_bag; }

    // property_owner
    IUnknown* owner_identity() override { return self()->GetUnknown(); }
    // The module key as the sites name it: at most 127 characters.
    std::u16string owner_module_key() override {
        WCHAR path[128];
        krx::registry::module_key_path(path, 128);
        return path;
    }
    std::u16string owner_key_path() override { return self()->key_path(); }

    HRESULT IsValueProperty(REFGUID guid) override { return is(guid, value_property); }
    HRESULT GetValueSize(REFGUID guid, ULONG* pSize) override {
        return guarded([&] {
            if (!pSize)
                throw bad_pointer();
            *pSize = m_bag.value_size(guid);
        });
    }
    HRESULT GetValue(REFGUID guid, ULONG cb, BYTE* pBuffer) override {
        return guarded([&] { m_bag.get_value(guid, cb, pBuffer); });
    }
    HRESULT GetValueBlob(REFGUID guid, BLOB* pBlob) override {
        return guarded([&] {
            if (!pBlob)
                throw bad_pointer();
            // A reference into the bag, not a copy; the module lock held by guarded covers its use
            // until the bytes are copied.
            const std::vector<BYTE>& bytes = m_bag.value_of(guid);
            // An empty value still gets a one-byte block, so the caller receives a non-null
            // pointer with cbSize 0. Allocating before pBlob is written leaves the caller's record
            // untouched if this throws.
            BYTE* copy = task_array<BYTE>(bytes.size() ? bytes.size() : 1);
            std::memcpy(copy, bytes.data(), bytes.size());
            pBlob->cbSize = static_cast<ULONG>(bytes.size());
            pBlob->pBlobData = copy;
        });
    }
    HRESULT SetValue(REFGUID guid, ULONG cb, BYTE* pBytes) override {
        return guarded([&] {
            m_bag.set_value(guid, cb, pBytes);
            // Reached only when set_value did not throw, so a refused write posts no event.
            modified(guid);
        });
    }
    HRESULT RemoveValue(REFGUID) override { return E_NOTIMPL; }
    HRESULT IsLinkProperty(REFGUID guid) override { return is(guid, link_property); }
    HRESULT GetLink(REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT SetLink(REFGUID, IUnknown*) override { return E_NOTIMPL; }
    HRESULT RemoveLink(REFGUID) override { return E_NOTIMPL; }
    HRESULT IsObjectProperty(REFGUID guid) override { return is(guid, object_property); }
    HRESULT GetObject(REFGUID guid, REFIID riid, void** ppv) override {
        // The bag's own HRESULT is carried out separately, because guarded reports only what was
        // thrown; a thrown error takes precedence.
        HRESULT result = S_OK;
        const HRESULT hr = guarded([&] { result = m_bag.get_object(guid, riid, ppv); });
        return FAILED(hr) ? hr : result;
    }
    HRESULT CreateObject(REFGUID guid, REFCLSID clsid) override {
        return guarded([&] { m_bag.create_object(guid, clsid); });
    }
    HRESULT RemoveProperty(REFGUID guid) override {
        return guarded([&] { m_bag.remove_property(guid); });
    }

protected:
    ~properties_impl() = default;

private:
    C* self() { return static_cast<C*>(this); }

    // The lock comes before the validity check, so the object cannot be detached between the check
    // and the body. Bodies test their pointers afterwards, so a detached object reports that error
    // even for a null argument.
    template <class Body>
    HRESULT guarded(Body&& body) {
        return com::guarded([&] {
            module_lock lock;
            self()->check_valid();
            body();
        });
    }

    // S_FALSE also passes SUCCEEDED, so callers must compare with S_OK to learn that the property
    // is of this kind.
    HRESULT is(REFGUID guid, std::uint8_t kind) {
        bool yes = false;
        const HRESULT hr = guarded([&] { yes = m_bag.has(guid, kind); });
        return FAILED(hr) ? hr : (yes ? S_OK : S_FALSE);
    }

    void modified(const GUID& guid) {
        struct property_modified {
            // Holds a reference, keeping the object alive until the queued call has run.
            krx::com::com_ptr<IUnknown> source;
            GUID guid;
            HRESULT operator()(IPropertiesEvents* sink) const {
                return sink->PropertyModified(source.get(), guid);
            }
        };
        // Passing self() makes post_up start at C's own connection point; for a satellite the
        // manager's point follows.
        post_up<IPropertiesEvents, &IID_IPropertiesEvents>(
            self(), property_modified{krx::com::com_ptr<IUnknown>(static_cast<IProperties*>(this)), guid});
    }

    property_bag m_bag;
};

} // namespace bandwidth
