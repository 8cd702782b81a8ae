// InitPanekit: the built-in event kinds, the UI plug-ins of the module list and their rows.
#include "tables.h"
#include "work_items.h"

#include <panekit/panekit.h>

#include <foundation/com/boundary.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <krx/platform/library.h>
#include <win/debug.h>
#include <win/error.h>
#include <win/library.h>
#include <win/registry.h>
#include <win/text.h>

#include <cstdio>
#include <string>
#include <vector>

namespace panekit {

namespace {

constexpr const WCHAR* modules_key = u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules";
constexpr DWORD name_chars = 260;
constexpr DWORD data_bytes = 520;

std::u16string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Rows of one plug-in, read before any is taken into the tables.
struct plugin_rows {
    std::vector<CLASSUI> classes;
    std::vector<CATEGORYUI> categories;
    std::vector<EVENTUI> events;
};

// Fetches one row at a time while Next answers S_OK; the enumerator is released at the end.
template <class Enumerator, class Row, class Export>
void read_rows(Export get, const char* symbol, const std::u16string& path, std::vector<Row>& rows) {
    if (!get)
        return;
    Enumerator* enumerator = nullptr;
    HRESULT hr = get(&enumerator);
    if (FAILED(hr) || !enumerator) {
        trace(path + u": " + std::u16string(symbol, symbol + std::char_traits<char>::length(symbol)) +
              u" failed with " + hex(FAILED(hr) ? hr : E_POINTER) + u"; the plug-in adds nothing");
        throw not_expected();
    }
    for (;;) {
        Row row{};
        if (enumerator->Next(1, &row, nullptr) != S_OK)
            break;
        rows.push_back(row);
    }
    enumerator->Release();
}

void take_rows(const ui_module& record, const plugin_rows& rows) {
    tables& t = process_tables();
    for (const CLASSUI& row : rows.classes) {
        class_entry& entry = t.classes[row.clsid];
        entry.module = &record;
        entry.class_ui = row.class_ui;
        entry.instance_ui = row.instance_ui;
        if (row.category_count != 0)
            entry.categories.insert(entry.categories.end(), row.categories,
                                    row.categories + row.category_count);
    }
    for (const CATEGORYUI& row : rows.categories)
        t.categories[row.category].push_back(row.instance_ui);
    for (const EVENTUI& row : rows.events)
        t.events[row.kind] = {&record, row.xml, row.text, row.colored_text, row.label};
}

void register_builtin_events() {
    tables& t = process_tables();
    t.events[generic_event_kind] = {nullptr, nullptr, nullptr, render_generic_event, u"Generic Event"};
    t.events[status_event_kind] = {nullptr, nullptr, nullptr, render_status_event, u"Status Event"};
}

std::u16string symbol_text(const char* symbol) {
    return std::u16string(symbol, symbol + std::char_traits<char>::length(symbol));
}

bool initialised = false;

} // namespace

tables& process_tables() {
    static tables* t = new tables; // never destroyed: the plug-ins' rows outlive every static
    return *t;
}

const class_entry* find_class(const GUID& clsid) {
    auto& classes = process_tables().classes;
    auto it = classes.find(clsid);
    return it == classes.end() ? nullptr : &it->second;
}

const std::vector<UI_INSTANCE_CREATOR>* find_category(const GUID& category) {
    auto& categories = process_tables().categories;
    auto it = categories.find(category);
    return it == categories.end() ? nullptr : &it->second;
}

const event_entry* find_event(const GUID& kind) {
    auto& events = process_tables().events;
    auto it = events.find(kind);
    return it == events.end() ? nullptr : &it->second;
}

void trace(const std::u16string& text) {
    OutputDebugStringW((u"panekit: " + text + u"\n").c_str());
}

void load_plugin(const std::u16string& path) {
    tables& t = process_tables();
    for (const ui_module& loaded : t.modules)
        if (krx::platform::compare_no_case(loaded.path, path) == 0)
            return;
    ui_module record;
    record.path = path;
    record.module = LoadLibraryW(path.c_str());
    if (!record.module) {
        DWORD code = GetLastError();
        trace(u"cannot load " + path + u": " + krx::platform::last_load_error());
        throw win32::error(code);
    }
    auto symbol = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(record.module, name));
    };
    record.can_unload = symbol("DllCanUnloadNow");
    if (!record.can_unload) {
        trace(path + u" has no DllCanUnloadNow (" + krx::platform::last_load_error() +
              u"); not a UI plug-in");
        FreeLibrary(record.module); // counts only: nothing is unloaded
        throw not_expected();
    }
    record.enum_classes = reinterpret_cast<UI_ENUM_CLASSUI>(symbol("UI_EnumCLASSUI"));
    record.enum_categories = reinterpret_cast<UI_ENUM_CATEGORYUI>(symbol("UI_EnumCATEGORYUI"));
    record.enum_events = reinterpret_cast<UI_ENUM_EVENTUI>(symbol("UI_EnumEVENTUI"));
    plugin_rows rows;
    try {
        read_rows<IEnumCLASSUI>(record.enum_classes, "UI_EnumCLASSUI", path, rows.classes);
        read_rows<IEnumCATEGORYUI>(record.enum_categories, "UI_EnumCATEGORYUI", path, rows.categories);
        read_rows<IEnumEVENTUI>(record.enum_events, "UI_EnumEVENTUI", path, rows.events);
    } catch (...) {
        FreeLibrary(record.module);
        throw;
    }
    t.modules.push_back(std::move(record));
    take_rows(t.modules.back(), rows);
}

void load_listed_plugins() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, modules_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        WCHAR name[name_chars];
        DWORD name_length = name_chars;
        alignas(WCHAR) BYTE data[data_bytes + sizeof(WCHAR)];
        DWORD data_length = data_bytes;
        DWORD type = 0;
        LSTATUS status = RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &data_length);
        if (status == ERROR_MORE_DATA) {
            // Too long for the buffers: this value alone is passed over.
            trace(u"a value of the module list is too long to read (index " +
                  symbol_text(std::to_string(index).c_str()) + u"); skipped");
            continue;
        }
        if (status != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        // The data as a zero-terminated string within the buffer.
        const auto* text = reinterpret_cast<const WCHAR*>(data);
        std::size_t chars = data_length / sizeof(WCHAR);
        std::size_t length = 0;
        while (length < chars && text[length])
            ++length;
        if (length == 0)
            continue;
        std::u16string path(text, length);
        com::ignore_errors([&] {
            try {
                load_plugin(path);
            } catch (const ::error&) {
                // Dropped: load_plugin traced why.
            }
        });
    }
    RegCloseKey(key);
}

} // namespace panekit

KRX_PANEKIT_API HRESULT InitPanekit() {
    using namespace panekit;
    if (initialised)
        return S_OK; // once per process: a second call changes nothing
    initialised = true;
    HRESULT hr = com::guarded([] {
        register_builtin_events();
        load_listed_plugins();
    });
    create_notify_window();
    return FAILED(hr) ? hr : S_OK;
}

KRX_PANEKIT_API HRESULT TermPanekit() {
    return S_OK;
}
