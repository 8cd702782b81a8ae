// The rows of the event log view: the list shows only the number of events a view lets through, and the
// cache holds at most 128 of them, read in four blocks of 32 with one enumerator a block (Skip to the
// block's start, one Next). User names are looked up once per SID for the life of the cache. Dates and
// times are formatted by our own pictures in local time, never by a locale.
#pragma once

#include <system/krx.h>

#include <krx/com/ptr.h>
#include <win/guid.h>
#include <win/moniker.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ryn_ui {

struct event_item {
    COLORREF colour = 0;
    GUID kind{};
    krx::com::com_ptr<IMoniker> moniker;
    std::u16string date;    // M\d\yy
    std::u16string time;    // h:mm:ss AM/PM, or H:mm:ss
    std::u16string source;  // the source text, else the moniker's name from its last backslash
    std::u16string message; // the coloured-text rendering, at most 2,047 characters
    std::u16string user;    // empty without a SID
    ULONG instance = 0;
};

class event_cache {
public:
    static constexpr int block = 32;
    static constexpr int blocks = 4;
    static constexpr int window = block * blocks;

    explicit event_cache(IEventLogView* view) : m_view(view) {}

    // Row i, read as needed; null outside 0 to count - 1 and where the log gave fewer rows. An error of the
    // view raises com::error.
    const event_item* row(int i);
    // Row i as far as it is read already, reading nothing (for painting: a read is a remote call, whose
    // wait paints); null when it is not. read_yet tells whether a read may still give it.
    const event_item* read_row(int i, bool* read_yet = nullptr) const noexcept;
    // A new event counted; read at once when its row lies inside the window.
    void add_row();
    // Every row released and the window back at 0.
    void reset() noexcept;

    int count = 0;
    bool twelve_hour = true;

    int first() const noexcept { return m_first; }
    // The blocks read so far, bit k for block k.
    unsigned loaded() const noexcept { return m_loaded; }
    std::size_t users_known() const noexcept { return m_users.size(); }

private:
    void move_window(int i);
    void read(int from, int n);
    std::unique_ptr<event_item> build(const _EVENT& record);
    std::u16string user_of(const BYTE* sid, ULONG size);

    krx::com::com_ptr<IEventLogView> m_view;
    std::array<std::unique_ptr<event_item>, window> m_slots;
    unsigned m_loaded = 0;
    int m_first = 0;
    std::vector<std::pair<std::vector<BYTE>, std::u16string>> m_users;
};

// The picture formats of the view's rows, in local time from a UTC time.
std::u16string local_date_text(const SYSTEMTIME& utc);
std::u16string local_time_text(const SYSTEMTIME& utc, bool twelve_hour);

} // namespace ryn_ui
