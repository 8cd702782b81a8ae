// Binding values: one module-wide table per class that maps a value (a number the module draws, or one the
// object brings, such as an address) to the object that holds it, without a reference, under a lock of
// its own. Values name the objects' keys, monikers and records. New values are drawn from the calling
// thread's C runtime generator. The table's lock may be taken while the module lock is held, never the
// other way round.
#pragma once

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace krx {

// A value as the errors write it: decimal.
std::u16string binding_number_text(std::uint32_t value);
// A number from the C runtime's generator, 0 to 32767, in one sequence for the whole process.
std::uint32_t draw_binding_number() noexcept;
// Starts that sequence again from seed (1 at start-up).
void seed_binding_numbers(unsigned int seed) noexcept;
[[noreturn]] void raise_no_free_binding();
// E_UNEXPECTED, for a value that is not bound.
[[noreturn]] void raise_not_bound();

// "Binding value '5' for a CSite' is already in use."
struct binding_in_use : error_impl<binding_in_use> {
    binding_in_use(const char* class_name, std::u16string value)
        : class_name(class_name), value(std::move(value)) {}
    binding_in_use(const char* class_name, std::uint32_t value)
        : binding_in_use(class_name, binding_number_text(value)) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* class_name;
    std::u16string value;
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
    binding_not_found(const char* class_name, std::u16string value)
        : class_name(class_name), value(std::move(value)) {}
    binding_not_found(const char* class_name, std::uint32_t value)
        : binding_not_found(class_name, binding_number_text(value)) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* class_name;
    std::u16string value;
};

// What the table needs to know of class T; a module specialises it, or passes traits of its own.
template <class T>
struct binding_traits {
    // The class's name in the errors.
    static constexpr const char* name = T::class_name;
    // Whether the number of instances is limited (to instance_limit).
    static constexpr bool limited = true;
    // Whether 0 is kept from being drawn.
    static constexpr bool zero_reserved = false;
    // A value as the errors write it.
    static std::u16string text(std::uint32_t value) { return binding_number_text(value); }
};

// The table of class T. Every operation holds the table's lock; with_lock runs more under it.
template <class T, class Traits = binding_traits<T>>
class binding_table {
public:
    static constexpr std::uint32_t instance_limit = 0xFFFFFFFF;

    static binding_table& instance() {
        static binding_table table;
        return table;
    }

    // A value that no object holds: at most 1000 draws; "unable to find a free binding value" when each
    // is taken.
    std::uint32_t draw() {
        std::lock_guard lock(m_lock);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::uint32_t value = draw_binding_number();
            if (!(Traits::zero_reserved && value == 0) && !m_objects.contains(value))
                return value;
        }
        raise_no_free_binding();
    }

    // binding_in_use when another object holds the value; instance_limit_exceeded when the class is
    // limited and full.
    void bind(std::uint32_t value, T* object) {
        std::lock_guard lock(m_lock);
        if (m_objects.contains(value))
            throw binding_in_use(Traits::name, Traits::text(value));
        if constexpr (Traits::limited) {
            if (m_objects.size() >= instance_limit)
                throw instance_limit_exceeded(Traits::name, instance_limit);
        }
        m_objects.emplace(value, object);
    }

    // A drawn value, bound to object under the same hold of the lock.
    std::uint32_t bind_new(T* object) {
        std::lock_guard lock(m_lock);
        const std::uint32_t value = draw();
        bind(value, object);
        return value;
    }

    // The object bound to value, or null.
    T* lookup(std::uint32_t value) {
        std::lock_guard lock(m_lock);
        auto it = m_objects.find(value);
        return it == m_objects.end() ? nullptr : it->second;
    }

    // The object bound to value; binding_not_found when none is.
    T* find(std::uint32_t value) {
        std::lock_guard lock(m_lock);
        T* object = lookup(value);
        if (!object)
            throw binding_not_found(Traits::name, Traits::text(value));
        return object;
    }

    // True when value is bound to object.
    bool holds(std::uint32_t value, const T* object) {
        std::lock_guard lock(m_lock);
        auto it = m_objects.find(value);
        return it != m_objects.end() && it->second == object;
    }

    // Takes value's entry out: E_UNEXPECTED when it is not bound, or bound to another object than the
    // one named.
    void unbind(std::uint32_t value, const T* object = nullptr) {
        std::lock_guard lock(m_lock);
        auto it = m_objects.find(value);
        if (it == m_objects.end() || (object && it->second != object))
            raise_not_bound();
        m_objects.erase(it);
    }

    // Takes value's entry out when it is object's; nothing otherwise.
    void release(std::uint32_t value, const T* object) noexcept {
        std::lock_guard lock(m_lock);
        auto it = m_objects.find(value);
        if (it != m_objects.end() && it->second == object)
            m_objects.erase(it);
    }

    // Drops the first entry of object, if any: for an object destroyed while still bound.
    void detach(const T* object) noexcept {
        std::lock_guard lock(m_lock);
        for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
            if (it->second == object) {
                m_objects.erase(it);
                return;
            }
        }
    }

    template <class Body>
    auto with_lock(Body&& body) {
        std::lock_guard lock(m_lock);
        return body();
    }

    std::size_t size() {
        std::lock_guard lock(m_lock);
        return m_objects.size();
    }

private:
    binding_table() = default;

    std::recursive_mutex m_lock;
    std::map<std::uint32_t, T*> m_objects;
};

} // namespace krx
