// A binding of net-snmp's as this library's binding; under the library's lock.
#pragma once

#include <krx/snmp/binding.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace krx::snmp {

binding from_variable(const netsnmp_variable_list& v);

} // namespace krx::snmp
