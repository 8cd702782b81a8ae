// The IUnknown of test fakes: one reference count, and QueryInterface for a fixed set of interfaces. Header
// only; its users link the COM library themselves.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>

#include <atomic>

namespace krx::testing {

// Answers IUnknown, Interface and Bases (all as the one Interface pointer) and deletes the object at its last
// Release. Made with one reference.
template <class Interface, class... Bases>
class unknown_object : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, krx::com::uuid_of<Interface>()) &&
            !(IsEqualIID(iid, krx::com::uuid_of<Bases>()) || ...))
            return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // The references held, for tests that check what a peer released.
    ULONG refs() const { return m_refs.load(); }

protected:
    unknown_object() = default;
    virtual ~unknown_object() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace krx::testing
