// com_ptr<T>: holds one reference to a COM interface and releases it when it goes.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>

#include <utility>

namespace krx::com {

template <class T>
class com_ptr {
public:
    com_ptr() = default;
    com_ptr(std::nullptr_t) {}
    com_ptr(T* p) : m_p(p) {
        if (m_p)
            m_p->AddRef();
    }
    com_ptr(const com_ptr& other) : com_ptr(other.m_p) {}
    com_ptr(com_ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~com_ptr() { reset(); }

    com_ptr& operator=(const com_ptr& other) {
        com_ptr(other).swap(*this);
        return *this;
    }
    com_ptr& operator=(com_ptr&& other) noexcept {
        com_ptr(std::move(other)).swap(*this);
        return *this;
    }
    com_ptr& operator=(T* p) {
        com_ptr(p).swap(*this);
        return *this;
    }

    // Takes over a reference the caller already owns.
    static com_ptr attach(T* p) {
        com_ptr r;
        r.m_p = p;
        return r;
    }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(m_p, nullptr); }

    void reset() {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void swap(com_ptr& other) noexcept { std::swap(m_p, other.m_p); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    operator T*() const { return m_p; }

    // For out-parameters: releases what is held and gives the address to fill.
    T** put() {
        reset();
        return &m_p;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    // QueryInterface for another interface; null result and the failure code when it is not there.
    template <class U>
    HRESULT query(com_ptr<U>& out) const {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(uuid_of<U>(), out.put_void());
    }
    template <class U>
    com_ptr<U> as() const {
        com_ptr<U> out;
        query(out);
        return out;
    }

    // Whether two pointers name one object (QueryInterface for IUnknown on both).
    bool is_same_object(IUnknown* other) const {
        if (!m_p || !other)
            return static_cast<IUnknown*>(m_p) == other;
        com_ptr<IUnknown> a = as<IUnknown>();
        com_ptr<IUnknown> b;
        other->QueryInterface(IID_IUnknown, b.put_void());
        return a.get() == b.get();
    }

private:
    T* m_p = nullptr;
};

} // namespace krx::com
