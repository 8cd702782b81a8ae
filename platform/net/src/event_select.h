// Network events for WSAEventSelect: one monitor thread waits on an epoll set of the sockets that have
// a selection and records their events, signalling the selected event, until the call that re-enables
// each event.
#pragma once

#include "socket_table.h"

namespace krx::platform::net {

// Sets or (with a mask of 0) ends the socket's selection; clears its record. WSAENOBUFS when the monitor
// cannot run.
int select_events(const socket_ptr& entry, WSAEVENT event, LONG mask);

// Hands out and clears the record and, in the same step, resets the event when one is given.
void take_events(const socket_ptr& entry, WSAEVENT reset, WSANETWORKEVENTS& out);

// A call re-enables the recording of these events (recv: FD_READ; a send that would block: FD_WRITE;
// accept: FD_ACCEPT; connect: FD_CONNECT and FD_WRITE). Call without the entry's lock.
void rearm(const socket_ptr& entry, LONG events);

// The accepted socket takes the listener's selection.
void inherit_selection(const socket_ptr& listener, const socket_ptr& accepted);

// The socket is closing: the monitor has let go of it when this returns. Call without the entry's lock.
void forget_selection(const socket_ptr& entry);

} // namespace krx::platform::net
