// tarnwick::global_list<T, Traits>: the module-wide registry of one kind of model object (transponders,
// nodes), kept in order of creation. An object enters it in its constructor and leaves it in its
// destructor; the registry holds no reference. Look-ups by key (and a node's by address) are hashed. Every
// operation runs with the model lock held by the caller, and a pointer it returns stays valid only while
// the lock is held or the caller holds a reference.
#pragma once

#include <xolm/core/node_key.h>

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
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
        T* found = find(key);
        return found ? std::find(all.begin(), all.end(), found) : all.end();
    }
    static T* find(key_type key) noexcept {
        const auto& keys = by_key();
        auto at = keys.find(key);
        return at == keys.end() ? nullptr : at->second;
    }
    // Never null: not_found_error when no object has the key. No reference is added.
    static T* get(key_type key) {
        if (T* object = find(key))
            return object;
        throw not_found_error(key);
    }
    static void ensure_absent(key_type key) {
        if (find(key))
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
    // The same without the copy, for a function that neither adds nor removes an object.
    template <class Function>
    static void for_each_in_place(Function&& function) {
        for (T* object : registry())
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
        const auto& addresses = by_address();
        auto at = addresses.find(address);
        return at == addresses.end() || at->second.empty() ? nullptr : at->second.back();
    }

    // Frees the storage of an empty registry (the module's data is unloaded).
    static void release_storage() noexcept {
        if (registry().empty()) {
            registry_type().swap(registry());
            key_index().swap(by_key());
            address_index().swap(by_address());
        }
    }

protected:
    // Appends the object; the caller made sure no object has the key.
    global_list(T* self, key_type key) : m_self(self), m_key(key) {
        registry().push_back(self);
        try {
            by_key().emplace(key, self);
            if constexpr (std::same_as<key_type, node_key>)
                by_address()[key.address].push_back(self);
        } catch (...) {
            forget();
            throw;
        }
    }
    ~global_list() { forget(); }
    global_list(const global_list&) = delete;
    global_list& operator=(const global_list&) = delete;

private:
    struct key_hash {
        std::size_t operator()(key_type key) const noexcept {
            if constexpr (std::same_as<key_type, node_key>)
                return std::hash<std::uint64_t>{}(std::uint64_t{key.type} << 32 | key.address);
            else
                return std::hash<key_type>{}(key);
        }
    };
    using key_index = std::unordered_map<key_type, T*, key_hash>;
    // The entries of each address in registry order.
    using address_index = std::unordered_map<std::uint32_t, std::vector<T*>>;

    // Takes the entry out of the registry and the indexes; a second entry of the same key, if a caller
    // made one, becomes the one its key finds.
    void forget() noexcept {
        registry_type& all = registry();
        auto at = std::find(all.begin(), all.end(), m_self);
        if (at != all.end())
            all.erase(at);
        key_index& keys = by_key();
        auto entry = keys.find(m_key);
        if (entry != keys.end() && entry->second == m_self) {
            keys.erase(entry);
            for (T* other : all) {
                if (as_base(other)->m_key == m_key) {
                    keys.emplace(m_key, other);
                    break;
                }
            }
        }
        if constexpr (std::same_as<key_type, node_key>) {
            address_index& addresses = by_address();
            auto list = addresses.find(m_key.address);
            if (list != addresses.end()) {
                std::vector<T*>& entries = list->second;
                auto mine = std::find(entries.begin(), entries.end(), m_self);
                if (mine != entries.end())
                    entries.erase(mine);
                if (entries.empty())
                    addresses.erase(list);
            }
        }
    }

    // Never destroyed: the model may still hold objects when the process ends (the server's shutdown does
    // not unload the modules), and a pool thread finishing an event then must not meet a destroyed list.
    static registry_type& registry() noexcept {
        static registry_type& all = *new registry_type;
        return all;
    }
    static key_index& by_key() noexcept {
        static key_index& keys = *new key_index;
        return keys;
    }
    static address_index& by_address() noexcept {
        static address_index& addresses = *new address_index;
        return addresses;
    }
    static const global_list* as_base(const T* object) noexcept { return object; }

    T* m_self; // the entry, kept so the destructor need not cast a half-destroyed object
    key_type m_key;
};

} // namespace tarnwick
