// A device's values in its registry key under the node's key: Name for every device; Onchannel, Channel,
// Allocatable and FailureCount for the modems. Registry failures throw krx::registry::_key::_error.
#pragma once

#include <xolm/core/device.h>

#include <modulekit/registry_key.h>

namespace tarnwick::node {

void save_device(device::object& device, krx::registry::_key& key);
// Name of any length; the three modem values are required REG_DWORD; FailureCount is 0 when it does not
// exist and must be REG_DWORD when it does. Nothing is stored unless every value reads.
void load_device(device::object& device, const krx::registry::_key& key);

} // namespace tarnwick::node
