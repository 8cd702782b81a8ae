// The configured management servers and the active one among them.
#include "lom_ws.h"

#include <win/registry.h>
#include <win/text.h>

#include <map>
#include <mutex>

namespace lom {

namespace {

struct ryn_link {
    std::uint32_t address = 0;
    int bind_state = 3; // 3 unbound, 0 binding, 2 bound
};

std::mutex link_lock;
std::map<std::uint32_t, ryn_link> link_table;

} // namespace

std::uint32_t parse_address(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.')
                throw error("expected '.' in the address " + std::string(text));
            text.remove_prefix(1);
        }
        std::uint32_t number = 0;
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && number <= 255) {
            number = number * 10 + static_cast<std::uint32_t>(text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || number > 255)
            throw error("expected a number from 0 to 255 in the address");
        text.remove_prefix(digits);
        address = (address << 8) | number;
    }
    if (!text.empty())
        throw error("unexpected text after the address: " + std::string(text));
    return address;
}

std::string dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::size_t read_server_list(HKEY lom) {
    HKEY servers = nullptr;
    LSTATUS status = RegOpenKeyExW(lom, u"Krx", 0, KEY_READ, &servers);
    if (status != ERROR_SUCCESS)
        throw error("cannot open the key Krx (Win32 error " + std::to_string(status) + ")");
    try {
        for (DWORD index = 0;; ++index) {
            char16_t name[261];
            DWORD length = 261;
            DWORD type = 0;
            status = RegEnumValueW(servers, index, name, &length, nullptr, &type, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS)
                throw error("cannot enumerate the key Krx (Win32 error " + std::to_string(status) + ")");
            const std::u16string value_name(name, length);
            if (type != REG_SZ)
                throw error("bad value type: " + krx::platform::to_utf8(value_name));
            std::string text = read_string(servers, value_name.c_str());
            add_server(parse_address(text.substr(0, 259)));
        }
    } catch (...) {
        RegCloseKey(servers);
        throw;
    }
    RegCloseKey(servers);
    std::lock_guard<std::mutex> hold(link_lock);
    return link_table.size();
}

void add_server(std::uint32_t address) {
    std::lock_guard<std::mutex> hold(link_lock);
    link_table.try_emplace(address, ryn_link{address, 3});
}

void bind_all() {
    std::lock_guard<std::mutex> hold(link_lock);
    for (auto& [address, link] : link_table)
        log_line("bind (" + dotted(address) + ") failed: the link to the management server is not built yet");
}

bool has_active_server() {
    return false;
}

} // namespace lom
