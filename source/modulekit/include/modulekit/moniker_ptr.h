// References to other objects of the system that keep the moniker naming the object beside its interface
// pointer, so that the reference can be stored as the moniker and bound again later.
//
//   krx::link<T>         the interface pointer and the moniker, both owned references
//   moniker_ptr<T>       a link that binds its moniker to get the object
//   krx::object_ref<T>   a moniker_ptr that can ask the object for its moniker again
#pragma once

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <modulekit/moniker.h>
#include <win/moniker.h>

namespace krx {

template <class T>
class link {
public:
    link() = default;
    link(T* object, IMoniker* moniker) : m_object(object), m_moniker(moniker) {}
    link(const link&) = default;
    link(link&&) noexcept = default;
    link& operator=(const link&) = default;
    link& operator=(link&&) noexcept = default;
    // The moniker goes first, then the object.
    ~link() {
        m_moniker.reset();
        m_object.reset();
    }

    T* object() const { return m_object.get(); }
    IMoniker* moniker() const { return m_moniker.get(); }

protected:
    com::com_ptr<T> m_object;
    com::com_ptr<IMoniker> m_moniker;
};

} // namespace krx

template <class T>
class moniker_ptr : public krx::link<T> {
public:
    using krx::link<T>::link;

    // Binds the moniker through the bind context (no moniker to its left) for T, in place of the object
    // held before, which is released first. Throws com::error: E_UNEXPECTED without a moniker, else the
    // failure of the bind.
    void bind(IBindCtx* context) {
        if (!this->m_moniker)
            com::raise(E_UNEXPECTED, nullptr);
        this->m_object.reset();
        com::check(this->m_moniker->BindToObject(context, nullptr, krx::com::uuid_of<T>(),
                                                 this->m_object.put_void()));
    }
};

namespace krx {

template <class T>
class object_ref : public moniker_ptr<T> {
public:
    using moniker_ptr<T>::moniker_ptr;

    // Drops the moniker and, when an object is held, asks it for its moniker again (get_moniker, whose
    // result is returned and whose errors pass); S_OK without an object.
    HRESULT refresh_moniker() {
        this->m_moniker.reset();
        if (!this->m_object)
            return S_OK;
        return get_moniker(this->m_object.get(), this->m_moniker.put());
    }
};

} // namespace krx
