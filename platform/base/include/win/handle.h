// Kernel-object handles: files, mappings, events, mutexes, semaphores, threads and the like all sit in
// one process-wide table, so CloseHandle and the waits take any of them.
#pragma once

#include <win/types.h>

#include <memory>

// FALSE with ERROR_INVALID_HANDLE for a value that is not an open handle.
BOOL CloseHandle(HANDLE handle);

namespace krx::platform {

// The base of every object behind a handle. The object lives while a handle or a caller holds it:
// closing the last handle while another thread waits on it leaves the waiter's reference valid.
class kernel_object {
public:
    virtual ~kernel_object() = default;
};

// A new handle for the object; never null, never INVALID_HANDLE_VALUE, never reused in the process.
HANDLE insert_handle(std::shared_ptr<kernel_object> object);

// The object behind a handle, or null when the handle is not open.
std::shared_ptr<kernel_object> lookup_handle(HANDLE handle);

template <class T>
std::shared_ptr<T> lookup_handle_as(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

} // namespace krx::platform
