// Binding numbers: one module-wide table per kind (networks, groups, sites), the module kit's, that maps a
// number to its object. New objects draw a free number from the C runtime's generator of the calling
// thread; loaded and restored objects bind the number they were stored with. The object keeps its number
// in m_binding; T::class_name names the kind in error texts.
#pragma once

#include <modulekit/binding_table.h>

#include <cstdint>

namespace network {

using krx::binding_in_use;
using krx::binding_not_found;
using krx::instance_limit_exceeded;

// The table of kind T, as the module's objects use it.
template <class T>
class binding_registry {
public:
    static constexpr std::uint32_t instance_limit = krx::binding_table<T>::instance_limit;

    static binding_registry& instance() {
        static binding_registry registry;
        return registry;
    }

    // A number no object of the kind holds: the thread's next draws, at most 1000 of them.
    std::uint32_t draw() { return table().draw(); }

    // Binds the number and keeps it in the object.
    void bind(T* object, std::uint32_t number) {
        table().with_lock([&] {
            table().bind(number, object);
            object->m_binding = number;
        });
    }

    // E_UNEXPECTED when the object's number is not bound.
    void release(T* object) {
        table().with_lock([&] { table().unbind(object->m_binding); });
    }

    // The object bound to number with a reference, or null.
    T* find_add_ref(std::uint32_t number) {
        return table().with_lock([&] {
            T* object = table().lookup(number);
            if (object)
                object->GetUnknown()->AddRef();
            return object;
        });
    }

    bool bound(const T* object) {
        return table().with_lock([&] { return table().holds(object->m_binding, object); });
    }

    std::uint32_t number_of(const T* object) {
        return table().with_lock([&] { return object->m_binding; });
    }

private:
    static krx::binding_table<T>& table() { return krx::binding_table<T>::instance(); }
};

} // namespace network
