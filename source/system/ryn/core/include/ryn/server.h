// What the server program calls of its core: where records go, the class objects of the object service,
// and the start-up sequence.
#pragma once

#include <win/types.h>

#include <string>

namespace ryn {

// Where error and information records go: standard output for a local server, the system's event log
// (source "Tarnwick Management System") for a service. Standard output until set.
enum class record_sink { standard_output, event_log };
void set_record_sink(record_sink sink);

// One record of each kind; never fails the caller.
void report_error(const std::u16string& text);
void report_information(const std::u16string& text);

// Registers the object service's class object (a singleton) for this process and resumes it; the
// registration's failure as an HRESULT.
HRESULT register_class_objects();
// Withdraws what register_class_objects registered; nothing when it registered nothing.
void revoke_class_objects();

// Creates the object service and runs the start-up sequence. A failure of its steps reports
// "RYN read state failed! '<text>'", flushes standard output and ends the process with status 3.
void run_startup_sequence();

// The end of the server, after it stopped taking calls: ends the threads of the object service (the
// redundancy link's among them) and releases its modules without any life-cycle step, so that nothing of
// the server runs while the process's own state goes at exit. Nothing when there is no object service.
void shut_down();

} // namespace ryn
