// The poller's codecs of the QX unit types ('4' QX410L, '5' QX410I, '6' and '9' QX404I, '7' and '8' QX404L):
// reply items decoded through the model's parameter set into the status records, and the unit record
// written under its name with the flag as the address byte.
#pragma once

#include <xolm/core/poller.h>

namespace tarnwick::parameters {

// The codec of a unit type, or null for a type without one.
poller::unit_codec* qx_codec(char unit_type);

// Installs the codecs of the six QX unit types in the poller; remove_qx_codecs takes them out again.
void install_qx_codecs();
void remove_qx_codecs();

} // namespace tarnwick::parameters
