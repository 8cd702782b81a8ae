// The process-wide table of the live subnets' pairs, each with a plain pointer to its object, under its own
// lock (taken inside the module lock). It refuses a second object with the same pair.
#pragma once

#include "subnet_address.h"

namespace subnet {

class CSubnet;

// Adds the pair for the subnet: "Binding value 'a:m' for a CSubnet' is already in use." when it is taken,
// "Exceeded limit of 4294967295 CSubnet instances." when the table is full.
void register_address(CSubnet* subnet, address_pair pair);
// Takes the pair out; E_UNEXPECTED (not_expected) when it is not there.
void unregister_address(address_pair pair);
// Takes out the entry of this object, if one is left.
void forget_address(CSubnet* subnet) noexcept;
// The number of registered pairs.
std::size_t registered_addresses() noexcept;

} // namespace subnet
