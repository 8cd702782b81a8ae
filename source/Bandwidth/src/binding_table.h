// The binding numbers of the inventory's named classes: one table per class, each with a lock of its own,
// mapping a number to the object (not counted) that holds it. Numbers name an object's key, its moniker
// (bw:<type>,<number>) and its database records.
#pragma once

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace bandwidth {

// The class's name in messages and its limit of instances; specialised by each bound class.
template <class C>
struct binding_traits;

// Draws a candidate number, 0 to 32767.
std::uint32_t draw_binding_candidate() noexcept;

template <class C>
struct binding_not_found : error_impl<binding_not_found<C>> {
    explicit binding_not_found(std::uint32_t v) : value(v) {}
    void write_message(io::text::write_range& out) const noexcept {
        out.write("A ");
        out.write(binding_traits<C>::name);
        out.write(" with the binding value of '");
        out.write(value);
        out.write("' was not found.");
    }
    std::uint32_t value;
};

template <class C>
struct binding_in_use : error_impl<binding_in_use<C>> {
    explicit binding_in_use(std::uint32_t v) : value(v) {}
    void write_message(io::text::write_range& out) const noexcept {
        out.write("Binding value '");
        out.write(value);
        out.write("' for a ");
        out.write(binding_traits<C>::name);
        out.write("' is already in use.");
    }
    std::uint32_t value;
};

template <class C>
struct instance_limit_exceeded : error_impl<instance_limit_exceeded<C>> {
    explicit instance_limit_exceeded(std::uint32_t v) : limit(v) {}
    void write_message(io::text::write_range& out) const noexcept {
        out.write("Exceeded limit of ");
        out.write(limit);
        out.write(" ");
        out.write(binding_traits<C>::name);
        out.write(" instances.");
    }
    std::uint32_t limit;
};

[[noreturn]] void raise_no_free_binding();
[[noreturn]] void raise_not_bound();

// The table of class C. Every operation holds the table's lock; with_lock runs more under it.
template <class C>
class binding_table {
public:
    static binding_table& instance() { return s_table; }

    C* find(std::uint32_t value) {
        std::lock_guard lock(m_lock);
        auto it = m_entries.find(value);
        if (it == m_entries.end())
            throw binding_not_found<C>(value);
        return it->second;
    }

    void bind(std::uint32_t value, C* object) {
        std::lock_guard lock(m_lock);
        if (m_entries.count(value))
            throw binding_in_use<C>(value);
        if constexpr (binding_traits<C>::limited) {
            if (m_entries.size() >= 0xFFFFFFFFu)
                throw instance_limit_exceeded<C>(0xFFFFFFFFu);
        }
        m_entries.emplace(value, object);
    }

    // A free number among 1000 random candidates, bound to object.
    std::uint32_t bind_new(C* object) {
        std::lock_guard lock(m_lock);
        for (int i = 0; i < 1000; ++i) {
            std::uint32_t candidate = draw_binding_candidate();
            if (!m_entries.count(candidate)) {
                bind(candidate, object);
                return candidate;
            }
        }
        raise_no_free_binding();
    }

    // E_UNEXPECTED when the number is not bound.
    void unbind(std::uint32_t value) {
        std::lock_guard lock(m_lock);
        if (!m_entries.erase(value))
            raise_not_bound();
    }

    // Drops the first entry of object, if any: for an object destroyed while still bound.
    void detach(const C* object) noexcept {
        std::lock_guard lock(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second == object) {
                m_entries.erase(it);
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
        return m_entries.size();
    }

private:
    static inline binding_table s_table;

    std::recursive_mutex m_lock;
    std::map<std::uint32_t, C*> m_entries;
};

} // namespace bandwidth
