/*
 * Turns status numbers, addresses and counts into the texts and choices the tray shows. Nothing
 * here opens a window or keeps global state: the functions build their results from their
 * arguments, and only the alarm and the server list hold data between calls. Status changes come
 * out as a list of lines, the form that balloon_text takes to join and cut them.
 */
#include <linkboss/model.h>

#include <win/text.h>

#include <algorithm>

namespace linkboss {

namespace {

constexpr std::size_t error_limit = 203;

std::u16string number(std::uint32_t v) {
    return krx::platform::to_utf16(std::to_string(v));
}

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool same_text(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

} // namespace

// myhost and \\myhost both become ryn:\\myhost, while ryn:\\myhost comes back unchanged because of
// its colon.
std::u16string display_name(std::u16string_view text) {
    if (text.find(u':') != std::u16string_view::npos)
        return std::u16string(text);
    std::u16string name = u"ryn:";
    if (text.substr(0, 2) != u"\\\\")
        name += u"\\\\";
    name += text;
    return name;
}

std::u16string status_name(server_status status) {
    switch (status) {
    case 1:
        return u"disconnected";
    case 2:
        return u"contention";
    case 3:
        return u"standby";
    case 4:
        return u"active";
    default:
        return u"unknown";
    }
}

std::u16string transition_text(server_status from, server_status to) {
    struct row {
        server_status from; // 0: any
        server_status to;
        const char16_t* text;
    };
    // The first matching row wins, so rows with a fixed start must stand before the 0 rows for the
    // same target. A change from 3 to 4 gives "activated"; from 2 to 4 no fixed row fits and the
    // last row answers.
    static constexpr row rows[] = {
        {0, 1, u"disconnected"},
        {1, 3, u"connected in standby mode"},
        {1, 4, u"connected in active mode"},
        {1, 2, u"connected in contention mode"},
        {3, 4, u"activated"},
        {3, 2, u"disabled due to contention"},
        {4, 3, u"deactivated"},
        {4, 2, u"deactivated due to contention"},
        {0, 2, u"deactivated due to contention"},
        {0, 3, u"went to standby state"},
        {0, 4, u"went into activate state"},
    };
    for (const row& r : rows)
        if ((r.from == 0 || r.from == from) && r.to == to)
            return r.text;
    return u"went to an unknown state";
}

// 0xC0A80001 gives 192.168.0.1.
std::u16string dotted(std::uint32_t address) {
    return number(address >> 24) + u"." + number((address >> 16) & 0xFF) + u"." +
           number((address >> 8) & 0xFF) + u"." + number(address & 0xFF);
}

std::u16string tooltip(bool connected, std::u16string_view name, const redundancy& r) {
    if (!connected)
        return u"KRX\nDisconnected";
    std::u16string tip = u"KRX: " + std::u16string(name) + u"\nLocal: " + status_name(r.local);
    const std::size_t peers = std::min(r.peers.size(), r.addresses.size());
    // Stops adding once the tip is full; the last line added may overrun, hence the cut below.
    for (std::size_t i = 0; i < peers && tip.size() < tip_size - 1; ++i)
        tip += u"\n" + dotted(r.addresses[i]) + u": " + status_name(r.peers[i]);
    if (tip.size() > tip_size - 1)
        tip.resize(tip_size - 1);
    return tip;
}

std::vector<std::u16string> status_change_lines(const redundancy& held, const redundancy& now) {
    std::vector<std::u16string> lines;
    if (held.local != now.local)
        lines.push_back(u"Local server " + transition_text(held.local, now.local) + u".");
    // Peers are compared by position, and with another peer count position i may mean another
    // server, so no peer line is written then. Equal counts also keep held.peers[i] in range.
    if (held.peers.size() == now.peers.size()) {
        const std::size_t peers = std::min(now.peers.size(), now.addresses.size());
        for (std::size_t i = 0; i < peers; ++i)
            if (held.peers[i] != now.peers[i])
                lines.push_back(u"Remote server '" + dotted(now.addresses[i]) + u"' " +
                                transition_text(held.peers[i], now.peers[i]) + u".");
    }
    return lines;
}

std::u16string sync_failure_line(bool receive, std::uint32_t address, std::u16string_view error) {
    return (receive ? u"Synchronization from '" : u"Synchronization to '") + dotted(address) +
           u"' failed.\n" + std::u16string(error.substr(0, error_limit));
}

std::u16string balloon_text(const std::vector<std::u16string>& lines) {
    std::u16string text;
    for (const std::u16string& line : lines) {
        // One more for the line break, except before the first text. After 200 characters a line
        // of 60 would need 261, over 255, so it is dropped with the lines after it, even shorter
        // ones.
        const std::size_t needed = text.size() + (text.empty() ? 0 : 1) + line.size();
        if (needed > balloon_size - 1) {
            if (text.empty())
                text = line.substr(0, balloon_size - 1);
            break;
        }
        if (!text.empty())
            text += u'\n';
        text += line;
    }
    return text;
}

bool alarm_state::update(std::int32_t count, bool enabled) {
    // With 3 held, 5 raises the alarm, while 3 or 2 does not; a negative count raises it at every
    // update. The count is stored even with the alarm disabled, so enabling it later does not ring
    // for a count already held.
    const bool raised = count < 0 || (count > 0 && count > m_count);
    m_count = count;
    if (!raised || !enabled)
        return false;
    m_ringing = true;
    return true;
}

bool alarm_state::settings_changed(bool enabled) {
    if (m_ringing && !enabled) {
        m_ringing = false;
        return false;
    }
    return m_ringing;
}

std::vector<menu_item> tray_menu(bool connected, bool ringing) {
    std::vector<menu_item> items;
    if (ringing)
        items.insert(items.end(), {{101, u"&Acknowledge"}, {0, u""}});
    items.push_back(connected ? menu_item{103, u"&Disconnect"} : menu_item{102, u"&Connect"});
    items.insert(items.end(), {{0, u""}, {104, u"&Properties"}, {0, u""}, {105, u"E&xit"}});
    return items;
}

server_list server_list::parse(std::u16string_view stored) {
    server_list list;
    std::size_t start = 0;
    // The equality allows one last pass at the very end, which adds nothing. In "a,,b" the second
    // comma sits at the start position 2, so the empty piece is skipped.
    while (start <= stored.size()) {
        std::size_t comma = stored.find(u',', start);
        if (comma == std::u16string_view::npos)
            comma = stored.size();
        if (comma > start)
            list.m_entries.emplace_back(stored.substr(start, comma - start));
        start = comma + 1;
    }
    return list;
}

void server_list::choose(std::u16string_view server) {
    auto same = std::find_if(m_entries.begin(), m_entries.end(),
                             [&](const std::u16string& e) { return same_text(e, server); });
    if (same != m_entries.end())
        m_entries.erase(same);
    m_entries.insert(m_entries.begin(), std::u16string(server));
}

std::u16string server_list::stored() const {
    std::u16string text;
    for (const std::u16string& entry : m_entries) {
        const std::size_t needed = text.size() + (text.empty() ? 0 : 1) + entry.size();
        // Entries run from newest to oldest, so stopping here drops the oldest.
        if (needed > server_list_limit)
            break;
        if (!text.empty())
            text += u',';
        text += entry;
    }
    return text;
}

} // namespace linkboss
