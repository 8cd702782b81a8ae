#include <xolm/core/device_store.h>

#include <xolm/core/registry_values.h>

namespace tarnwick::node {

void save_device(device::object& device, krx::registry::_key& key) {
    key.set_value(u"Name", device.name().c_str());
    auto* modem = dynamic_cast<device::modem::object*>(&device);
    if (!modem)
        return;
    registry::write_bool(key, u"Onchannel", modem->Onchannel);
    registry::write_dword(key, u"Channel", modem->Channel);
    registry::write_bool(key, u"Allocatable", modem->Allocatable);
    registry::write_dword(key, u"FailureCount", static_cast<DWORD>(modem->FailureCount));
}

void load_device(device::object& device, const krx::registry::_key& key) {
    std::u16string name;
    key.query_value(u"Name", name);
    auto* modem = dynamic_cast<device::modem::object*>(&device);
    if (!modem) {
        device.set_name(std::move(name));
        return;
    }
    const bool onchannel = registry::read_bool(key, u"Onchannel");
    const DWORD channel = registry::read_dword(key, u"Channel");
    const bool allocatable = registry::read_bool(key, u"Allocatable");
    const DWORD failure_count = registry::read_dword(key, u"FailureCount", 0);
    device.set_name(std::move(name));
    modem->Onchannel = onchannel;
    modem->Channel = channel;
    modem->Allocatable = allocatable;
    modem->FailureCount = static_cast<std::int32_t>(failure_count);
}

} // namespace tarnwick::node
