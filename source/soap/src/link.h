// The link to the management servers of a redundant group: one link per configured address, bound through
// a binder, following the server that is active from the status notifications the servers send.
#pragma once

#include "lom_ws.h"

#include <win/unknwn.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace lom {

struct server_status {
    int mode = 0;  // standalone, primary, secondary
    int local = 0; // unknown, disconnected, contention, standby, active
    std::vector<int> peers;
};

// A status read that found the server gone from its clients (ended, restarted, out of reach).
class server_gone : public error {
public:
    using error::error;
};

// A bound server: its status when bound and its peers' addresses. Destroying it unadvises its sink and
// releases it (always on a work item, never inside a notification).
class bound_server {
public:
    virtual ~bound_server() = default;
    virtual server_status status() const = 0;
    virtual std::vector<std::uint32_t> peer_addresses() const = 0;
    // The server's object service, over which ids are bound; null for a server without one.
    virtual IUnknown* service() const { return nullptr; }
    // Whether read_status asks the server; reads its status now (throws error on failure, server_gone when
    // the server is gone).
    virtual bool reads_status() const { return false; }
    virtual server_status read_status() const { return status(); }
};

// Binds the server at an address, its notifications going to on_status_changed; throws error on failure.
using server_binder = std::function<std::shared_ptr<bound_server>(std::uint32_t address)>;
using work_queue = std::function<void(std::function<void()>)>;
using delayed_queue = std::function<void(std::chrono::milliseconds delay, std::function<void()>)>;

void set_server_binder(server_binder binder);
// Where binds, unbinds and releases run; the thread pool unless set.
void set_work_queue(work_queue queue);
// Where a bind again waits for its turn; a work item that waits unless set.
void set_delayed_queue(delayed_queue queue);

// A status notification of the server at address.
void on_status_changed(std::uint32_t address, const server_status& notified);

// The active server, held for the caller's request; nullptr when none is known.
std::shared_ptr<bound_server> active_server();

// A request over the active server met an object gone. The server's status is read on a work item (one
// read at a time); a server found gone is let go (the active one cleared) and bound again on work items
// until it answers: at once, then 1 s after the last try, doubling up to 10 s.
void check_active_server();

// Binds servers over remoting (the program's binder; the process joins the multi-threaded apartment).
void use_remote_servers();

// Forgets every link and the active server (tests).
void reset_links();

} // namespace lom
