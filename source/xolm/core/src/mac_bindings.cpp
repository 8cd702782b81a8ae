#include <xolm/core/mac_bindings.h>

namespace tarnwick::mac_bindings {

std::size_t mac_hash::operator()(const mac_address& mac) const noexcept {
    const std::uint32_t low = static_cast<std::uint32_t>(mac[0]) | static_cast<std::uint32_t>(mac[1]) << 8 |
                              static_cast<std::uint32_t>(mac[2]) << 16 |
                              static_cast<std::uint32_t>(mac[3]) << 24;
    const std::uint32_t high = static_cast<std::uint32_t>(mac[4]) | static_cast<std::uint32_t>(mac[5]) << 8;
    return low ^ high * 0x10001u;
}

std::size_t node_key_hash::operator()(node_key key) const noexcept {
    return static_cast<std::uint32_t>(key.type) ^ key.address;
}

by_mac_table& by_mac() noexcept {
    static by_mac_table table;
    return table;
}

by_node_table& by_node() noexcept {
    static by_node_table table;
    return table;
}

CRITICAL_SECTION& lock() noexcept {
    // Initialised on first use, like the model lock.
    static CRITICAL_SECTION* section = [] {
        auto* created = new CRITICAL_SECTION;
        InitializeCriticalSection(created);
        return created;
    }();
    return *section;
}

} // namespace tarnwick::mac_bindings
