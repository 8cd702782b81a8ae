// What a device asks of the node that owns it. The node object implements it; the devices keep a plain
// pointer to it (no reference) and use it only under the model lock.
#pragma once

#include <cstdint>

namespace tarnwick::node {

class device_list;

class device_host {
public:
    // The unit type character of the node key ('4' to '9').
    virtual char unit_type() const = 0;
    // The unit's IPv4 address as held in the node key.
    virtual std::uint32_t address() const = 0;
    virtual bool online() const = 0;
    virtual device_list& devices() = 0;
    // A device was added: queue tarnwick::node::device_added over the node's sinks.
    virtual void device_added(std::uint8_t device_type, std::uint32_t device_number) = 0;

protected:
    device_host() = default;
    device_host(const device_host&) = default;
    device_host& operator=(const device_host&) = default;
    ~device_host() = default;
};

} // namespace tarnwick::node
