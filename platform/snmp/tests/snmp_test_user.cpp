// A module that calls net-snmp through krxsnmp, as a modem driver does.
#include <krx/snmp.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

// Takes the library's lock and reads one of its settings: 1 when the library was prepared.
extern "C" __attribute__((visibility("default"))) int krxsnmp_test_user_call() {
    krx::snmp::library_lock lock;
    return netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS);
}
