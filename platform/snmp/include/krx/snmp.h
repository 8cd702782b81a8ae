// net-snmp for the process. This library alone prepares net-snmp and owns its one lock: every call into
// net-snmp, from whichever module, runs while a library_lock is held.
#pragma once

namespace krx::snmp {

class library_lock {
public:
    // Waits for the lock. The first holder in the process prepares the library.
    library_lock();
    ~library_lock();
    library_lock(const library_lock&) = delete;
    library_lock& operator=(const library_lock&) = delete;
};

} // namespace krx::snmp
