// The configured management servers and the active one among them.
#include "link.h"

#include "lom_ws.h"

#include <win/registry.h>
#include <win/synch.h>
#include <win/text.h>
#include <win/threadpool.h>

#include <map>
#include <mutex>

namespace lom {

namespace {

// Only an unbound link is bound on a peer's notification. A link in the binding state already has
// a bind under way or due again, and bind_link alone sets bound.
constexpr int unbound = 3;
constexpr int binding = 0;
constexpr int bound = 2;
constexpr int status_active = 4;

// What is known of one configured server. Each field is read and written under link_lock, while
// the calls on the server itself that may take long are made without it, on a copy of the shared
// pointer.
struct ryn_link {
    std::uint32_t address = 0;
    int bind_state = unbound;
    std::shared_ptr<bound_server> server;
    // The status from the last bind or notification. Its peers are compared with those of the next
    // notification to tell whether a peer has just become active.
    server_status stored;
    // Matched by position with the peers of a status: peers[i] is the status of the server at
    // peer_addresses[i].
    std::vector<std::uint32_t> peer_addresses;
    bool checking = false; // a status read asked by a request is queued or running
    bool lost = false;     // its server was found gone or not bound at start: bound again until it answers
};

// The link's state and hooks are never destroyed: a retry on a pool thread may still use them while the
// process exits.
std::mutex& link_lock = *new std::mutex;
// Keyed by the address as parse_address packs it, so the links are walked in ascending order of
// address.
std::map<std::uint32_t, ryn_link>& link_table = *new std::map<std::uint32_t, ryn_link>;
// Shares the server of one link, or is null when none is active. It is compared by pointer with a
// link's server, so a server bound anew at the same address does not count as the old one.
std::shared_ptr<bound_server>& active_link = *new std::shared_ptr<bound_server>;

// The default binder throws, so a bind before set_server_binder fails like one to a server out of
// reach. The retries ask binder() anew each time and so pick up a binder set later.
server_binder& binder() {
    static server_binder& b = *new server_binder([](std::uint32_t) -> std::shared_ptr<bound_server> {
        throw error("the link to the management server is not built yet");
    });
    return b;
}

DWORD run_work(void* parameter) {
    // Takes over the function object allocated by queue() and frees it on leaving, also when the
    // work throws.
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    (*work)();
    return 0;
}

work_queue& queue() {
    static work_queue& q = *new work_queue([](std::function<void()> work) {
        auto* item = new std::function<void()>(std::move(work));
        // The flag tells the pool that the work may block for long, as a waiting retry or a status
        // read does. When queueing fails, run_work never gets the item, so it is deleted here and
        // its work is not done.
        if (!QueueUserWorkItem(run_work, item, WT_EXECUTELONGFUNCTION)) {
            delete item;
            log_line("cannot queue a work item of the server link");
        }
    });
    return q;
}

delayed_queue& later() {
    static delayed_queue& q =
        *new delayed_queue([](std::chrono::milliseconds delay, std::function<void()> work) {
            if (delay.count() <= 0) {
                queue()(std::move(work));
                return;
            }
            // The wait takes place inside the work item, so the caller returns at once, but one
            // pool thread stays occupied for the whole delay.
            queue()([delay, work = std::move(work)] {
                Sleep(static_cast<DWORD>(delay.count()));
                work();
            });
        });
    return q;
}

constexpr std::chrono::milliseconds first_retry{1000};
constexpr std::chrono::milliseconds longest_retry{10000};

// Releases a server reference on a work item.
void release_later(std::shared_ptr<bound_server> server) {
    // The callers hold the link lock or may be inside a notification, and dropping the last
    // reference there would run the server's destructor on the spot. Moving the reference into the
    // work item puts that off; a null one queues nothing.
    if (server)
        queue()([server = std::move(server)]() mutable { server.reset(); });
}

const char* mode_label(int mode) {
    static const char* labels[] = {"Standalone", "Primary", "Secondary"};
    return mode >= 0 && mode < 3 ? labels[mode] : "(invalid)";
}

// The numbers come from the servers, so the range is checked before they index the table: 4 gives
// "Active", while -1 or 5 gives "(invalid)", as 0 does.
const char* status_label(int status) {
    static const char* labels[] = {"(invalid)", "Disconnected", "Contention", "Standby", "Active"};
    return status >= 0 && status < 5 ? labels[status] : "(invalid)";
}

// Under the link lock.
void make_active(ryn_link& link) {
    // The old reference is moved out first, so that the assignment below destroys nothing under
    // the lock. The link keeps its own reference, as its server is copied and not moved.
    std::shared_ptr<bound_server> previous = std::move(active_link);
    active_link = link.server;
    if (active_link)
        log_line("Active KRX set to: " + dotted(link.address));
    release_later(std::move(previous));
}

// Under the link lock.
void clear_active() {
    // Moving from a shared pointer leaves it null, and this is what clears the active server.
    std::shared_ptr<bound_server> previous = std::move(active_link);
    log_line("Active KRX cleared");
    release_later(std::move(previous));
}

// Binds a link without the link lock; throws error.
void bind_link(std::uint32_t address) {
    if (address == 0)
        return;
    // These three calls run without the lock because they may take long, and a notification that
    // arrives during them needs the lock itself. If one of them throws, the table is still as it
    // was.
    std::shared_ptr<bound_server> server = binder()(address);
    const server_status status = server->status();
    const std::vector<std::uint32_t> peers = server->peer_addresses();
    std::shared_ptr<bound_server> previous;
    {
        std::lock_guard<std::mutex> hold(link_lock);
        ryn_link& link = link_table[address];
        // A server bound before at this address is replaced, and its reference is released once
        // the lock is given up.
        previous = std::move(link.server);
        link.server = std::move(server);
        link.stored = status;
        link.peer_addresses = peers;
        link.bind_state = bound;
    }
    release_later(std::move(previous));
}

// Under the link lock.
void unbind_link(ryn_link& link) {
    link.bind_state = unbound;
    // Set to 0 so that a server let go is not taken for an active one. The stored peers stay, for
    // comparison with the next notification.
    link.stored.local = 0;
    release_later(std::move(link.server));
    link.server.reset();
}

// Binds a lost link after delay; a failed bind tries again later, until the link is bound.
void bind_again(std::uint32_t address, std::chrono::milliseconds delay) {
    // Only the address is captured and the link is looked up again after the wait, since the table
    // may have changed by then.
    later()(delay, [address, delay] {
        {
            std::lock_guard<std::mutex> hold(link_lock);
            const auto found = link_table.find(address);
            // Ends the chain of tries when the link has been forgotten or is no longer lost.
            if (found == link_table.end() || !found->second.lost)
                return;
        }
        try {
            // Called with the lock given up, since bind_link takes it itself and the mutex is not
            // recursive.
            bind_link(address);
            std::lock_guard<std::mutex> hold(link_lock);
            const auto found = link_table.find(address);
            if (found == link_table.end())
                return;
            ryn_link& link = found->second;
            link.lost = false;
            if (link.stored.local == status_active)
                make_active(link);
            log_line("bind (" + dotted(address) + ") - mode: " + status_label(link.stored.local));
        } catch (const std::exception& e) {
            // Logged once for each loss; the tries go on quietly.
            if (delay.count() == 0)
                log_line("bind (" + dotted(address) + ") failed: " + std::string(e.what()).substr(0, 256));
            // After a start at 0 the delays are 1000, 2000, 4000 and 8000 ms, then 10000 ms each
            // time, as 16000 is cut to the longest. A chain started with first_retry never has the
            // delay 0, so its caller logs the first failure.
            bind_again(address, std::min(delay.count() == 0 ? first_retry : delay * 2, longest_retry));
        }
    });
}

// The server of the link at address was found gone: unless the link was bound anew meanwhile, it is let
// go (the active server cleared when it was this one) and bound again.
void lose_server(std::uint32_t address, const std::shared_ptr<bound_server>& server) {
    {
        std::lock_guard<std::mutex> hold(link_lock);
        const auto found = link_table.find(address);
        // Two reads may find the same server gone. The first to get here empties the link, so the
        // second sees another pointer and returns, and only one chain of retries starts.
        if (found == link_table.end() || found->second.server != server)
            return;
        ryn_link& link = found->second;
        // Must come before unbind_link, which empties link.server and would make the comparison
        // fail. The test for null keeps two empty pointers from counting as a match.
        if (active_link && active_link == link.server)
            clear_active();
        // Sets the state to unbound, so the binding state has to be set after it.
        unbind_link(link);
        // Binding until it answers: a peer's notification does not bind it besides.
        link.bind_state = binding;
        link.lost = true;
    }
    bind_again(address, std::chrono::milliseconds(0));
}

// Binds on a work item, so that a notification never waits for the bind of a peer.
void queue_bind(std::uint32_t address, bool activate) {
    queue()([address, activate] {
        {
            std::lock_guard<std::mutex> hold(link_lock);
            link_table[address].bind_state = binding;
        }
        try {
            bind_link(address);
            std::lock_guard<std::mutex> hold(link_lock);
            ryn_link& link = link_table[address];
            // A peer's word that this server is active is not enough: it becomes the active one
            // only if the status read during its own bind says so.
            if (activate && link.stored.local == status_active)
                make_active(link);
        } catch (const std::exception& e) {
            log_line("bind (" + dotted(address) + ") failed: " + std::string(e.what()).substr(0, 256));
            // Bound again until it answers, as at start-up: no later notification may come.
            {
                std::lock_guard<std::mutex> hold(link_lock);
                ryn_link& link = link_table[address];
                // Another bind has succeeded meanwhile, so no retry is needed.
                if (link.server)
                    return;
                link.lost = true;
            }
            bind_again(address, first_retry);
        }
    });
}

} // namespace

std::uint32_t parse_address(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.')
                throw error("expected '.' in the address " + std::string(text));
            text.remove_prefix(1);
        }
        std::uint32_t number = 0;
        std::size_t digits = 0;
        // The bound on number ends the loop at the first value above 255, so a long run of digits
        // cannot overflow: "2560" stops at 256 and is refused below. Leading zeros are allowed and
        // stay decimal, so "010" is 10.
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && number <= 255) {
            number = number * 10 + static_cast<std::uint32_t>(text[digits] - '0');
            ++digits;
        }
        // No digits means an empty part, as in "1..2.3".
        if (digits == 0 || number > 255)
            throw error("expected a number from 0 to 255 in the address");
        text.remove_prefix(digits);
        address = (address << 8) | number;
    }
    // Catches a fifth part: of "1.2.3.4.5" the text ".5" is left here.
    if (!text.empty())
        throw error("unexpected text after the address: " + std::string(text));
    return address;
}

std::string dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Takes each value's data as an address; the value's name serves only to read it and to report a
// bad type. The result is the size of the whole table, so a repeated address counts once and links
// added earlier count too. When a value is refused, the servers added before it stay.
std::size_t read_server_list(HKEY lom) {
    HKEY servers = nullptr;
    LSTATUS status = RegOpenKeyExW(lom, u"Krx", 0, KEY_READ, &servers);
    if (status != ERROR_SUCCESS)
        throw error("cannot open the key Krx (Win32 error " + std::to_string(status) + ")");
    try {
        for (DWORD index = 0;; ++index) {
            char16_t name[261];
            // Set anew for each value, because the call takes the room in the buffer from it and
            // leaves the length of the name in it.
            DWORD length = 261;
            DWORD type = 0;
            status = RegEnumValueW(servers, index, name, &length, nullptr, &type, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS)
                throw error("cannot enumerate the key Krx (Win32 error " + std::to_string(status) + ")");
            const std::u16string value_name(name, length);
            if (type != REG_SZ)
                throw error("bad value type: " + krx::platform::to_utf8(value_name));
            std::string text = read_string(servers, value_name.c_str());
            add_server(parse_address(text.substr(0, 259)));
        }
    } catch (...) {
        // Closes the key before the error goes on, whether it came from the enumeration, the read
        // or the parsing.
        RegCloseKey(servers);
        throw;
    }
    RegCloseKey(servers);
    std::lock_guard<std::mutex> hold(link_lock);
    return link_table.size();
}

void add_server(std::uint32_t address) {
    std::lock_guard<std::mutex> hold(link_lock);
    ryn_link link;
    link.address = address;
    // An address already in the table keeps its link, with its server and state; the new one is
    // dropped.
    link_table.try_emplace(address, std::move(link));
}

// Binds one server after another on the calling thread. The addresses are copied first so that the
// lock is free during the binds, and a server that fails does not keep the rest from being tried.
void bind_all() {
    std::vector<std::uint32_t> addresses;
    {
        std::lock_guard<std::mutex> hold(link_lock);
        for (const auto& entry : link_table)
            addresses.push_back(entry.first);
    }
    for (std::uint32_t address : addresses) {
        try {
            bind_link(address);
            std::lock_guard<std::mutex> hold(link_lock);
            ryn_link& link = link_table[address];
            // Should more than one server report itself active, the one with the highest address
            // is bound last and stays the active one.
            if (link.stored.local == status_active)
                make_active(link);
            log_line("bind (" + dotted(address) + ") - mode: " + status_label(link.stored.local));
        } catch (const std::exception& e) {
            log_line("bind (" + dotted(address) + ") failed: " + std::string(e.what()).substr(0, 256));
            // Not bound (its server not up yet or out of reach): bound again until it answers, as a server
            // found gone is, this try counting as the first.
            {
                std::lock_guard<std::mutex> hold(link_lock);
                ryn_link& link = link_table[address];
                if (link.server)
                    continue;
                link.bind_state = binding;
                link.lost = true;
            }
            bind_again(address, first_retry);
        }
    }
}

namespace {

void apply_status(std::uint32_t address, const server_status& notified, const char* source);

// Notifications of one server may arrive out of their order: the status each one leaves is confirmed by
// reading the server's status on a work item, which follows the last word whatever the order was.
void confirm_status(std::uint32_t address) {
    std::shared_ptr<bound_server> server;
    {
        std::lock_guard<std::mutex> hold(link_lock);
        const auto found = link_table.find(address);
        // For a server that cannot be asked, the notified status stands unconfirmed.
        if (found == link_table.end() || !found->second.server || !found->second.server->reads_status())
            return;
        // This reference keeps the server alive until the read is over, even if the link lets it
        // go meanwhile.
        server = found->second.server;
    }
    queue()([address, server]() mutable {
        server_status now;
        try {
            now = server->read_status();
        } catch (const server_gone& e) {
            log_line("ReadStatus(" + dotted(address) + ") failed: " + std::string(e.what()).substr(0, 256));
            lose_server(address, server);
            return;
        } catch (const std::exception& e) {
            log_line("ReadStatus(" + dotted(address) + ") failed: " + std::string(e.what()).substr(0, 256));
            // A failure that does not show the server gone changes nothing: the link stays bound
            // with the status it was notified of.
            return;
        }
        {
            std::lock_guard<std::mutex> hold(link_lock);
            const auto found = link_table.find(address);
            if (found == link_table.end() || found->second.server != server)
                return; // bound anew or let go meanwhile
        }
        // Goes to apply_status and not to on_status_changed, which would queue another confirming
        // read after each one.
        apply_status(address, now, "ReadStatus(");
        server.reset();
    });
}

// Stores a status, adjusts the active server to it, then acts on what it says of the peers. It
// serves both notifications and confirming reads, with source as the start of the log line.
void apply_status(std::uint32_t address, const server_status& notified, const char* source) {
    try {
        std::string line = source + dotted(address) + ")mode: " + mode_label(notified.mode) +
                           ", local: " + status_label(notified.local) + ", peer status: {";
        for (int peer : notified.peers)
            line += std::string(status_label(peer)) + ", ";
        log_line(line + "}");

        std::vector<int> previous_peers;
        std::vector<std::uint32_t> peer_addresses;
        {
            std::lock_guard<std::mutex> hold(link_lock);
            const auto found = link_table.find(address);
            if (found == link_table.end())
                return;
            ryn_link& link = found->second;
            // Copied before the new status overwrites them, as the loop over the peers needs the
            // old ones.
            previous_peers = link.stored.peers;
            peer_addresses = link.peer_addresses;
            // Every notified status is stored. An active server becomes the active one whatever was stored
            // before (also from disconnected or contention); any other status of the active one clears it.
            link.stored = notified;
            if (notified.local == status_active) {
                // A notification may come before bind_link has stored the server. Nothing is made
                // active then, and the code that called bind_link decides from the status read in
                // the bind. An unchanged active server is not set or logged again.
                if (link.server && active_link != link.server)
                    make_active(link);
            } else if (active_link && active_link == link.server) {
                clear_active();
            }
        }

        // The two lists may differ in length, and only peers with both a status and an address are
        // handled. For a link never bound the address list is empty and the loop does not run.
        const std::size_t count = std::min(notified.peers.size(), peer_addresses.size());
        for (std::size_t i = 0; i < count; ++i) {
            const int status = notified.peers[i];
            const bool was_active = i < previous_peers.size() && previous_peers[i] == status_active;
            // Decided under the lock but acted on after it, since the queued work takes the lock
            // itself.
            bool bind = false;
            {
                std::lock_guard<std::mutex> hold(link_lock);
                const auto found = link_table.find(peer_addresses[i]);
                if (found == link_table.end()) {
                    log_line("!! RYN(" + std::to_string(address) + "), peer [" + std::to_string(i) + "] = (" +
                             dotted(peer_addresses[i]) +
                             ") referenced in status notification but not found in local configuration !!");
                    continue;
                }
                ryn_link& peer = found->second;
                if (status == 0 || status == 1) {
                    // A link in the binding state is left to its retries. One unbound here can be
                    // bound again when a later notification says that the peer has become active.
                    if (peer.bind_state == bound) {
                        if (active_link && active_link == peer.server)
                            clear_active();
                        unbind_link(peer);
                    }
                } else if (status == status_active) {
                    // Binds on the change to active only: peers going from {3} to {4} bind an
                    // unbound peer, while a repeated {4} does not queue it again.
                    bind = !was_active && peer.bind_state == unbound;
                } else if (status == 2 || status == 3) {
                    // Only the peer's stored status changes here; active_link follows the statuses
                    // of the peer's own server.
                    if (was_active)
                        peer.stored.local = status;
                }
            }
            if (bind)
                queue_bind(peer_addresses[i], true);
        }
    } catch (const std::exception& e) {
        // Stops the error here, so that it does not reach the caller that delivers the
        // notification.
        log_line(std::string("OnStatusChanged() failed: ") + e.what());
    }
}

} // namespace

void on_status_changed(std::uint32_t address, const server_status& notified) {
    apply_status(address, notified, "OnStatusChanged(");
    confirm_status(address);
}

// The copy is made under the lock and keeps the server alive for the caller, even if another one
// becomes active during the request.
std::shared_ptr<bound_server> active_server() {
    std::lock_guard<std::mutex> hold(link_lock);
    return active_link;
}

void check_active_server() {
    std::uint32_t address = 0;
    std::shared_ptr<bound_server> server;
    {
        std::lock_guard<std::mutex> hold(link_lock);
        if (!active_link || !active_link->reads_status())
            return;
        for (auto& [each_address, link] : link_table)
            if (link.server == active_link && !link.checking) {
                // Set under the same lock as the test above, so of several requests that fail
                // together only one queues a read.
                link.checking = true;
                address = each_address;
                server = link.server;
            }
    }
    // Empty when a read is already pending or no link holds the active server.
    if (!server)
        return;
    queue()([address, server]() mutable {
        server_status now;
        bool gone = false;
        try {
            now = server->read_status();
        } catch (const server_gone& e) {
            log_line("ReadStatus(" + dotted(address) + ") failed: " + std::string(e.what()).substr(0, 256));
            gone = true;
        } catch (const std::exception& e) {
            log_line("ReadStatus(" + dotted(address) + ") failed: " + std::string(e.what()).substr(0, 256));
        }
        {
            std::lock_guard<std::mutex> hold(link_lock);
            const auto found = link_table.find(address);
            // Cleared whatever the read gave, or this link would never be checked again.
            if (found != link_table.end())
                found->second.checking = false;
        }
        // Left until the lock is given up, since lose_server takes it itself.
        if (gone)
            lose_server(address, server);
        server.reset();
    });
}

bool has_active_server() {
    return active_server() != nullptr;
}

void set_server_binder(server_binder b) {
    binder() = std::move(b);
}

// The default delayed queue also hands its work to this queue.
void set_work_queue(work_queue q) {
    queue() = std::move(q);
}

// The function set here is also given delays of 0, for the first try after a server is lost, and
// must run that work too.
void set_delayed_queue(delayed_queue q) {
    later() = std::move(q);
}

// The hooks stay as set. A retry still waiting finds no link when its turn comes and ends its
// chain.
void reset_links() {
    std::lock_guard<std::mutex> hold(link_lock);
    link_table.clear();
    active_link.reset();
}

} // namespace lom
