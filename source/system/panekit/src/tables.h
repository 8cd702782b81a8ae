// The process-wide tables of the plug-ins' rows, filled once by InitPanekit and read-only afterwards, and
// the records of the loaded plug-ins. UI thread only; lookups take no lock and allocate nothing.
#pragma once

#include <panekit/rows.h>
#include <system/event_filter.h>

#include <win/types.h>

#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace panekit {

// One loaded plug-in; kept for the life of the process.
struct ui_module {
    HMODULE module = nullptr;
    std::u16string path;
    void* can_unload = nullptr; // DllCanUnloadNow, required, never called
    UI_ENUM_CLASSUI enum_classes = nullptr;
    UI_ENUM_CATEGORYUI enum_categories = nullptr;
    UI_ENUM_EVENTUI enum_events = nullptr;
};

// The XOR of a GUID's four 32-bit words; keys compare byte by byte.
struct guid_hash {
    std::size_t operator()(const GUID& g) const noexcept {
        std::uint32_t words[4];
        std::memcpy(words, &g, sizeof words);
        return words[0] ^ words[1] ^ words[2] ^ words[3];
    }
};
struct guid_equal {
    bool operator()(const GUID& a, const GUID& b) const noexcept {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

struct class_entry {
    const ui_module* module = nullptr;
    std::vector<GUID> categories;
    UI_CLASS_CREATOR class_ui = nullptr;
    UI_INSTANCE_CREATOR instance_ui = nullptr;
};

struct event_entry {
    const ui_module* module = nullptr; // null for a built-in kind
    UI_RENDERER xml = nullptr;
    UI_RENDERER text = nullptr;
    UI_COLORED_RENDERER colored_text = nullptr;
    const WCHAR* label = nullptr;
};

template <class Value>
using guid_map = std::unordered_map<GUID, Value, guid_hash, guid_equal>;

struct tables {
    std::deque<ui_module> modules; // load order; records stay where they are
    guid_map<class_entry> classes;
    guid_map<std::vector<UI_INSTANCE_CREATOR>> categories;
    guid_map<event_entry> events;
};

// The tables of the process (empty until InitPanekit).
tables& process_tables();

// Lookups; null when the table has no row.
const class_entry* find_class(const GUID& clsid);
const std::vector<UI_INSTANCE_CREATOR>* find_category(const GUID& category);
const event_entry* find_event(const GUID& kind);

// The two built-in event kinds.
inline constexpr GUID generic_event_kind = {
    0xF32C222D, 0x26A4, 0x4409, {0x91, 0x3B, 0xC1, 0xA7, 0x00, 0xC6, 0xF6, 0x2B}};
inline constexpr GUID status_event_kind = EVENTID_status_text;

// The renderers of the built-in kinds (coloured text only, rendering.cpp).
HRESULT render_generic_event(const GUID* kind, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length,
                             COLORREF* colour);
HRESULT render_status_event(const GUID* kind, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length,
                            COLORREF* colour);

// Loads the plug-in at path and takes its rows; a plug-in already loaded (path compared without regard to
// case) is skipped. Throws an error of the hierarchy when it is dropped, with nothing of it in the tables.
void load_plugin(const std::u16string& path);
// Reads the module list and loads each plug-in it names; failures are traced and dropped.
void load_listed_plugins();
// One line on the debug output, "panekit: " and text.
void trace(const std::u16string& text);

} // namespace panekit
