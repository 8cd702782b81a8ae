// The tray monitor's headless model: what linkboss shows and decides, apart from windows and COM, so
// that each rule is checked on its own. Texts are UTF-16 as the tray takes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linkboss {

// A server's redundancy status: 1 disconnected, 2 contention, 3 standby, 4 active; others unknown.
using server_status = std::int32_t;

// The display name of the server text the operator chose: a text with a colon as it is, else "ryn:",
// two backslashes unless the text begins with them, and the text.
std::u16string display_name(std::u16string_view text);

// The tooltip's name of a status.
std::u16string status_name(server_status status);

// The balloon's text of a change from one status to another.
std::u16string transition_text(server_status from, server_status to);

// The address in dotted form, most significant byte first.
std::u16string dotted(std::uint32_t address);

// What the tooltip and the balloons need of the server's status and data.
struct redundancy {
    server_status local = 0;
    std::vector<server_status> peers;
    std::vector<std::uint32_t> addresses; // of the data; peer i is address i
};

inline constexpr std::size_t tip_size = 128;     // characters, terminator included
inline constexpr std::size_t balloon_size = 256; // characters, terminator included

// The tooltip, at most 127 characters: cut where it would overflow.
std::u16string tooltip(bool connected, std::u16string_view name, const redundancy& r);

// The balloon lines of a status change (none: no balloon). Peer lines only when the peer count stayed.
std::vector<std::u16string> status_change_lines(const redundancy& held, const redundancy& now);
inline constexpr const char16_t* status_change_title = u"KRX Server Status Change";

// The balloon line of a failed synchronisation from (receive) or to a peer; the error cut to 203
// characters.
std::u16string sync_failure_line(bool receive, std::uint32_t address, std::u16string_view error);
inline constexpr const char16_t* sync_failure_title = u"Synchronization Failure";

// The balloon's text: the lines joined by line breaks, whole lines dropped from the end so that it holds
// at most 255 characters; a first line longer than that is cut.
std::u16string balloon_text(const std::vector<std::u16string>& lines);

// The alarm: raised by a count below zero, or above zero and above the count held so far.
class alarm_state {
public:
    // The new count; true when the sound is to start (the alarm enabled and raised).
    bool update(std::int32_t count, bool enabled);
    void acknowledge() noexcept { m_ringing = false; }
    // Properties changed: false when a ringing alarm stops because the alarm was switched off.
    bool settings_changed(bool enabled);
    bool ringing() const noexcept { return m_ringing; }
    std::int32_t count() const noexcept { return m_count; }
    // A connect starts anew.
    void reset() noexcept {
        m_count = 0;
        m_ringing = false;
    }

private:
    std::int32_t m_count = 0;
    bool m_ringing = false;
};

// The tray menu by state; id 0 is a separator.
struct menu_item {
    int id;
    std::u16string text;
    bool operator==(const menu_item&) const = default;
};
std::vector<menu_item> tray_menu(bool connected, bool ringing);

// The connect dialog's list of servers, most recent first, as ServerList keeps it.
class server_list {
public:
    // The pieces of the stored text, empty ones skipped.
    static server_list parse(std::u16string_view stored);
    // The chosen text to the front, its earlier entry (compared without regard to ASCII case) removed.
    void choose(std::u16string_view server);
    // Joined by commas; the oldest entries dropped so that it holds at most 2047 characters.
    std::u16string stored() const;
    const std::vector<std::u16string>& entries() const noexcept { return m_entries; }

private:
    std::vector<std::u16string> m_entries;
};

inline constexpr std::size_t server_list_limit = 2047;

} // namespace linkboss
