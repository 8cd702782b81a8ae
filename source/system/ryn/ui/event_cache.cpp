#include "event_cache.h"

#include "local_time.h"

#include <panekit/panekit.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>

#include <win/combaseapi.h>
#include <win/time.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ryn_ui {

namespace {

// The SID's bytes as a SID: revision 1, and as long as its sub-authorities say.
bool well_formed_sid(const BYTE* sid, ULONG size) {
    return sid && size >= 8 && sid[0] == 1 && size == 8u + 4u * sid[1];
}

struct held_record {
    _EVENT value{};
    ~held_record() {
        CoTaskMemFree(value.Data);
        CoTaskMemFree(value.Source);
        CoTaskMemFree(value.Sid);
        if (value.Moniker)
            value.Moniker->Release();
    }
};

} // namespace

std::u16string local_date_text(const SYSTEMTIME& utc) {
    const SYSTEMTIME t = local_from_utc(utc);
    WCHAR text[32];
    io::text::output_stream<WCHAR> out(text);
    out << integer<unsigned>{t.wMonth} << '\\' << integer<unsigned>{t.wDay} << '\\'
        << integer<unsigned, 10, 2>{static_cast<unsigned>(t.wYear % 100)};
    return std::u16string(out.text());
}

std::u16string local_time_text(const SYSTEMTIME& utc, bool twelve_hour) {
    const SYSTEMTIME t = local_from_utc(utc);
    WCHAR text[32];
    io::text::output_stream<WCHAR> out(text);
    unsigned hour = t.wHour;
    if (twelve_hour)
        hour = hour % 12 == 0 ? 12 : hour % 12;
    out << integer<unsigned>{hour} << ':' << integer<unsigned, 10, 2>{t.wMinute} << ':'
        << integer<unsigned, 10, 2>{t.wSecond};
    if (twelve_hour)
        out << (t.wHour < 12 ? u" AM" : u" PM");
    return std::u16string(out.text());
}

const event_item* event_cache::row(int i) {
    if (i < 0 || i >= count)
        return nullptr;
    move_window(i);
    const int k = (i - m_first) / block;
    if (!(m_loaded & (1u << k))) {
        read(m_first + block * k, block);
        m_loaded |= 1u << k;
    }
    return m_slots[static_cast<std::size_t>(i - m_first)].get();
}

const event_item* event_cache::read_row(int i, bool* read_yet) const noexcept {
    if (read_yet)
        *read_yet = false;
    if (i < 0 || i >= count)
        return nullptr;
    if (i >= m_first && i < m_first + window) {
        if (const event_item* item = m_slots[static_cast<std::size_t>(i - m_first)].get())
            return item;
        // A block read whose slot stayed empty: the log gave fewer rows.
        if (m_loaded & (1u << ((i - m_first) / block)))
            return nullptr;
    }
    if (read_yet)
        *read_yet = true;
    return nullptr;
}

void event_cache::move_window(int i) {
    int s = 0;
    bool forward = true;
    if (i < m_first) {
        s = (m_first - i) / block + 1;
        forward = false;
    } else if (i >= m_first + window) {
        s = (i - (m_first + window)) / block + 1;
    } else {
        return;
    }
    if (s > blocks - 1) {
        for (auto& slot : m_slots)
            slot.reset();
        m_loaded = 0;
    } else if (forward) {
        std::rotate(m_slots.begin(), m_slots.begin() + block * s, m_slots.end());
        for (int j = window - block * s; j < window; ++j)
            m_slots[static_cast<std::size_t>(j)].reset();
        m_loaded = (m_loaded >> s) & ((1u << (blocks - s)) - 1);
    } else {
        std::rotate(m_slots.begin(), m_slots.end() - block * s, m_slots.end());
        for (int j = 0; j < block * s; ++j)
            m_slots[static_cast<std::size_t>(j)].reset();
        m_loaded = (m_loaded << s) & ((1u << blocks) - 1);
    }
    m_first += forward ? block * s : -block * s;
}

void event_cache::read(int from, int n) {
    krx::com::com_ptr<IEnumEvent> events;
    com::check(m_view->EnumEvents(events.put()));
    if (from > 0)
        com::check(events->Skip(static_cast<ULONG>(from)));
    std::vector<_EVENT> records(static_cast<std::size_t>(n));
    ULONG fetched = 0;
    com::check(events->Next(static_cast<ULONG>(n), records.data(), &fetched));
    std::vector<held_record> held(fetched);
    for (ULONG r = 0; r < fetched; ++r)
        held[r].value = records[r];
    for (ULONG r = 0; r < fetched; ++r) {
        const int slot = from - m_first + static_cast<int>(r);
        if (slot >= 0 && slot < window)
            m_slots[static_cast<std::size_t>(slot)] = build(held[r].value);
    }
}

std::unique_ptr<event_item> event_cache::build(const _EVENT& record) {
    auto item = std::make_unique<event_item>();
    std::vector<WCHAR> message(2048, 0);
    COLORREF colour = 0;
    HRESULT hr =
        RenderEventAsColoredText(record.Kind, record.Size, record.Data, message.data(), 2048, &colour);
    // A failure that kept a prefix ran out of room (a unit's change record of every field is longer): asked
    // again in larger buffers.
    for (ULONG room = 16384; FAILED(hr) && message[0] && room <= 65536; room *= 4) {
        message.assign(room, 0);
        hr = RenderEventAsColoredText(record.Kind, record.Size, record.Data, message.data(), room, &colour);
    }
    if (SUCCEEDED(hr)) {
        item->message = message.data();
        item->colour = colour;
    } else {
        WCHAR guid[40] = {};
        StringFromGUID2(record.Kind, guid, 40);
        WCHAR text[1024];
        com::error(hr, nullptr).describe(text, 1024);
        item->message = (std::u16string(guid) + u" - " + text).substr(0, 2047);
        item->colour = 0x00FF00C0;
    }
    item->date = local_date_text(record.Time);
    item->time = local_time_text(record.Time, twelve_hour);
    if (record.Source && record.Source[0]) {
        item->source = record.Source;
    } else if (record.Moniker) {
        item->source = u"error";
        krx::com::com_ptr<IBindCtx> context;
        LPOLESTR name = nullptr;
        if (SUCCEEDED(CreateBindCtx(0, context.put())) &&
            SUCCEEDED(record.Moniker->GetDisplayName(context.get(), nullptr, &name)) && name) {
            std::u16string whole = name;
            const std::size_t slash = whole.rfind(u'\\');
            item->source = slash == std::u16string::npos ? whole : whole.substr(slash);
        }
        CoTaskMemFree(name);
    } else {
        item->source = u"unspecified";
    }
    item->kind = record.Kind;
    item->moniker = krx::com::com_ptr<IMoniker>(record.Moniker);
    item->instance = record.Instance;
    if (record.Sid && record.SidSize)
        item->user = user_of(reinterpret_cast<const BYTE*>(record.Sid), record.SidSize);
    return item;
}

std::u16string event_cache::user_of(const BYTE* sid, ULONG size) {
    if (!well_formed_sid(sid, size))
        return u"Unknown";
    std::vector<BYTE> key(sid, sid + size);
    for (const auto& [known, name] : m_users)
        if (known == key)
            return name;
    LPWSTR found = nullptr;
    std::u16string name = u"Unknown";
    if (SUCCEEDED(m_view->GetUserNameFromSid(const_cast<BYTE*>(sid), size, &found)) && found)
        name = found;
    CoTaskMemFree(found);
    m_users.emplace_back(std::move(key), name);
    return name;
}

void event_cache::add_row() {
    const int index = count++;
    if (index >= m_first && index < m_first + window)
        read(index, 1);
}

void event_cache::reset() noexcept {
    for (auto& slot : m_slots)
        slot.reset();
    m_loaded = 0;
    m_first = 0;
}

} // namespace ryn_ui
