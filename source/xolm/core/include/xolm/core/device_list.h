// The devices of one node, ordered by device number (unsigned, ascending; an equal number goes after the
// existing one), each holding one reference of the node. Used with the model lock held.
#pragma once

#include <xolm/core/device.h>

#include <cstdint>
#include <vector>

namespace tarnwick::node {

class device_list {
public:
    device_list() = default;
    device_list(const device_list&) = delete;
    device_list& operator=(const device_list&) = delete;
    // Detaches what is still listed.
    ~device_list() { detach_all(); }

    // Creates the devices of a unit type: (202, 1) and (203, 2) for '4', (200, 1) and (201, 2) for '5', four
    // 205 for '6', four 207 for '7', two 207 for '8', two 205 for '9'. Other types: _error::bad_nk_type.
    static void create_devices(device_host& node);

    // Inserts the device in number order, takes the node's reference, has the node queue device_added and
    // tells the device.
    void add_device(device_host& node, device::object* device);

    // The first device with that number, or null.
    device::object* find(std::uint32_t device_number) const;
    const std::vector<device::object*>& items() const noexcept { return m_devices; }

    // The status record of device number device_number of a node whose unit type is one of the two given;
    // _error::device_not_found when no such device, bad_device_type for another unit type, not_expected when
    // it holds no record.
    template <class R>
    R& device_status_record(const device_host& node, std::uint32_t device_number, char unit_type,
                            char other_unit_type) const {
        device::status_record& record =
            checked_status_record(node, device_number, unit_type, other_unit_type);
        R* typed = std::get_if<R>(&record);
        if (!typed)
            throw_bad_device_type();
        return *typed;
    }

    // The mask_hold of a demodulator; "unexpected device type!" for a modulator, _error::device_not_found
    // when no device has the number.
    std::uint8_t device_mask_hold(std::uint32_t device_number) const;

    // Drops the node's reference of every device and empties the list.
    void detach_all();

private:
    device::status_record& checked_status_record(const device_host& node, std::uint32_t device_number,
                                                 char unit_type, char other_unit_type) const;
    [[noreturn]] static void throw_bad_device_type();

    std::vector<device::object*> m_devices;
};

inline constexpr const char16_t* unexpected_device_type_text = u"unexpected device type!";

} // namespace tarnwick::node
