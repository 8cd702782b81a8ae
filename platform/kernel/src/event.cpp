// Events: CreateEventW, OpenEventW, SetEvent, ResetEvent and the poll(2) bridge.
#include "event_object.h"

#include "named_event.h"

#include <krx/platform/wait_fd.h>
#include <win/error.h>
#include <win/synch.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include <sys/eventfd.h>
#include <unistd.h>

namespace krx::platform::kernel {

// Implements the event calls over two kinds of object: an event_object, whose state is a flag
// changed under wait_lock, and a named_event, which is reached through its own methods without
// that lock here. A handle is looked up first and its dynamic type picks the path. For an
// event_object, each later change of the flag is followed by sync_fd, so that a descriptor handed
// out by poll_fd follows the state.
event_object::event_object(bool manual_reset, bool initial_state)
    : m_manual_reset(manual_reset), m_signalled(initial_state) {}

event_object::~event_object() {
    if (m_fd >= 0)
        ::close(m_fd);
}

take_result event_object::take(thread_record&) {
    if (!m_manual_reset) {
        // Taking an auto-reset event uses up its signal; a manual-reset one stays signalled until
        // reset.
        m_signalled = false;
        sync_fd();
    }
    return take_result::taken;
}

void event_object::set() {
    // The flag is set before the wake, so that a woken waiter can find the event ready.
    m_signalled = true;
    sync_fd();
    wake_waiters();
}

void event_object::reset() {
    m_signalled = false;
    sync_fd();
}

int event_object::poll_fd() {
    if (m_fd < 0) {
        m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_fd < 0)
            return -1;
        // A new eventfd counts 0 and is not readable, so an event that is already signalled needs
        // its write now.
        sync_fd();
    }
    return m_fd;
}

// Keeps the descriptor's readability equal to the state; only events someone polls have one.
void event_object::sync_fd() {
    // Skipping an unchanged state keeps the counter at 0 or 1: two sets in a row write once, and a
    // single read then empties it.
    if (m_fd < 0 || m_fd_readable == m_signalled)
        return;
    std::uint64_t value = 1;
    ssize_t done = m_signalled ? ::write(m_fd, &value, sizeof value) : ::read(m_fd, &value, sizeof value);
    // Recorded only after all 8 bytes went through; after a failed call the flag still differs, so
    // the next sync tries again.
    if (done == static_cast<ssize_t>(sizeof value))
        m_fd_readable = m_signalled;
}

} // namespace krx::platform::kernel

using namespace krx::platform::kernel;

namespace {

std::u16string_view name_of(LPCWSTR name) {
    return name ? std::u16string_view(name) : std::u16string_view();
}

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    auto text = name_of(name);
    // An empty name counts as no name and gives an unnamed event.
    if (!text.empty()) {
        bool existed = false;
        auto event = named_event::open(text, true, manualReset != FALSE, initialState != FALSE, existed);
        if (!event)
            return nullptr;
        HANDLE handle = krx::platform::insert_handle(std::move(event));
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    }
    HANDLE handle = krx::platform::insert_handle(
        std::make_shared<event_object>(manualReset != FALSE, initialState != FALSE));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    auto text = name_of(name);
    if (text.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    // With create false only an existing event is opened, so the reset kind and initial state
    // passed here have no effect.
    auto event = named_event::open(text, false, false, false, existed);
    return event ? krx::platform::insert_handle(std::move(event)) : nullptr;
}

namespace {

template <class Local, class Named>
BOOL change_event(HANDLE handle, Local local, Named named) {
    auto object = krx::platform::lookup_handle(handle);
    if (auto event = std::dynamic_pointer_cast<event_object>(object)) {
        // Declared before the guard and so destroyed after it, when wait_lock has already been
        // released.
        deferred_wakes wakes;
        std::lock_guard guard(wait_lock());
        local(*event);
        return TRUE;
    }
    if (auto event = std::dynamic_pointer_cast<named_event>(object)) {
        named(*event);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

} // namespace

BOOL SetEvent(HANDLE event) {
    return change_event(
        event, [](event_object& e) { e.set(); }, [](named_event& e) { e.set(); });
}

BOOL ResetEvent(HANDLE event) {
    return change_event(
        event, [](event_object& e) { e.reset(); }, [](named_event& e) { e.reset(); });
}

namespace krx::platform {

int event_poll_fd(HANDLE event) {
    auto object = lookup_handle(event);
    if (auto local = std::dynamic_pointer_cast<kernel::event_object>(object)) {
        // Held while the descriptor is made and synced, so that no SetEvent or ResetEvent falls
        // between the two steps.
        std::lock_guard guard(kernel::wait_lock());
        int fd = local->poll_fd();
        if (fd < 0)
            set_last_error_from_errno(errno);
        return fd;
    }
    // Events of other processes have no descriptor that follows them.
    SetLastError(std::dynamic_pointer_cast<kernel::named_event>(object) ? ERROR_NOT_SUPPORTED
                                                                        : ERROR_INVALID_HANDLE);
    return -1;
}

} // namespace krx::platform
