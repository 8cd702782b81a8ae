// The stored configurations of a unit: the page "Configurations" with its commands and dialogs, and the
// sheet of one configuration.
// panekit's declarations first: the platform's own ui namespace must not be declared before them.
#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include "stored_configurations.h"

#include "configure.h"
#include "xolm_commands.h"

#include "pelc_resource_ids.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/file_stream.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/text/errors.h>
#include <foundation/win32/error.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/file.h>
#include <win/objidl.h>
#include <win/registry.h>
#include <win/winuser.h>
#include <xolm/unit_config.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace pelc {

namespace {

constexpr const WCHAR* widths_key = u"Software\\Tarnwick\\KRX\\3.0\\pelc\\configs_page";

struct list_column {
    const WCHAR* caption;
    const WCHAR* value; // its width's value in the key
    int width;          // when the value cannot be read
};
constexpr list_column configs_columns[] = {
    {u"Name", u"NameColumnWidth", 128},
    {u"Size", u"SizeColumnWidth", 64},
    {u"Modified", u"ModifiedColumnWidth", 64},
};

constexpr WCHAR configuration_filter[] = u"Tarnwick Modem Configuration Files\0*.tarnwick-modem-config\0";
constexpr WCHAR text_filter[] = u"Text Files\0*.txt\0";

template <class V>
std::u16string text_of(const V& value) {
    WCHAR text[64];
    io::text::output_stream<WCHAR> out(text);
    out << value;
    return std::u16string(out.text());
}

void insert_column(HWND list, int index, const WCHAR* caption, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<WCHAR*>(caption);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

int insert_row(HWND list, int row, const std::u16string& first) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<WCHAR*>(first.c_str());
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void set_cell(HWND list, int row, int column, const std::u16string& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<WCHAR*>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int selected_row(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The selected row's first cell, at most 259 characters; empty without a selection.
std::u16string selected_text(HWND list) {
    const int row = selected_row(list);
    if (row < 0)
        return {};
    WCHAR text[260] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 260;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

void free_info(UNITCONFIG_INFO& info) noexcept {
    CoTaskMemFree(info.Name);
    for (ULONG i = 0; i < info.Count && info.Items; ++i)
        CoTaskMemFree(info.Items[i].Name);
    CoTaskMemFree(info.Items);
    info = UNITCONFIG_INFO{};
}

ULONGLONG total_size(const UNITCONFIG_INFO& info) {
    ULONGLONG total = 0;
    for (ULONG i = 0; i < info.Count && info.Items; ++i)
        total += info.Items[i].Size;
    return total;
}

// A path the operator chose, or empty when the chooser was left.
std::u16string choose_file(HWND owner, bool save, const WCHAR* filter, const WCHAR* extension, DWORD flags) {
    WCHAR path[1024] = {};
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFilter = filter;
    request.lpstrFile = path;
    request.nMaxFile = 1024;
    request.lpstrDefExt = extension;
    request.Flags = flags;
    const BOOL chosen = save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
    return chosen ? std::u16string(path) : std::u16string();
}

krx::com::com_ptr<IStream> open_stream(const std::u16string& path, bool write) {
    krx::com::com_ptr<IStream> stream;
    file_stream::create(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                        write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr, stream.put());
    return stream;
}

// Every byte of the buffer through the stream; "write failure!" when the stream takes fewer.
void write_all(IStream* stream, const BYTE* data, ULONG size) {
    ULONG done = 0;
    com::check(stream->Write(data, size, &done));
    if (done != size)
        throw generic_error(u"write failure!");
}

// "New Configuration" (490): the name, preset by the caller.
class CNewConfigDlg : public CRichDialogImpl<CNewConfigDlg> {
public:
    static constexpr UINT IDD = IDD_NEW_CONFIG;

    static const WCHAR* help_popup_file() { return u"xolm_properties_help.txt"; }
    static bool help_topic(int control, int* anchor, UINT* topic) {
        *anchor = control;
        switch (control) {
        case IDOK:
            *topic = 2200;
            return true;
        case IDCANCEL:
            *topic = 2201;
            return true;
        case IDC_NEW_CONFIG_NAME:
        case IDC_NEW_CONFIG_LABEL:
            *topic = 2202;
            return true;
        default:
            return false;
        }
    }

    void load_controls() {
        m_current = IDC_NEW_CONFIG_NAME;
        SetDlgItemTextW(m_hWnd, IDC_NEW_CONFIG_NAME, name.c_str());
    }
    void save_controls() {
        m_current = IDC_NEW_CONFIG_NAME;
        WCHAR text[260] = {};
        GetDlgItemTextW(m_hWnd, IDC_NEW_CONFIG_NAME, text, 260);
        name = text;
    }

    std::u16string name = u"unnamed";
};

// "Configuration Write Options" (513).
class CConfigWriteOptionsDlg : public CRichDialogImpl<CConfigWriteOptionsDlg> {
public:
    static constexpr UINT IDD = IDD_CONFIG_WRITE_OPTIONS;

    void on_init_dialog() { EnableWindow(GetDlgItem(m_hWnd, IDC_WRITE_BASE), base_allowed ? TRUE : FALSE); }
    void load_controls() {
        put_check(IDC_WRITE_FLASH, flash);
        put_check(IDC_WRITE_BASE, base);
    }
    void save_controls() {
        flash = take_check(IDC_WRITE_FLASH);
        base = take_check(IDC_WRITE_BASE) && base_allowed;
    }
    LONG flags() const {
        return (base ? unit_write_second_legacy_option : 0) | (flash ? unit_write_both_copies : 0);
    }

    bool flash = false;
    bool base = false;
    bool base_allowed = true;
};

// "General" (493) of one stored configuration: its files, their export and import as raw bytes, its name
// (a new one is renamed by the opener after OK) and times.
class CXolmConfigGeneralPage : public CRichPropertyPageImpl<CXolmConfigGeneralPage, false> {
public:
    static constexpr UINT IDD = IDD_CONFIG_GENERAL;

    explicit CXolmConfigGeneralPage(krx::com::com_ptr<IUnitConfig> configuration)
        : m_configuration(std::move(configuration)) {}
    ~CXolmConfigGeneralPage() override { free_info(m_info); }
    CXolmConfigGeneralPage(const CXolmConfigGeneralPage&) = delete;
    CXolmConfigGeneralPage& operator=(const CXolmConfigGeneralPage&) = delete;

    void on_init_dialog() {
        HWND files = GetDlgItem(m_hWnd, IDC_CONFIG_FILES);
        insert_column(files, 0, u"Name", 192);
        insert_column(files, 1, u"Size", 96);
    }

    void load_controls() {
        HWND files = GetDlgItem(m_hWnd, IDC_CONFIG_FILES);
        m_current = IDC_CONFIG_FILES;
        SendMessageW(files, LVM_DELETEALLITEMS, 0, 0);
        if (!m_configuration)
            throw bad_pointer{};
        free_info(m_info);
        com::check(m_configuration->GetInfo(&m_info));
        for (ULONG i = 0; i < m_info.Count && m_info.Items; ++i) {
            const int row =
                insert_row(files, static_cast<int>(i), m_info.Items[i].Name ? m_info.Items[i].Name : u"");
            set_cell(files, row, 1, text_of(integer<unsigned long>{m_info.Items[i].Size}) + u" bytes");
        }
        m_current = IDC_CONFIG_NAME;
        SetDlgItemTextW(m_hWnd, IDC_CONFIG_NAME,
                        m_new_name.empty() ? (m_info.Name ? m_info.Name : u"") : m_new_name.c_str());
        m_current = IDC_CONFIG_TOTAL;
        SetDlgItemTextW(m_hWnd, IDC_CONFIG_TOTAL,
                        text_of(integer<unsigned long long>{total_size(m_info)}).c_str());
        SetDlgItemTextW(m_hWnd, IDC_CONFIG_CREATED, configuration_date(m_info.Created).c_str());
        SetDlgItemTextW(m_hWnd, IDC_CONFIG_ACCESSED, configuration_date(m_info.SyncTime).c_str());
        SetDlgItemTextW(m_hWnd, IDC_CONFIG_MODIFIED, configuration_date(m_info.ReadTime).c_str());
        enable_file_buttons();
    }

    void save_controls() {
        m_current = IDC_CONFIG_NAME;
        WCHAR text[260] = {};
        GetDlgItemTextW(m_hWnd, IDC_CONFIG_NAME, text, 260);
        if (std::u16string(text) != (m_info.Name ? m_info.Name : u"")) {
            m_new_name = text;
            m_name_changed = true;
        }
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header && header->idFrom == IDC_CONFIG_FILES && header->code == LVN_ITEMCHANGED) {
                enable_file_buttons();
                result = 0;
                return true;
            }
            return false;
        }
        if (message == WM_HELP) {
            result = 0;
            return true;
        }
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
            return false;
        if (LOWORD(wParam) == IDC_CONFIG_FILE_EXPORT) {
            export_file();
            return true;
        }
        if (LOWORD(wParam) == IDC_CONFIG_FILE_IMPORT) {
            import_file();
            return true;
        }
        return false;
    }

    bool name_changed() const noexcept { return m_name_changed; }
    const std::u16string& new_name() const noexcept { return m_new_name; }

private:
    void enable_file_buttons() {
        const BOOL on = selected_row(GetDlgItem(m_hWnd, IDC_CONFIG_FILES)) >= 0 ? TRUE : FALSE;
        EnableWindow(GetDlgItem(m_hWnd, IDC_CONFIG_FILE_EXPORT), on);
        EnableWindow(GetDlgItem(m_hWnd, IDC_CONFIG_FILE_IMPORT), on);
    }

    void export_file() {
        try {
            const std::u16string name = selected_text(GetDlgItem(m_hWnd, IDC_CONFIG_FILES));
            if (name.empty())
                return;
            if (!m_configuration)
                throw bad_pointer{};
            UNITCONFIG_FILE file{};
            com::check(m_configuration->GetFile(name.c_str(), &file));
            struct held {
                UNITCONFIG_FILE& file;
                ~held() {
                    CoTaskMemFree(file.Name);
                    CoTaskMemFree(file.Data);
                }
            } holding{file};
            const std::u16string path =
                choose_file(m_hWnd, true, text_filter, u"txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
            if (path.empty())
                return;
            krx::com::com_ptr<IStream> stream = open_stream(path, true);
            write_all(stream.get(), file.Data, file.Size);
            stream.reset();
            load();
        } catch (const ::error& e) {
            ui::show_error(m_hWnd, u"Export Failure", e);
        }
    }

    void import_file() {
        try {
            const std::u16string name = selected_text(GetDlgItem(m_hWnd, IDC_CONFIG_FILES));
            if (name.empty())
                return;
            if (!m_configuration)
                throw bad_pointer{};
            const std::u16string path = choose_file(m_hWnd, false, text_filter, u"txt", 0);
            if (path.empty())
                return;
            krx::com::com_ptr<IStream> stream = open_stream(path, false);
            ULARGE_INTEGER end{};
            com::check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end));
            com::check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
            if (end.QuadPart > 0xFFFFFFFFull)
                throw ::text::integer_overflow{};
            const ULONG size = static_cast<ULONG>(end.QuadPart);
            struct buffer {
                BYTE* data;
                ~buffer() { CoTaskMemFree(data); }
            } bytes{static_cast<BYTE*>(CoTaskMemAlloc(size ? size : 1))};
            if (!bytes.data)
                com::raise(E_OUTOFMEMORY, nullptr);
            ULONG done = 0;
            com::check(stream->Read(bytes.data, size, &done));
            if (done != size)
                throw generic_error(u"read failure!");
            UNITCONFIG_FILE file{size, const_cast<WCHAR*>(name.c_str()), bytes.data};
            com::check(m_configuration->PutFile(name.c_str(), &file));
            stream.reset();
            load();
        } catch (const ::error& e) {
            ui::show_error(m_hWnd, u"Import Failure", e);
        }
    }

    krx::com::com_ptr<IUnitConfig> m_configuration;
    UNITCONFIG_INFO m_info{};
    std::u16string m_new_name;
    bool m_name_changed = false;
};

// "Configurations" (489).
class CConfigsPage : public CRichPropertyPageImpl<CConfigsPage, true> {
public:
    static constexpr UINT IDD = IDD_CONFIGS;

    explicit CConfigsPage(krx::com::com_ptr<IUnitConfigs> configurations)
        : m_configurations(std::move(configurations)) {}

    static const WCHAR* help_popup_file() { return u"xolm_properties_help.txt"; }
    static bool help_topic(int control, int* anchor, UINT* topic) {
        static constexpr std::pair<int, UINT> topics[] = {
            {IDC_CONFIGS_LIST, 2100},      {IDC_CONFIG_NEW, 2101},    {IDC_CONFIG_DELETE, 2102},
            {IDC_CONFIG_PROPERTIES, 2103}, {IDC_CONFIG_EDIT, 2104},   {IDC_CONFIG_BACKUP, 2105},
            {IDC_CONFIG_RESTORE, 2106},    {IDC_CONFIG_IMPORT, 2107}, {IDC_CONFIG_EXPORT, 2108},
        };
        for (const auto& [id, number] : topics)
            if (id == control) {
                *anchor = control;
                *topic = number;
                return true;
            }
        return false;
    }

    void on_init_dialog() {
        HWND list = GetDlgItem(m_hWnd, IDC_CONFIGS_LIST);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, widths_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            key = nullptr;
        int index = 0;
        for (const list_column& c : configs_columns) {
            DWORD width = static_cast<DWORD>(c.width), type = 0, size = sizeof width;
            if (!key ||
                RegQueryValueExW(key, c.value, nullptr, &type, reinterpret_cast<BYTE*>(&width), &size) !=
                    ERROR_SUCCESS ||
                type != REG_DWORD || size != sizeof width)
                width = static_cast<DWORD>(c.width);
            insert_column(list, index++, c.caption, static_cast<int>(width));
        }
        if (key)
            RegCloseKey(key);
        enable_commands(false);
    }

    // The widths as the operator left them, for the next opening by the same user.
    void on_destroy() {
        HWND list = GetDlgItem(m_hWnd, IDC_CONFIGS_LIST);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, widths_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        int index = 0;
        for (const list_column& c : configs_columns) {
            const DWORD width =
                static_cast<DWORD>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index++), 0));
            RegSetValueExW(key, c.value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&width), sizeof width);
        }
        RegCloseKey(key);
    }

    void on_set_active() { fill(); }
    void on_kill_active() { SendMessageW(GetDlgItem(m_hWnd, IDC_CONFIGS_LIST), LVM_DELETEALLITEMS, 0, 0); }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header && header->idFrom == IDC_CONFIGS_LIST && header->code == LVN_ITEMCHANGED) {
                const auto& change = *reinterpret_cast<const NMLISTVIEW*>(header);
                if (change.uChanged & LVIF_STATE)
                    enable_commands(selected_row(GetDlgItem(m_hWnd, IDC_CONFIGS_LIST)) >= 0);
                result = 0;
                return true;
            }
            return false;
        }
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam)) {
        case IDC_CONFIG_NEW:
            guarded(u"New Config Failure", [&] { create(); });
            return true;
        case IDC_CONFIG_DELETE:
            on_selection(u"Delete Config Failure", [&](const std::u16string& name) { remove(name); });
            return true;
        case IDC_CONFIG_PROPERTIES:
            on_selection(u"Config Properties Failure", [&](const std::u16string& name) { properties(name); });
            return true;
        case IDC_CONFIG_EDIT:
            on_selection(u"Edit Config Failure", [&](const std::u16string& name) { edit(name); });
            return true;
        case IDC_CONFIG_BACKUP:
            on_selection(u"Backup Config Failure", [&](const std::u16string& name) { backup(name); });
            return true;
        case IDC_CONFIG_RESTORE:
            on_selection(u"Restore Config Failure", [&](const std::u16string& name) { restore(name); });
            return true;
        case IDC_CONFIG_IMPORT:
            on_selection(u"Import Config Failure", [&](const std::u16string& name) { import(name); });
            return true;
        case IDC_CONFIG_EXPORT:
            on_selection(u"Export Config Failure", [&](const std::u16string& name) { export_to(name); });
            return true;
        default:
            return false;
        }
    }

private:
    HWND list() const { return GetDlgItem(m_hWnd, IDC_CONFIGS_LIST); }

    void enable_commands(bool on) {
        for (int id : {IDC_CONFIG_DELETE, IDC_CONFIG_PROPERTIES, IDC_CONFIG_EDIT, IDC_CONFIG_BACKUP,
                       IDC_CONFIG_RESTORE, IDC_CONFIG_IMPORT, IDC_CONFIG_EXPORT})
            EnableWindow(GetDlgItem(m_hWnd, id), on ? TRUE : FALSE);
    }

    template <class F>
    void guarded(const WCHAR* caption, F&& run) {
        try {
            run();
        } catch (const ::error& e) {
            ui::show_error(m_hWnd, caption, e);
        }
    }
    template <class F>
    void on_selection(const WCHAR* caption, F&& run) {
        const std::u16string name = selected_text(list());
        if (name.empty())
            return;
        guarded(caption, [&] { run(name); });
    }

    IUnitConfigs* configurations() const {
        if (!m_configurations)
            throw bad_pointer{};
        return m_configurations.get();
    }
    krx::com::com_ptr<IUnitConfig> open(const std::u16string& name) const {
        krx::com::com_ptr<IUnitConfig> configuration;
        com::check(configurations()->OpenConfiguration(name.c_str(), configuration.put()));
        if (!configuration)
            throw bad_pointer{};
        return configuration;
    }
    template <class I>
    static krx::com::com_ptr<I> ask(IUnknown* object) {
        krx::com::com_ptr<I> wanted;
        com::check(object->QueryInterface(krx::com::uuid_of<I>(), wanted.put_void()));
        return wanted;
    }

    // The server's list in its order; a failing read leaves the list empty without a word.
    void fill() {
        HWND shown = list();
        SendMessageW(shown, LVM_DELETEALLITEMS, 0, 0);
        ULONG count = 0;
        UNITCONFIG_INFO* items = nullptr;
        if (!m_configurations || FAILED(m_configurations->GetConfigurations(&count, &items)))
            return;
        for (ULONG i = 0; i < count && items; ++i) {
            com::ignore_errors([&] {
                const int row = insert_row(shown, static_cast<int>(i), items[i].Name ? items[i].Name : u"");
                set_cell(shown, row, 1, text_of(integer<unsigned long long>{total_size(items[i])}));
                set_cell(shown, row, 2, configuration_date(items[i].ReadTime));
            });
            free_info(items[i]);
        }
        CoTaskMemFree(items);
    }

    void create() {
        CNewConfigDlg dialog;
        if (dialog.DoModal(m_hWnd) != IDOK)
            return;
        krx::com::com_ptr<IUnitConfig> created;
        com::check(configurations()->CreateConfiguration(dialog.name.c_str(), created.put()));
        created.reset();
        fill();
    }

    void remove(const std::u16string& name) {
        if (MessageBoxW(m_hWnd, u"You are about to delete the selected configuration.\nAre you sure?",
                        u"Confirm Delete", MB_ICONQUESTION | MB_YESNO) != IDYES)
            return;
        com::check(configurations()->DeleteConfiguration(name.c_str()));
        fill();
    }

    void properties(const std::u16string& name) {
        CXolmConfigGeneralPage page(open(name));
        HPROPSHEETPAGE pages[1] = {page.create_page()};
        if (!pages[0])
            throw win32::error(GetLastError());
        PROPSHEETHEADERW header{};
        header.dwSize = sizeof header;
        header.dwFlags = PSH_NOAPPLYNOW;
        header.hwndParent = m_hWnd;
        header.pszCaption = u"Configuration File Properties";
        header.nPages = 1;
        header.phpage = pages;
        const INT_PTR ended = PropertySheetW(&header);
        if (ended < 0)
            throw win32::error(GetLastError());
        if (ended > 0 && page.name_changed()) {
            com::check(configurations()->RenameConfiguration(name.c_str(), page.new_name().c_str()));
            fill();
        }
    }

    void edit(const std::u16string& name) {
        auto configuration = open(name);
        auto editable = ask<IUnitConfigEx>(configuration.get());
        com::check(edit_configuration(editable.get(), m_hWnd));
    }

    void backup(const std::u16string& name) {
        auto configuration = open(name);
        run_transfer(m_hWnd, [&](ICallProgress* progress, ITask2** task) {
            return configuration->ReadFromUnit(progress, task);
        });
        fill();
    }

    void restore(const std::u16string& name) {
        auto configuration = open(name);
        auto writable = ask<IUnitConfigEx>(configuration.get());
        const HRESULT base = writable->IsLegacyUnit();
        com::check(base);
        CConfigWriteOptionsDlg options;
        options.base_allowed = base == S_OK;
        if (options.DoModal(m_hWnd) == IDOK) {
            const LONG flags = options.flags();
            run_transfer(m_hWnd, [&](ICallProgress* progress, ITask2** task) {
                return writable->WriteToUnitEx(flags, progress, task);
            });
        }
        fill();
    }

    void export_to(const std::u16string& name) {
        auto configuration = open(name);
        auto persist = ask<IPersistStream>(configuration.get());
        const std::u16string path = choose_file(m_hWnd, true, configuration_filter, u"tarnwick-modem-config",
                                                OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
        if (path.empty())
            return;
        krx::com::com_ptr<IStream> stream = open_stream(path, true);
        com::check(persist->Save(stream.get(), FALSE));
    }

    void import(const std::u16string& name) {
        auto configuration = open(name);
        auto persist = ask<IPersistStream>(configuration.get());
        const std::u16string path =
            choose_file(m_hWnd, false, configuration_filter, u"tarnwick-modem-config", 0);
        if (path.empty())
            return;
        krx::com::com_ptr<IStream> stream = open_stream(path, false);
        com::check(persist->Load(stream.get()));
        fill();
    }

    krx::com::com_ptr<IUnitConfigs> m_configurations;
};

} // namespace

std::u16string configuration_date(const SYSTEMTIME& utc) {
    FILETIME universal{}, local{};
    SYSTEMTIME shown{};
    if (!SystemTimeToFileTime(&utc, &universal) || !FileTimeToLocalFileTime(&universal, &local) ||
        !FileTimeToSystemTime(&local, &shown))
        return {};
    const unsigned hour = shown.wHour % 12 == 0 ? 12u : shown.wHour % 12u;
    WCHAR text[64];
    io::text::output_stream<WCHAR> out(text);
    out << integer<unsigned>{shown.wMonth} << "/" << integer<unsigned>{shown.wDay} << "/"
        << integer<unsigned>{shown.wYear} << " " << integer<unsigned>{hour} << ":"
        << integer<unsigned, 10, 2>{shown.wMinute} << (shown.wHour < 12 ? "AM" : "PM");
    return std::u16string(out.text());
}

HPROPSHEETPAGE create_configs_page(IUnknown* unit) {
    if (!unit)
        throw bad_pointer{};
    krx::com::com_ptr<IUnitConfigs> configurations;
    com::check(unit->QueryInterface(IID_IUnitConfigs, configurations.put_void()));
    auto* page = new (std::nothrow) CConfigsPage(std::move(configurations));
    return page ? page->create_page() : nullptr;
}

} // namespace pelc
