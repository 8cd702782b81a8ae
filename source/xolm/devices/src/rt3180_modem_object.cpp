#include "rt3180_modem_object.h"

#include <pel/pel_monikers.h>

#include <xolm/core/settings.h>

#include <foundation/com/error.h>
#include <modulekit/key_tree.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <win/combaseapi.h>

#include <cstring>
#include <string>

namespace pel::rt3180 {

namespace {

using krx::registry::_key;

constexpr const char16_t* true_text = u"true";
constexpr const char16_t* false_text = u"false";

// The value's text, or nothing when the key has no such value.
bool query_text(HKEY key, const char16_t* name, std::u16string& text) {
    _key held;
    held.open(key, nullptr, KEY_READ);
    try {
        held.query_value(name, text);
        return true;
    } catch (const _key::_error& e) {
        if (e.code == ERROR_FILE_NOT_FOUND)
            return false;
        throw;
    }
}

bool query_flag(HKEY key, const char16_t* name) {
    std::u16string text;
    return query_text(key, name, text) && text == true_text;
}

// A decimal count; anything else reads 0.
std::uint32_t query_count(HKEY key, const char16_t* name) {
    std::u16string text;
    if (!query_text(key, name, text) || text.empty() || text.size() > 10)
        return 0;
    std::uint64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return value > UINT32_MAX ? 0 : static_cast<std::uint32_t>(value);
}

void set_text(_key& key, const char16_t* name, const std::u16string& text) {
    key.set_value(name, text.c_str());
}

} // namespace

bool record_writes_value(std::u16string_view name, bool demodulator) noexcept {
    for (const char16_t* written : {u"Name", u"AllocatedTo", u"ReservedFor", u"Allocatable", u"FailureCount"})
        if (krx::registry::same_key_name(name, written))
            return true;
    return demodulator && (krx::registry::same_key_name(name, u"BurstController") ||
                           krx::registry::same_key_name(name, u"UnlockAlarmMask"));
}

void save_record(HKEY key, const device_record& record, bool demodulator) {
    _key held;
    held.open(key, nullptr, KEY_ALL_ACCESS);
    set_text(held, u"Name", record.name);
    set_text(held, u"AllocatedTo", record.allocated_to);
    set_text(held, u"ReservedFor", record.reserved_for);
    held.set_value(u"Allocatable", record.allocatable ? true_text : false_text);
    const std::string count = std::to_string(record.failure_count);
    set_text(held, u"FailureCount", std::u16string(count.begin(), count.end()));
    if (demodulator) {
        held.set_value(u"BurstController", record.burst_controller ? true_text : false_text);
        held.set_value(u"UnlockAlarmMask", record.unlock_alarm_mask ? true_text : false_text);
    }
}

void load_record(HKEY key, device_record& record, bool demodulator) {
    std::u16string text;
    if (query_text(key, u"Name", text))
        record.name = text;
    record.allocated_to = query_text(key, u"AllocatedTo", text) ? text : std::u16string();
    record.reserved_for = query_text(key, u"ReservedFor", text) ? text : std::u16string();
    record.allocatable = query_flag(key, u"Allocatable");
    record.failure_count = query_count(key, u"FailureCount");
    if (demodulator) {
        record.burst_controller = query_flag(key, u"BurstController");
        record.unlock_alarm_mask = query_flag(key, u"UnlockAlarmMask");
    }
}

void save_record(const std::u16string& unit_key_path, const device_record& record, bool demodulator) {
    _key key;
    krx::registry::open_module_key(key, u"%s\\%s", unit_key_path.c_str(),
                                   demodulator ? u"demodulator" : u"modulator");
    save_record(key, record, demodulator);
}

HRESULT device_moniker(std::uint32_t unit_address, std::uint32_t device_address, IMoniker** moniker) {
    return com::guarded([&] {
        return create_device_moniker({rt3180_node_type, unit_address}, 0, device_address, moniker);
    });
}

LPWSTR task_copy(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

IKrxAllocator* allocator_of(const allocation_link& link) noexcept {
    IKrxAllocator* allocator = nullptr;
    if (IUnknown* held = link.allocator();
        held && FAILED(held->QueryInterface(IID_IKrxAllocator, reinterpret_cast<void**>(&allocator))))
        allocator = nullptr;
    return allocator;
}

bool below_failure_threshold(std::uint32_t failures) noexcept {
    return failures < tarnwick::settings::modem_failure_threshold();
}

} // namespace pel::rt3180
