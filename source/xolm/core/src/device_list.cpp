#include <xolm/core/device_list.h>

#include <xolm/core/device_host.h>
#include <xolm/core/error.h>

#include <foundation/error.h>

#include <algorithm>

namespace tarnwick::node {

namespace {

struct device_row {
    std::uint8_t type;
    std::uint32_t count;
};

device_row devices_of(char unit_type) {
    switch (unit_type) {
    case '4':
        return {device::qx410l_modulator_type, 2};
    case '5':
        return {device::qx410i_modulator_type, 2};
    case '6':
        return {device::qx404i_demodulator_type, 4};
    case '7':
        return {device::qx404l_demodulator_type, 4};
    case '8':
        return {device::qx404l_demodulator_type, 2};
    case '9':
        return {device::qx404i_demodulator_type, 2};
    default:
        throw _error(_error::bad_nk_type);
    }
}

} // namespace

void device_list::create_devices(device_host& node) {
    const device_row row = devices_of(node.unit_type());
    const bool qx410 = row.type == device::qx410l_modulator_type || row.type == device::qx410i_modulator_type;
    for (std::uint32_t number = 1; number <= row.count; ++number) {
        // A QX410 unit has its modulator as device 1 and its demodulator (the next type code) as device 2.
        const auto type = static_cast<std::uint8_t>(qx410 ? row.type + number - 1 : row.type);
        device::create(type, number, node);
    }
}

void device_list::add_device(device_host& node, device::object* device) {
    const auto after = std::upper_bound(
        m_devices.begin(), m_devices.end(), device->device_number(),
        [](std::uint32_t number, const device::object* listed) { return number < listed->device_number(); });
    m_devices.insert(after, device);
    device->add_ref();
    node.device_added(device->device_type(), device->device_number());
    device->attached();
}

device::object* device_list::find(std::uint32_t device_number) const {
    for (device::object* device : m_devices)
        if (device->device_number() == device_number)
            return device;
    return nullptr;
}

device::status_record& device_list::checked_status_record(const device_host& node,
                                                          std::uint32_t device_number, char unit_type,
                                                          char other_unit_type) const {
    device::object* device = find(device_number);
    if (!device)
        throw _error(_error::device_not_found);
    if (node.unit_type() != unit_type && node.unit_type() != other_unit_type)
        throw _error(_error::bad_device_type);
    device::status_record* record = device->record();
    if (!record)
        throw not_expected();
    return *record;
}

void device_list::throw_bad_device_type() {
    throw _error(_error::bad_device_type);
}

std::uint8_t device_list::device_mask_hold(std::uint32_t device_number) const {
    device::object* device = find(device_number);
    if (!device)
        throw _error(_error::device_not_found);
    auto* demodulator = dynamic_cast<device::modem::demodulator::object*>(device);
    if (!demodulator)
        throw generic_error(unexpected_device_type_text);
    return demodulator->mask_hold;
}

void device_list::detach_all() {
    std::vector<device::object*> devices;
    devices.swap(m_devices);
    for (device::object* device : devices)
        device->detach();
}

} // namespace tarnwick::node
