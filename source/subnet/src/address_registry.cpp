/*
 * Keeps one process-wide map from address pair to subnet pointer, and each function that touches
 * it holds the same mutex for its whole run. Creating a subnet adds its pair, unloading takes it
 * out by pair, and the destructor sweeps by object for an entry still left. The pointers are plain
 * and keep nothing alive, so an entry has to go before its object does.
 */
#include "address_registry.h"

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace subnet {

namespace {

constexpr std::size_t address_limit = 4294967295u;

// Orders by address first and mask second, so one address under two masks makes two separate keys.
struct pair_less {
    bool operator()(address_pair a, address_pair b) const noexcept {
        return a.address != b.address ? a.address < b.address : a.mask < b.mask;
    }
};

std::mutex& table_lock() {
    static std::mutex lock;
    return lock;
}

std::map<address_pair, CSubnet*, pair_less>& table() {
    static std::map<address_pair, CSubnet*, pair_less> entries;
    return entries;
}

struct binding_in_use : error_impl<binding_in_use> {
    explicit binding_in_use(address_pair taken) : name(key_name(taken)) {}

    void write_message(io::text::write_range& out) const noexcept {
        out.write("Binding value '");
        out.write(name.data(), name.size());
        out.write("' for a CSubnet' is already in use.");
    }

    std::u16string name;
};

struct instance_limit_exceeded : error_impl<instance_limit_exceeded> {
    void write_message(io::text::write_range& out) const noexcept {
        out.write("Exceeded limit of ");
        out.write(static_cast<std::uint32_t>(address_limit));
        out.write(" CSubnet instances.");
    }
};

} // namespace

void register_address(CSubnet* subnet, address_pair pair) {
    std::lock_guard guard(table_lock());
    auto& entries = table();
    if (entries.count(pair))
        throw binding_in_use(pair);
    // Tested after the duplicate check, so a taken pair is reported as taken even when the table
    // is full.
    if (entries.size() >= address_limit)
        throw instance_limit_exceeded{};
    entries.emplace(pair, subnet);
}

void unregister_address(address_pair pair) {
    std::lock_guard guard(table_lock());
    if (table().erase(pair) == 0)
        throw not_expected{};
}

void forget_address(CSubnet* subnet) noexcept {
    std::lock_guard guard(table_lock());
    auto& entries = table();
    // The map is keyed by pair, so finding an object means a linear walk; finding nothing is
    // normal after unregister_address.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second == subnet) {
            entries.erase(it);
            return;
        }
    }
}

std::size_t registered_addresses() noexcept {
    std::lock_guard guard(table_lock());
    return table().size();
}

} // namespace subnet
