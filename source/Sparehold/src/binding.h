// Binding values: one module-wide table per class (strips by address, containers and groups by a drawn
// number) that maps a value to its object, without a reference, under a lock of its own. The module lock
// may be held when a table is used, never taken while a table's lock is held.
#pragma once

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/crt_rand.h>
#include <win/synch.h>

#include <cstdint>
#include <map>
#include <string>

namespace sparehold {

// A value as stored: decimal for numbers, dotted for addresses.
std::u16string number_text(std::uint32_t value);
std::u16string signed_text(std::int32_t value);
std::u16string address_text(std::uint32_t address);
// An outlet's value: the dotted address, "#" and the port.
std::u16string outlet_binding_text(std::uint32_t address, std::int32_t port);

// "Binding value '10.1.2.3' for a CStrip' is already in use."
struct binding_in_use : error_impl<binding_in_use> {
    binding_in_use(const char* class_name, std::u16string value)
        : class_name(class_name), value(std::move(value)) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* class_name;
    std::u16string value;
};

// "Exceeded limit of 4294967295 CGroup instances."
struct instance_limit_exceeded : error_impl<instance_limit_exceeded> {
    instance_limit_exceeded(const char* class_name, std::uint32_t limit)
        : class_name(class_name), limit(limit) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* class_name;
    std::uint32_t limit;
};

// "A CGroup with the binding value of '17' was not found."
struct binding_not_found : error_impl<binding_not_found> {
    binding_not_found(const char* class_name, std::u16string value)
        : class_name(class_name), value(std::move(value)) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* class_name;
    std::u16string value;
};

// The table of class T; T::class_name names it in texts, T::value_text(value) writes a value, and T keeps
// its own value in m_binding.
template <class T>
class binding_table {
public:
    static constexpr std::uint32_t instance_limit = 0xFFFFFFFF;

    static binding_table& instance() {
        static binding_table table;
        return table;
    }

    // A value that no object holds, drawn from the calling thread's generator: at most 1000 draws. 0, which
    // an outlet's group value uses for "no group", is never given.
    std::uint32_t generate() {
        guard lock(*this);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            auto value = static_cast<std::uint32_t>(crt::rand());
            if (value != 0 && !m_objects.contains(value))
                return value;
        }
        throw generic_error(u"unable to find a free binding value... please try again");
    }

    void bind(T* object, std::uint32_t value) {
        guard lock(*this);
        if (m_objects.contains(value))
            throw binding_in_use(T::class_name, T::value_text(value));
        if (m_objects.size() >= instance_limit)
            throw instance_limit_exceeded(T::class_name, instance_limit);
        m_objects.emplace(value, object);
        object->m_binding = value;
        object->m_bound = true;
    }

    // Takes the object's entry out; E_UNEXPECTED when the table does not hold it.
    void unbind(T* object) {
        guard lock(*this);
        auto it = object->m_bound ? m_objects.find(object->m_binding) : m_objects.end();
        if (it == m_objects.end() || it->second != object)
            com::raise(E_UNEXPECTED, nullptr);
        m_objects.erase(it);
        object->m_bound = false;
    }

    // For a final release: takes the entry out when it is the object's.
    void release(T* object) noexcept {
        guard lock(*this);
        if (!object->m_bound)
            return;
        auto it = m_objects.find(object->m_binding);
        if (it != m_objects.end() && it->second == object)
            m_objects.erase(it);
        object->m_bound = false;
    }

    // The object bound to value, with a reference; binding_not_found when none is.
    T* find(std::uint32_t value) {
        guard lock(*this);
        auto it = m_objects.find(value);
        if (it == m_objects.end())
            throw binding_not_found(T::class_name, T::value_text(value));
        it->second->GetUnknown()->AddRef();
        return it->second;
    }

    std::size_t size() {
        guard lock(*this);
        return m_objects.size();
    }

private:
    class guard {
    public:
        explicit guard(binding_table& table) : m_section(table.m_section) {
            EnterCriticalSection(&m_section);
        }
        ~guard() { LeaveCriticalSection(&m_section); }
        guard(const guard&) = delete;
        guard& operator=(const guard&) = delete;

    private:
        CRITICAL_SECTION& m_section;
    };

    binding_table() { InitializeCriticalSection(&m_section); }
    ~binding_table() { DeleteCriticalSection(&m_section); }

    CRITICAL_SECTION m_section;
    std::map<std::uint32_t, T*> m_objects;
};

} // namespace sparehold
