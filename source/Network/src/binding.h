// Binding numbers: one module-wide registry per kind (networks, groups, sites) that maps a number to its
// object, with a lock of its own. New objects draw a free number from the C runtime's generator of the
// calling thread; loaded and restored objects bind the number they were stored with.
#pragma once

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/crt_rand.h>
#include <win/synch.h>

#include <cstdint>
#include <map>

namespace network {

// "Binding value '5' for a CSite' is already in use."
struct binding_in_use : error_impl<binding_in_use> {
    binding_in_use(const char* class_name, std::uint32_t number) : class_name(class_name), number(number) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* class_name;
    std::uint32_t number;
};

// "Exceeded limit of 4294967295 CSite instances."
struct instance_limit_exceeded : error_impl<instance_limit_exceeded> {
    instance_limit_exceeded(const char* class_name, std::uint32_t limit)
        : class_name(class_name), limit(limit) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* class_name;
    std::uint32_t limit;
};

// "A CNetwork with the binding value of '7' was not found."
struct binding_not_found : error_impl<binding_not_found> {
    binding_not_found(const char* class_name, std::uint32_t number)
        : class_name(class_name), number(number) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* class_name;
    std::uint32_t number;
};

// The registry of kind T; T::class_name names the kind in error texts.
template <class T>
class binding_registry {
public:
    static constexpr std::uint32_t instance_limit = 0xFFFFFFFF;

    static binding_registry& instance() {
        static binding_registry registry;
        return registry;
    }

    // A number no object of the kind holds: the thread's next draws, at most 1000 of them.
    std::uint32_t draw() {
        lock_guard lock(*this);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            auto number = static_cast<std::uint32_t>(crt::rand());
            if (!m_objects.contains(number))
                return number;
        }
        throw generic_error(u"unable to find a free binding value... please try again");
    }

    void bind(T* object, std::uint32_t number) {
        lock_guard lock(*this);
        if (m_objects.contains(number))
            throw binding_in_use(T::class_name, number);
        if (m_objects.size() >= instance_limit)
            throw instance_limit_exceeded(T::class_name, instance_limit);
        m_objects.emplace(number, object);
        object->m_binding = number;
    }

    // E_UNEXPECTED when the object's number is not bound.
    void release(T* object) {
        lock_guard lock(*this);
        auto it = m_objects.find(object->m_binding);
        if (it == m_objects.end())
            com::raise(E_UNEXPECTED, nullptr);
        m_objects.erase(it);
    }

    // The object bound to number with a reference, or null.
    T* find_add_ref(std::uint32_t number) {
        lock_guard lock(*this);
        auto it = m_objects.find(number);
        if (it == m_objects.end())
            return nullptr;
        it->second->GetUnknown()->AddRef();
        return it->second;
    }

    bool bound(const T* object) {
        lock_guard lock(*this);
        auto it = m_objects.find(object->m_binding);
        return it != m_objects.end() && it->second == object;
    }

    std::uint32_t number_of(const T* object) {
        lock_guard lock(*this);
        return object->m_binding;
    }

private:
    class lock_guard {
    public:
        explicit lock_guard(binding_registry& registry) : m_section(registry.m_section) {
            EnterCriticalSection(&m_section);
        }
        ~lock_guard() { LeaveCriticalSection(&m_section); }
        lock_guard(const lock_guard&) = delete;
        lock_guard& operator=(const lock_guard&) = delete;

    private:
        CRITICAL_SECTION& m_section;
    };

    binding_registry() { InitializeCriticalSection(&m_section); }
    ~binding_registry() { DeleteCriticalSection(&m_section); }

    CRITICAL_SECTION m_section;
    std::map<std::uint32_t, T*> m_objects;
};

} // namespace network
