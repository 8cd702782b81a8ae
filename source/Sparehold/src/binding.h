// Binding values: one module-wide table per class (strips by address, containers and groups by a drawn
// number), the module kit's, that maps a value to its object without a reference. The module lock may be
// held when a table is used, never taken while a table's lock is held.
#pragma once

#include <modulekit/binding_table.h>

#include <cstdint>
#include <string>

namespace sparehold {

// A value as stored: decimal for numbers, dotted for addresses.
std::u16string number_text(std::uint32_t value);
std::u16string signed_text(std::int32_t value);
std::u16string address_text(std::uint32_t address);
// An outlet's value: the dotted address, "#" and the port.
std::u16string outlet_binding_text(std::uint32_t address, std::int32_t port);

using krx::binding_in_use;
using krx::binding_not_found;
using krx::instance_limit_exceeded;

// T::class_name names the class in texts and T::value_text(value) writes a value; 0, which an outlet's
// group value uses for "no group", is never drawn.
template <class T>
struct binding_traits : krx::binding_traits<T> {
    static constexpr bool zero_reserved = true;
    static std::u16string text(std::uint32_t value) { return T::value_text(value); }
};

// The table of class T, as the module's objects use it: T keeps its own value in m_binding and whether it
// is bound in m_bound.
template <class T>
class binding_table {
public:
    static constexpr std::uint32_t instance_limit = krx::binding_table<T, binding_traits<T>>::instance_limit;

    static binding_table& instance() {
        static binding_table table;
        return table;
    }

    // A value that no object holds, drawn from the calling thread's generator: at most 1000 draws.
    std::uint32_t generate() { return table().draw(); }

    void bind(T* object, std::uint32_t value) {
        table().with_lock([&] {
            table().bind(value, object);
            object->m_binding = value;
            object->m_bound = true;
        });
    }

    // Takes the object's entry out; E_UNEXPECTED when the table does not hold it.
    void unbind(T* object) {
        table().with_lock([&] {
            if (!object->m_bound)
                krx::raise_not_bound();
            table().unbind(object->m_binding, object);
            object->m_bound = false;
        });
    }

    // For a final release: takes the entry out when it is the object's.
    void release(T* object) noexcept {
        table().with_lock([&] {
            if (object->m_bound)
                table().release(object->m_binding, object);
            object->m_bound = false;
        });
    }

    // The object bound to value, with a reference; binding_not_found when none is.
    T* find(std::uint32_t value) {
        return table().with_lock([&] {
            T* object = table().find(value);
            object->GetUnknown()->AddRef();
            return object;
        });
    }

    std::size_t size() { return table().size(); }

private:
    static krx::binding_table<T, binding_traits<T>>& table() {
        return krx::binding_table<T, binding_traits<T>>::instance();
    }
};

} // namespace sparehold
