// The process's one owner of net-snmp's set-up and lock.
#include <krx/snmp.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <mutex>

namespace krx::snmp {

namespace {

std::mutex& the_lock() {
    static std::mutex lock;
    return lock;
}

// The library is never given init_snmp: besides what the system's users need it reads the machine's SNMP
// configuration, loads MIB files and sets up a certificate store with folders under its persistent
// directory. Opening a session sets up the UDP transport by itself. The settings below keep even that path
// away from configuration, host and persistent files.
void prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    });
}

} // namespace

library_lock::library_lock() {
    the_lock().lock();
    prepare();
}

library_lock::~library_lock() {
    the_lock().unlock();
}

} // namespace krx::snmp
