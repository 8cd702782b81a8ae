// tarnwick::global_list<T, Traits>: the module-wide registry of one kind of model object (transponders,
// nodes), kept in order of creation. An object enters it in its constructor and leaves it in its
// destructor; the registry holds no reference. Every operation runs with the model lock held by the
// caller, and a pointer it returns stays valid only while the lock is held or the caller holds a reference.
#pragma once

#include <xolm/core/node_key.h>

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

namespace transponder {
class object;

// Keyed by the network id.
struct traits {
    using key_type = std::uint8_t;
    static constexpr const char* type_name = "tarnwick::transponder::object";
    static void write_key(io::text::write_range& out, key_type key) noexcept {
        out.write(std::uint32_t{key});
    }
};
} // namespace transponder

namespace node {
class object;

// Keyed by unit type and address.
struct traits {
    using key_type = node_key;
    static constexpr const char* type_name = "tarnwick::node::object";
    static void write_key(io::text::write_range& out, key_type key) noexcept { write_node_key(out, key); }
};
} // namespace node

template <class T, class Traits>
class global_list {
public:
    using key_type = typename Traits::key_type;
    using registry_type = std::vector<T*>;

    // "The <type> '<key>' already exists."
    struct already_exists_error : error_impl<already_exists_error> {
        explicit already_exists_error(key_type failed) : key(failed) {}
        void write_message(io::text::write_range& out) const noexcept {
            out.write("The ");
            out.write(Traits::type_name);
            out.write(" '");
            Traits::write_key(out, key);
            out.write("' already exists.");
        }
        key_type key;
    };

    // "The <type> '<key>' was not found."
    struct not_found_error : error_impl<not_found_error> {
        explicit not_found_error(key_type failed) : key(failed) {}
        void write_message(io::text::write_range& out) const noexcept {
            out.write("The ");
            out.write(Traits::type_name);
            out.write(" '");
            Traits::write_key(out, key);
            out.write("' was not found.");
        }
        key_type key;
    };

    key_type key() const noexcept { return m_key; }

    // The first entry with the key, or the end.
    static typename registry_type::const_iterator position(key_type key) noexcept {
        const registry_type& all = registry();
        return std::find_if(all.begin(), all.end(),
                            [&](const T* object) { return as_base(object)->m_key == key; });
    }
    static T* find(key_type key) noexcept {
        auto at = position(key);
        return at == registry().end() ? nullptr : *at;
    }
    // Never null: not_found_error when no object has the key. No reference is added.
    static T* get(key_type key) {
        if (T* object = find(key))
            return object;
        throw not_found_error(key);
    }
    static void ensure_absent(key_type key) {
        if (position(key) != registry().end())
            throw already_exists_error(key);
    }

    // Every object in registry order; a copy of the list is taken first, so the function may remove the
    // object it was given.
    template <class Function>
    static void for_each(Function&& function) {
        const registry_type all = registry();
        for (T* object : all)
            function(object);
    }
    static std::size_t count() noexcept { return registry().size(); }

    // Every node key in registry order, to a function of (context, key).
    static void for_each_key(void (*function)(void* context, node_key key),
                             void* context) requires std::same_as<key_type, node_key> {
        for_each([&](T* object) { function(context, as_base(object)->m_key); });
    }

    // The node of that address whatever its unit type, the latest registered one when several share it.
    static T* find_by_address(std::uint32_t address) noexcept requires std::same_as<key_type, node_key> {
        const registry_type& all = registry();
        for (auto at = all.rbegin(); at != all.rend(); ++at) {
            if (as_base(*at)->m_key.address == address)
                return *at;
        }
        return nullptr;
    }

    // Frees the storage of an empty registry (the module's data is unloaded).
    static void release_storage() noexcept {
        if (registry().empty())
            registry_type().swap(registry());
    }

protected:
    // Appends the object; the caller made sure no object has the key.
    global_list(T* self, key_type key) : m_self(self), m_key(key) { registry().push_back(self); }
    ~global_list() {
        registry_type& all = registry();
        all.erase(std::find(all.begin(), all.end(), m_self));
    }
    global_list(const global_list&) = delete;
    global_list& operator=(const global_list&) = delete;

private:
    // Never destroyed: a process that ends without unloading the module (the server runs no step at exit)
    // keeps its objects registered, and threads still running at exit find the registry intact.
    static registry_type& registry() noexcept {
        static registry_type& all = *new registry_type;
        return all;
    }
    static const global_list* as_base(const T* object) noexcept { return object; }

    T* m_self; // the entry, kept so the destructor need not cast a half-destroyed object
    key_type m_key;
};

} // namespace tarnwick
