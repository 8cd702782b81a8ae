#include "snmp_unit.h"

#include "manager.h"

#include <array>
#include <atomic>

namespace mibdevice {

namespace {

std::array<std::atomic<unit_factory>, last_unit_type + 1> g_factories{};

} // namespace

krx::snmp::target CUnitBase::target() const {
    krx::snmp::target to;
    to.address = m_address;
    to.port = 161;
    to.read_community = m_read_community;
    to.write_community = m_write_community;
    to.retries = 3;
    to.timeout = std::chrono::milliseconds(5000);
    return to;
}

bool CUnitBase::get_object(LONG kind, REFIID iid, void** object) {
    *object = nullptr;
    if (kind != kind_unit)
        return false;
    return SUCCEEDED(QueryInterface(iid, object));
}

IKrxTimerCallback* CUnitBase::timer_callback() noexcept {
    IKrxTimerCallback* callback = nullptr;
    if (FAILED(QueryInterface(IID_IKrxTimerCallback, reinterpret_cast<void**>(&callback))) || !callback)
        return nullptr;
    callback->Release();
    return callback;
}

void CUnitBase::start(LONG first_poll) {
    if (CManager* manager = CManager::instance())
        manager->hooks().arm_status_poll(*this, first_poll);
}

void CUnitBase::stop() {}

void CUnitBase::shutdown() {
    if (CManager* manager = CManager::instance())
        manager->hooks().cancel_polls(*this);
    unbind();
}

void register_unit_factory(UNIT_TYPE type, unit_factory factory) noexcept {
    if (type >= first_unit_type && type <= last_unit_type)
        g_factories[static_cast<std::size_t>(type)].store(factory);
}

unit_factory find_unit_factory(std::int32_t type) noexcept {
    if (type < first_unit_type || type > last_unit_type)
        return nullptr;
    return g_factories[static_cast<std::size_t>(type)].load();
}

void add_value_names(krx::registry::key_tree& names, std::initializer_list<std::u16string_view> values) {
    for (std::u16string_view name : values)
        names.values.push_back({std::u16string(name), 0, {}});
}

krx::registry::key_tree& add_key_names(krx::registry::key_tree& names, std::u16string_view key,
                                       std::initializer_list<std::u16string_view> values) {
    krx::registry::key_tree& added =
        names.keys.emplace_back(std::u16string(key), krx::registry::key_tree{}).second;
    add_value_names(added, values);
    return added;
}

std::u16string address_text(std::uint32_t address) {
    std::u16string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (address >> shift) & 0xFF;
        if (shift != 24)
            text += u'.';
        if (part >= 100)
            text += static_cast<char16_t>(u'0' + part / 100);
        if (part >= 10)
            text += static_cast<char16_t>(u'0' + part / 10 % 10);
        text += static_cast<char16_t>(u'0' + part % 10);
    }
    return text;
}

bool parse_address(std::u16string_view text, std::uint32_t& address) noexcept {
    std::uint32_t result = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != u'.')
                return false;
            ++at;
        }
        const std::size_t begin = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && at - begin < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - u'0');
            ++at;
        }
        if (at == begin || value > 255)
            return false;
        result = (result << 8) | value;
    }
    if (at != text.size())
        return false;
    address = result;
    return true;
}

} // namespace mibdevice
