/*
 * Listens on a Unix socket for a probe running inside a Qt program, sends it requests and turns
 * its dumps into a tree that tests can search by path. A request is encoded, written as one frame
 * and answered by one frame, and a dump's text then goes through the parser into windows, child
 * nodes, rows and menu entries. The connection's descriptor is the state these calls share: it is
 * negative while no probe is connected, and a failed exchange resets it. So wait_connected has to
 * succeed before the first request and again after a lost connection. Searches return pointers
 * into the tree, which are good only as long as that tree lives unchanged.
 */
#include <krx/qt/testing/probe_client.h>

#include "probe_wire.h"

#include <krx/testing/build_file.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace krx::qt::testing {
namespace {

using clock = std::chrono::steady_clock;

// What field() returns by reference for a missing key, so it has to outlive the call.
const std::string empty;

// A path's steps, split at each "/" that no backslash escapes.
std::vector<std::string> steps(std::string_view path) {
    // Starting with one empty step means the result is never empty: "" gives one empty step, and
    // "a/" gives "a" and an empty one.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The text a\/b/c gives the two steps "a/b" and "c". A backslash before any other
        // character is kept as it stands.
        if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '/') {
            out.back() += '/';
            ++i;
        } else if (path[i] == '/') {
            out.emplace_back();
        } else {
            out.back() += path[i];
        }
    }
    return out;
}

// Puts the first n steps together again, with a bare "/" even where the path had an escaped one,
// so the result compares directly with a window's title. n must not exceed the number of steps.
std::string join(const std::vector<std::string>& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += (i ? "/" : "") + s[i];
    return out;
}

// Without the mnemonic marks and the shortcut after a tab.
std::string plain(std::string_view text) {
    // Without a tab, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\t'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A mark is dropped and the character after it taken unread, so "Save && E&xit" becomes
        // "Save & Exit". A lone "&" at the very end stays.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The first descendant of root named name, nearest first, a shown one before a hidden one.
const widget_node* descendant(const widget_node& root, std::string_view name) {
    const widget_node* hidden = nullptr;
    // The queue makes the search go level by level, which is what puts nearer nodes first. The
    // root itself is never compared.
    std::deque<const widget_node*> queue{&root};
    while (!queue.empty()) {
        const widget_node* n = queue.front();
        queue.pop_front();
        for (const widget_node& c : n->children) {
            if (c.name() == name) {
                // A shown match ends the search even when a hidden one was found nearer the root;
                // the hidden one is returned only after the whole subtree has been searched.
                if (c.visible())
                    return &c;
                if (!hidden)
                    hidden = &c;
            }
            queue.push_back(&c);
        }
    }
    return hidden;
}

// Each step may lie at any depth below the node found for the one before, so a path can leave out
// the levels between. With no steps left the start itself is the result, and a step that is not
// found makes the result null.
const widget_node* walk(const widget_node* at, const std::vector<std::string>& s, std::size_t from) {
    for (std::size_t i = from; at && i < s.size(); ++i)
        at = descendant(*at, s[i]);
    return at;
}

// Reads "10,20,300,40" as the rect's four members in that order. An empty part, a missing one or
// characters after a number give no rect at all.
std::optional<rect> parse_rect(std::string_view text) {
    int v[4];
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // The last part takes all that is left, so in "1,2,3,4,5" it is "4,5", where strtol stops
        // at the comma and the text is refused.
        const std::size_t end = i < 3 ? text.find(',', at) : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string part(text.substr(at, end - at));
        char* stop = nullptr;
        v[i] = int(std::strtol(part.c_str(), &stop, 10));
        if (part.empty() || *stop)
            return std::nullopt;
        at = end + 1;
    }
    return rect{v[0], v[1], v[2], v[3]};
}

// Writes a point as the requests carry it: x 5 and y 7 become "5,7".
std::string point_text(const point& p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

// Never negative, because poll takes a negative timeout as a wait without end.
int remaining_ms(clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Waits until fd is ready for events; false at the deadline or on its hang-up without them.
bool wait_fd(int fd, short events, clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining_ms(deadline));
        // A signal only interrupts the wait; the next round asks for the time left, so signals
        // cannot stretch the deadline.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A hang-up or an error counts as ready too, so the caller's next recv or send meets it at
        // once instead of waiting for the deadline.
        return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

} // namespace

// ---- The dump ----

const std::string& widget_node::field(std::string_view key) const {
    // A missing key and an empty value look the same here; has() tells them apart.
    auto found = fields.find(key);
    return found == fields.end() ? empty : found->second;
}

bool widget_node::has(std::string_view key) const {
    return fields.find(key) != fields.end();
}

// No value means that the dump gave no "checked" field, which is different from an unchecked
// widget's false.
std::optional<bool> widget_node::checked() const {
    if (!has("checked"))
        return std::nullopt;
    return field("checked") == "1";
}

// A missing or malformed field gives a default rect, so a caller that must know the difference has
// to look at the field itself.
rect widget_node::geometry() const {
    return parse_rect(field("geometry")).value_or(rect{});
}

// The path starts below this node: its first step names a descendant, not the node itself.
const widget_node* widget_node::find(std::string_view path) const {
    return walk(this, steps(path), 0);
}

// Compares the first column's text only. Where several rows share it, the first in the dump's
// order wins.
const view_row* widget_node::row(std::string_view text) const {
    for (const view_row& r : rows)
        if (!r.texts.empty() && r.texts[0] == text)
            return &r;
    return nullptr;
}

// Looks at direct children only, so the header of a view nested deeper is not mistaken for this
// one's.
const widget_node* widget_node::header(std::string_view orientation) const {
    for (const widget_node& c : children)
        if (c.class_name == "QHeaderView" && c.field("orientation") == orientation)
            return &c;
    return nullptr;
}

// A heading without a text still gives an empty string, so that an index into the result is the
// same as the index of the header's row. Without a header the list is empty.
std::vector<std::string> widget_node::sections() const {
    std::vector<std::string> out;
    if (const widget_node* h = header())
        for (const view_row& r : h->rows)
            out.push_back(r.texts.empty() ? std::string() : r.texts[0]);
    return out;
}

// An entry "&Save" followed by a tab and its shortcut is found by that full text or by "Save".
// Separators never match, not even an empty text.
const menu_entry* widget_node::entry(std::string_view text) const {
    for (const menu_entry& e : entries)
        if (!e.separator && (e.text == text || plain(e.text) == text))
            return &e;
    return nullptr;
}

namespace {

// A window's name or title with "[i]" after it: the name and the index (0 without one). A bare "[i]" is the
// i-th window without a name.
std::pair<std::string_view, std::size_t> indexed(std::string_view step) {
    const std::size_t open = step.rfind('[');
    // The last test refuses empty brackets: in "main[]" the bracket is at 4 and the size is 6, so
    // the whole step stays the name.
    if (step.empty() || step.back() != ']' || open == std::string_view::npos || open + 2 >= step.size())
        return {step, 0};
    std::size_t index = 0;
    for (char c : step.substr(open + 1, step.size() - open - 2)) {
        // Anything but digits makes the brackets part of the name, so a title like "Notes [draft]"
        // can still be found.
        if (c < '0' || c > '9')
            return {step, 0};
        index = index * 10 + std::size_t(c - '0');
    }
    // "main[2]" gives "main" and 2, which is the third window of that name, as counting starts at
    // 0.
    return {step.substr(0, open), index};
}

// The index-th window (shown ones only when shown_only) whose name (title: by_title) is name, in the
// dump's order.
const widget_node* nth_window(const std::vector<widget_node>& windows, std::string_view step, bool by_title,
                              bool shown_only) {
    // The index is counted down last in the condition, so only windows that pass the other tests
    // use it up: "main[1]" passes over the first match and returns the second.
    auto [name, index] = indexed(step);
    for (const widget_node& w : windows)
        if ((!shown_only || w.visible()) && (by_title ? w.title() : w.name()) == name && index-- == 0)
            return &w;
    return nullptr;
}

} // namespace

// A name wins over a title. Hidden windows count here, and they take up index numbers too; find()
// starts from shown windows only.
const widget_node* widget_tree::window(std::string_view name_or_title) const {
    if (const widget_node* w = nth_window(windows, name_or_title, false, false))
        return w;
    return nth_window(windows, name_or_title, true, false);
}

const widget_node* widget_tree::find(std::string_view path) const {
    const std::vector<std::string> s = steps(path);
    // Without this an empty path would match the first shown window that has no name.
    if (s.size() == 1 && s[0].empty())
        return nullptr;
    // A window found by name settles the search: if the rest of the path is not below it the
    // result is null, and titles are not tried.
    if (const widget_node* w = nth_window(windows, s[0], false, true))
        return walk(w, s, 1);
    // A title may hold "/": the longest one that matches.
    for (std::size_t n = s.size(); n >= 1; --n)
        if (const widget_node* w = nth_window(windows, join(s, n), true, true))
            return walk(w, s, n);
    // Last, the first step may name a widget inside a shown window. The first window that has one
    // decides, even if the remaining steps would only be found in another.
    for (const widget_node& w : windows)
        if (w.visible())
            if (const widget_node* first = descendant(w, s[0]))
                return walk(first, s, 1);
    return nullptr;
}

// Reads one node, row or entry from each line: two spaces for each level of depth, then the kind,
// then key=value fields, all parted by tabs. One malformed line makes the whole result empty, so a
// caller never gets half a tree. An empty text gives a tree without windows.
std::optional<widget_tree> widget_tree::parse(std::string_view text) {
    widget_tree tree;
    tree.text = std::string(text);
    // The node of each depth on the way to the line read last.
    std::vector<widget_node*> path;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        std::size_t spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        // An odd indentation is refused, and so is a line that is empty or holds only spaces.
        if (spaces % 2 || spaces == line.size())
            return std::nullopt;
        const std::size_t depth = spaces / 2;
        line.remove_prefix(spaces);
        std::vector<std::string_view> parts;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            parts.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
        std::map<std::string, std::string, std::less<>> fields;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::size_t eq = parts[i].find('=');
            // Only the first "=" divides, so a value may hold more of them. Unescaping comes after
            // the splitting, so what it puts back cannot be taken for a separator.
            if (eq == std::string_view::npos || eq == 0)
                return std::nullopt;
            fields[std::string(parts[i].substr(0, eq))] = wire::unescape(parts[i].substr(eq + 1));
        }
        const std::string_view kind = parts[0];
        // After a node at depth 2 the path holds three nodes, so the next line may be at depth 3
        // at most; a deeper one would have no parent.
        if (depth > path.size())
            return std::nullopt;
        // Looking up a missing key with [] adds it as an empty string, so the optional fields
        // below are tested with count before flag is called for them.
        auto flag = [&](const char* key) { return fields[key] == "1"; };
        if (kind == "@row" || kind == "@entry") {
            if (depth == 0)
                return std::nullopt;
            // The owner is the node one level up. Cutting the path to this depth afterwards means
            // a line indented below a row or an entry is refused, as neither can have children.
            widget_node& owner = *path[depth - 1];
            path.resize(depth);
            if (kind == "@entry") {
                menu_entry e{fields["text"], flag("enabled"), flag("separator"), flag("submenu"),
                             std::nullopt};
                if (fields.count("checked"))
                    e.checked = flag("checked");
                owner.entries.push_back(std::move(e));
                continue;
            }
            view_row r;
            r.level = std::atoi(fields["level"].c_str());
            r.selected = flag("selected");
            if (fields.count("expanded"))
                r.expanded = flag("expanded");
            if (fields.count("checked"))
                r.checked = flag("checked");
            r.geometry = parse_rect(fields["geometry"]).value_or(rect{});
            // Cells are numbered from c0 and end at the first number missing: with c0 and c2 alone
            // the row has one text. The four lists grow together, so one column index fits them
            // all.
            for (std::size_t c = 0;; ++c) {
                auto cell = fields.find("c" + std::to_string(c));
                if (cell == fields.end())
                    break;
                r.texts.push_back(cell->second);
                // The field's presence counts, whatever its value.
                r.decorations.push_back(fields.count("d" + std::to_string(c)) > 0);
                r.icons.push_back(fields["i" + std::to_string(c)]);
                r.backgrounds.push_back(fields["b" + std::to_string(c)]);
            }
            owner.rows.push_back(std::move(r));
            continue;
        }
        // An unknown kind with "@" is refused instead of being taken for a widget's class.
        if (kind.empty() || kind[0] == '@')
            return std::nullopt;
        std::vector<widget_node>& siblings = depth == 0 ? tree.windows : path[depth - 1]->children;
        // Growing this vector may move the earlier siblings, and the path may still point to one
        // of them. It is therefore cut to this depth and given the new node's address. The
        // ancestors lie in other vectors, which do not change here, so their pointers stay good.
        siblings.push_back(widget_node{std::string(kind), std::move(fields), {}, {}, {}});
        path.resize(depth);
        path.push_back(&siblings.back());
    }
    return tree;
}

// ---- The connection ----

probe_client::probe_client(std::string socket_path) : m_path(std::move(socket_path)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path would leave no room for the null byte at its end, which the
    // zeroed address supplies.
    if (m_path.empty() || m_path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the probe's socket path is empty or too long: " + m_path);
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    // Close-on-exec keeps the listener out of programs the test starts. Of the calls that follow,
    // bind creates the file, so chmod must come after it, and chmod comes before listen because no
    // connection is accepted until then.
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("no socket for the probe");
    // The test's folder holds it; only the test's user may connect.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_listener, 4) != 0) {
        // Taken before close, which may change errno. The close is needed here because a
        // constructor that throws gets no destructor call.
        const std::string why = std::strerror(errno);
        ::close(m_listener);
        throw std::runtime_error("cannot listen on " + m_path + ": " + why);
    }
}

// Closing a Unix socket leaves its file behind, and a later bind to the same path would fail on
// it.
probe_client::~probe_client() {
    disconnect();
    ::close(m_listener);
    ::unlink(m_path.c_str());
}

std::string probe_client::plugin_path() {
    return KRX_QT_PLUGIN_DIR;
}

std::map<std::string, std::string> probe_client::environment() const {
    std::string plugins = plugin_path();
    // Plugins the caller already set up stay reachable, after the probe's own folder: "/p" with
    // "/q" set gives "/p:/q", while "/p" with "/p" set stays "/p".
    if (const char* kept = std::getenv("QT_PLUGIN_PATH"); kept && *kept && plugins != kept)
        plugins += ":" + std::string(kept);
    // Qt loads the generic plugin named before the colon and hands it the rest, here the socket's
    // path, as its specification.
    return {{"QT_PLUGIN_PATH", plugins}, {"QT_QPA_GENERIC_PLUGINS", "krxprobe:" + m_path}};
}

// Overwrites the variables in this process, so programs started afterwards inherit them; call it
// before starting the one to be probed.
void probe_client::export_environment() const {
    for (const auto& [key, value] : environment())
        ::setenv(key.c_str(), value.c_str(), 1);
}

// Resetting the descriptor makes a second call do nothing and lets wait_connected accept a new
// connection, as the listener stays open.
void probe_client::disconnect() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// One deadline covers both the accept and the greeting. With a connection already open it returns
// true at once, without checking that the peer is still there.
bool probe_client::wait_connected(duration timeout) {
    if (m_fd >= 0)
        return true;
    const auto deadline = clock::now() + timeout;
    if (!wait_fd(m_listener, POLLIN, deadline))
        return false;
    m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_fd < 0)
        return false;
    const auto hello = read_frame(std::chrono::milliseconds(remaining_ms(deadline)));
    const auto greeting = hello ? wire::decode(*hello) : std::nullopt;
    // A peer that does not greet properly is dropped, and a later call can accept another. The pid
    // is stored only from a good greeting and is kept after a disconnect.
    if (!greeting || greeting->verb != "hello" || !greeting->arg("pid")) {
        disconnect();
        return false;
    }
    m_peer_pid = std::atoi(greeting->arg("pid")->c_str());
    return true;
}

// Reads and throws away whatever still arrives until the peer closes or recv fails, so an answer
// on its way is lost. At the deadline it returns false and leaves the connection open.
bool probe_client::wait_disconnected(duration timeout) {
    const auto deadline = clock::now() + timeout;
    while (m_fd >= 0) {
        if (!wait_fd(m_fd, POLLIN, deadline))
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            disconnect();
    }
    return true;
}

bool probe_client::write_frame(std::string_view payload, duration timeout) {
    if (m_fd < 0)
        return false;
    const auto deadline = clock::now() + timeout;
    const std::string bytes = wire::frame(payload);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // test program. MSG_DONTWAIT keeps a full buffer from blocking past the deadline; poll
        // does the waiting instead.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_fd(m_fd, POLLOUT, deadline))
            continue;
        // Part of the frame may already be sent by now, so the stream cannot be used for another
        // one; send_payload disconnects for that reason.
        return false;
    }
    return true;
}

std::optional<std::string> probe_client::read_frame(duration timeout) {
    const auto deadline = clock::now() + timeout;
    std::string bytes;
    // A frame is a four-byte length and then the payload. With a length of 10, want goes from 4 to
    // 14 and the result is the last 10 bytes; a length of 0 gives an empty string, not a failure.
    std::size_t want = 4;
    bool header = true;
    while (m_fd >= 0) {
        while (bytes.size() < want) {
            if (!wait_fd(m_fd, POLLIN, deadline))
                return std::nullopt;
            char buffer[65536];
            // Never asks for more than this frame still lacks, because bytes of the next frame
            // would be lost with the local buffer.
            const std::size_t room = std::min(sizeof buffer, want - bytes.size());
            const ssize_t n = ::recv(m_fd, buffer, room, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            bytes.append(buffer, std::size_t(n));
        }
        if (!header)
            return bytes.substr(4);
        const std::uint32_t length = wire::frame_length(bytes.data());
        // Checked before any of the payload is read, so a wrong length cannot make the buffer grow
        // without limit.
        if (length > wire::max_frame)
            return std::nullopt;
        want = 4 + length;
        header = false;
    }
    return std::nullopt;
}

answer probe_client::send_payload(std::string_view payload, duration timeout) {
    if (m_fd < 0)
        return {false, "the probe is not connected"};
    const auto deadline = clock::now() + timeout;
    std::optional<std::string> reply;
    // The answer gets only the time that writing has left over, so both together keep to the one
    // timeout.
    if (write_frame(payload, timeout))
        reply = read_frame(std::chrono::milliseconds(remaining_ms(deadline)));
    if (!reply) {
        // Whatever comes later would answer the wrong request.
        disconnect();
        return {false, "no answer from the probe"};
    }
    // The first line is the status and the rest the text: "ok", a line break and "abc" give a true
    // answer with "abc". A status alone gives an empty text.
    const std::size_t line = reply->find('\n');
    const std::string status = reply->substr(0, line);
    std::string text = line == std::string::npos ? std::string() : reply->substr(line + 1);
    // An "error" answer is a complete exchange and keeps the connection; any other status means
    // the two sides no longer agree, so the connection is given up.
    if (status != "ok" && status != "error") {
        disconnect();
        return {false, "the probe's answer is neither ok nor an error: " + status};
    }
    return {status == "ok", std::move(text)};
}

answer probe_client::request(std::string_view verb,
                             const std::vector<std::pair<std::string, std::string>>& args, duration timeout) {
    return send_payload(wire::encode(wire::request{std::string(verb), args}), timeout);
}

std::optional<widget_tree> probe_client::dump(bool hidden_windows) {
    answer a = hidden_windows ? request("dump", {{"hidden", "1"}}) : request("dump");
    if (!a)
        return std::nullopt;
    auto tree = widget_tree::parse(a.text);
    // Only a dump that could be read replaces the last one; after a failure the older tree is
    // still there.
    if (tree)
        m_last = *tree;
    return tree;
}

// The condition is tried at least once, even with no time given. Each dump has its own timeout, so
// a slow answer can take the wait past the deadline.
bool probe_client::wait_for(const std::function<bool(const widget_tree&)>& condition, duration timeout) {
    const auto deadline = clock::now() + timeout;
    for (;;) {
        const auto tree = dump();
        if (tree && condition(*tree))
            return true;
        // A dump that failed with the connection still open is tried again, but a lost connection
        // ends the wait at once.
        if (!connected() || clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

answer probe_client::grab(std::string_view target, std::string_view path) {
    return request("grab", {{"target", std::string(target)}, {"path", std::string(path)}});
}

// Options are sent only where they differ from the default, so a plain left click carries nothing
// but its target.
answer probe_client::click(std::string_view target, const click_options& o) {
    std::vector<std::pair<std::string, std::string>> args{{"target", std::string(target)}};
    if (o.button != mouse_button::left)
        args.emplace_back("button", o.button == mouse_button::right ? "right" : "middle");
    if (o.at)
        args.emplace_back("at", point_text(*o.at));
    if (!o.item.empty())
        args.emplace_back("item", o.item);
    if (o.double_click)
        args.emplace_back("double", "1");
    if (!o.modifiers.empty())
        args.emplace_back("modifiers", o.modifiers);
    return request("click", args);
}

answer probe_client::type(std::string_view target, std::string_view text) {
    // An empty target is left out of the request altogether, not sent as an empty value; key()
    // does the same.
    std::vector<std::pair<std::string, std::string>> args{{"text", std::string(text)}};
    if (!target.empty())
        args.emplace_back("target", std::string(target));
    return request("type", args);
}

answer probe_client::key(std::string_view target, std::string_view key) {
    std::vector<std::pair<std::string, std::string>> args{{"key", std::string(key)}};
    if (!target.empty())
        args.emplace_back("target", std::string(target));
    return request("key", args);
}

// The menu travels as "target" and is left out when empty, while the entry is always sent.
answer probe_client::choose(std::string_view entry, std::string_view menu) {
    std::vector<std::pair<std::string, std::string>> args{{"entry", std::string(entry)}};
    if (!menu.empty())
        args.emplace_back("target", std::string(menu));
    return request("menu", args);
}

answer probe_client::drag(std::string_view source, std::string_view item, std::string_view target,
                          const drop_options& o) {
    // These three are always sent, even when empty; the options follow only where they are set.
    std::vector<std::pair<std::string, std::string>> args{
        {"source", std::string(source)}, {"item", std::string(item)}, {"target", std::string(target)}};
    if (o.at)
        args.emplace_back("at", point_text(*o.at));
    if (!o.onto.empty())
        args.emplace_back("onto", o.onto);
    if (!o.modifiers.empty())
        args.emplace_back("modifiers", o.modifiers);
    if (o.later)
        args.emplace_back("later", "1");
    return request("drag", args);
}

answer probe_client::move_section(std::string_view target, std::string_view section, std::string_view onto) {
    return request(
        "move-section",
        {{"target", std::string(target)}, {"section", std::string(section)}, {"onto", std::string(onto)}});
}

namespace {

// The arguments that hover, wheel and mouse_drag have in common; the last two add their own behind
// them.
std::vector<std::pair<std::string, std::string>> pointer_args(std::string_view target,
                                                              const pointer_options& o) {
    std::vector<std::pair<std::string, std::string>> args{{"target", std::string(target)}};
    if (o.at)
        args.emplace_back("at", point_text(*o.at));
    if (!o.item.empty())
        args.emplace_back("item", o.item);
    if (!o.modifiers.empty())
        args.emplace_back("modifiers", o.modifiers);
    return args;
}

} // namespace

answer probe_client::hover(std::string_view target, const pointer_options& o) {
    return request("hover", pointer_args(target, o));
}

answer probe_client::wheel(std::string_view target, int notches, const pointer_options& o) {
    auto args = pointer_args(target, o);
    // The sign is kept in the text, and 0 is sent like any other number.
    args.emplace_back("notches", std::to_string(notches));
    return request("wheel", args);
}

answer probe_client::mouse_drag(std::string_view target, point to, mouse_button button,
                                const pointer_options& o) {
    auto args = pointer_args(target, o);
    // The end point is always sent; the start, "at", only when the options give one.
    args.emplace_back("to", point_text(to));
    if (button != mouse_button::left)
        args.emplace_back("button", button == mouse_button::right ? "right" : "middle");
    return request("mouse-drag", args);
}

// This member hides the system's close inside the class, which is why the calls on descriptors are
// written with a leading "::".
answer probe_client::close(std::string_view target) {
    return request("close", {{"target", std::string(target)}});
}

} // namespace krx::qt::testing
