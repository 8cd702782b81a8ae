/*
 * Runs a modal dialog that turns its controls into the settings of a billing engine and sends the
 * lines of a run to a log control and a file. run_main_dialog owns one dialog_state and passes its
 * address with WM_INITDIALOG; dialog_procedure then finds it in DWLP_USER for later messages.
 * Picker notifications keep the time range in that state current, while the other controls are
 * read only when Start calls run, through read_controls. The session number is loaded from the
 * registry by start_up and written back by close, which also ends the dialog.
 */
#include "main_dialog.h"

#include "zeph-ui_resource_ids.h"

#include <zeph/console.h>
#include <zeph/engine.h>

#include <foundation/error.h>
#include <krx/platform/this_module.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <memory>
#include <string>

namespace zeph_ui {

namespace {

// Counts the terminator, so at most 259 characters of a control or a chosen path are taken.
constexpr int max_text = 260;
constexpr const WCHAR* key_path = u"SOFTWARE\\Tarnwick\\ZEPH";
constexpr const WCHAR* value_name = u"lastseqid";
// One handle serves both the read in start_up and the write in close, so these rights must cover
// both.
constexpr REGSAM key_rights = 0x2001F;

// The billing file: UTF-8, each line ended by CR LF.
class file_output {
public:
    // Binary mode keeps the C library from translating line ends, and "w" empties an existing
    // file. If the file cannot be opened, m_file is null and write does nothing.
    explicit file_output(const std::u16string& path)
        : m_file(std::fopen(krx::platform::to_utf8(path).c_str(), "wb")) {}
    ~file_output() {
        if (m_file)
            std::fclose(m_file);
    }
    file_output(const file_output&) = delete;
    file_output& operator=(const file_output&) = delete;
    void write(std::u16string_view text) {
        if (!m_file)
            return;
        const std::string bytes = krx::platform::to_utf8(with_cr_lf(text));
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    }
    // Puts a CR before each LF without looking at what precedes it: "a\n" becomes "a\r\n", but
    // "a\r\n" would become "a\r\r\n". Callers must pass bare LF.
    static std::u16string with_cr_lf(std::u16string_view text) {
        std::u16string out;
        for (char16_t c : text) {
            if (c == u'\n')
                out += u'\r';
            out += c;
        }
        return out;
    }

private:
    std::FILE* m_file;
};

// The order of the members matters: the engine is built from out and err, so they are declared
// before it, and they are destroyed after it.
struct dialog_state {
    zeph::console_writer out{1, true};
    zeph::console_writer err{2, false};
    // One engine for the dialog's life: its session counter and previous switch type carry over.
    zeph::billing_engine engine{out, err};
    // Null when the key could be neither opened nor created; the dialog then works without a
    // stored session.
    HKEY key = nullptr;
    HWND log = nullptr;
    // The range as picked, not yet converted. Date and time come from separate pickers, so each
    // notification replaces only its half.
    SYSTEMTIME start{};
    SYSTEMTIME end{};

    ~dialog_state() {
        if (key)
            RegCloseKey(key);
    }
};

// Reads the whole text, adds to it and sets it again, so the cost of a line grows with the length
// of the log. The text must already have CR LF line ends.
void append_log(HWND log, std::u16string_view text) {
    const int length = GetWindowTextLengthW(log);
    std::u16string all(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(log, all.data(), length + 1);
    // Drops the terminator that GetWindowTextW needed room for. Left in, it would end the string
    // before the added text when c_str() is handed on.
    all.resize(static_cast<std::size_t>(length));
    all += text;
    SetWindowTextW(log, all.c_str());
    // An empty selection at the new end puts the caret there, since setting the text does not
    // leave it after the last line.
    const int end = GetWindowTextLengthW(log);
    SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
}

// The lines of a run: into the log when echo is on, and into the file.
class dialog_sink final : public zeph::output_sink {
public:
    // Holds references only, so the state and the file must outlive the sink; run() declares the
    // file first.
    dialog_sink(dialog_state& s, file_output& file) : m_state(s), m_file(file) {}
    dialog_sink& write(std::u16string_view text) override {
        if (m_state.engine.settings.echo)
            append_log(m_state.log, file_output::with_cr_lf(text));
        // Passes the text on with its bare LF, because file_output adds the CR itself.
        m_file.write(text);
        return *this;
    }

private:
    dialog_state& m_state;
    file_output& m_file;
};

std::u16string control_text(HWND dialog, int id) {
    WCHAR text[max_text] = {};
    const UINT length = GetDlgItemTextW(dialog, id, text, max_text);
    return std::u16string(text, length);
}

// A signed decimal as the dialog reads numbers: leading blanks, a sign, digits; anything else reads 0.
std::int32_t number_of(const std::u16string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::uint32_t value = 0;
    // Stops at the first character that is not a digit, so "12x" gives 12 and "x12" gives 0.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + static_cast<std::uint32_t>(text[i] - u'0');
    // Unsigned arithmetic wraps where signed would be undefined on overflow. "-12" gives 0u - 12 =
    // 4294967284, which converts to -12.
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

void set_number(HWND dialog, int id, std::int64_t value) {
    SetDlgItemTextW(dialog, id, krx::platform::to_utf16(std::to_string(value)).c_str());
}

bool checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// Days and pickers exclude each other. This reads the check box, so it must be called after the
// box has its new state.
void enable_range_kind(HWND dialog) {
    const bool regress = checked(dialog, IDC_REGRESS);
    enable(dialog, IDC_DAYS, regress);
    for (int id : {IDC_START_DATE, IDC_START_TIME, IDC_END_DATE, IDC_END_TIME})
        enable(dialog, id, !regress);
}

SYSTEMTIME picker_time(HWND dialog, int id) {
    // Zeroed first: if the picker does not fill it in, month 0 remains, which SystemTimeToFileTime
    // rejects, and Start then reports an invalid time.
    SYSTEMTIME st{};
    SendDlgItemMessageW(dialog, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
    return st;
}

void take_date(SYSTEMTIME& into, const SYSTEMTIME& from) {
    into.wYear = from.wYear;
    into.wMonth = from.wMonth;
    into.wDayOfWeek = from.wDayOfWeek;
    into.wDay = from.wDay;
}

void take_time(SYSTEMTIME& into, const SYSTEMTIME& from) {
    into.wHour = from.wHour;
    into.wMinute = from.wMinute;
    into.wSecond = from.wSecond;
    into.wMilliseconds = from.wMilliseconds;
}

void refuse(HWND dialog, const WCHAR* text) {
    MessageBoxW(dialog, text, u"ZEPH", MB_OK);
}

// A picked time as UTC ticks; local picks converted with the machine's zone. False when it is no time.
bool ticks_of(const SYSTEMTIME& picked, bool local, std::uint64_t& ticks) {
    FILETIME ft{};
    if (!SystemTimeToFileTime(&picked, &ft))
        return false;
    // Without the local option the picked fields are taken as UTC already. Ticks are 100 ns, so
    // 10:00 to 10:01 is a difference of 600000000.
    if (local) {
        FILETIME utc{};
        if (!LocalFileTimeToFileTime(&ft, &utc))
            return false;
        ft = utc;
    }
    ticks = krx::platform::filetime_ticks(ft);
    return true;
}

// The controls into the settings; false (with its message shown) at the first check that fails.
bool read_controls(HWND dialog, dialog_state& s) {
    // This is the engine's own settings object, not a copy: what was stored before a failed check
    // stays changed.
    zeph::billing_settings& settings = s.engine.settings;
    settings.server = control_text(dialog, IDC_SERVER);
    settings.localize = checked(dialog, IDC_LOCALIZE);
    // The box means quiet, the setting means echo, hence the negation here and in start_up.
    settings.echo = !checked(dialog, IDC_QUIET);
    settings.filter_home = checked(dialog, IDC_FILTER_HOME);
    settings.transaction_id = checked(dialog, IDC_TRANSACTION_ID);
    settings.days_given = checked(dialog, IDC_REGRESS);
    if (!settings.days_given) {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        if (!ticks_of(s.start, settings.localize, start)) {
            refuse(dialog, u"Start Time/Date Invalid");
            return false;
        }
        if (!ticks_of(s.end, settings.localize, end)) {
            refuse(dialog, u"End Time/Date Invalid");
            return false;
        }
        // An equal start and end is refused too, so an accepted range is never empty. Both values
        // are stored only after this check.
        if (end <= start) {
            refuse(dialog, u"End Time/Date must be greater than Start Time/Date");
            return false;
        }
        settings.start = start;
        settings.end = end;
    } else {
        // Keeps the low 16 bits: 70000 becomes 4464, and -1 becomes 65535, which start_up's signed
        // display would show as -1.
        settings.days = static_cast<std::uint16_t>(number_of(control_text(dialog, IDC_DAYS)));
    }
    // Stored before the path check, so even a Start refused for want of a file changes the number
    // that close writes.
    settings.session = static_cast<std::uint32_t>(number_of(control_text(dialog, IDC_SESSION)));
    settings.path = control_text(dialog, IDC_PATH);
    if (settings.path.empty()) {
        refuse(dialog, u"Please select an output file.");
        return false;
    }
    return true;
}

void start_up(HWND dialog, dialog_state& s) {
    zeph::billing_settings& settings = s.engine.settings;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, key_rights, &s.key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, REG_OPTION_NON_VOLATILE, key_rights,
                            nullptr, &s.key, nullptr) != ERROR_SUCCESS)
            s.key = nullptr;
    } else if (opened == ERROR_SUCCESS) {
        // The stored number is used only when the settings hold none; a session other than 0 is
        // kept.
        if (settings.session == 0) {
            DWORD value = 0;
            DWORD size = sizeof value;
            if (RegQueryValueExW(s.key, value_name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                                 &size) == ERROR_SUCCESS)
                settings.session = value;
        }
    } else {
        s.key = nullptr;
    }
    s.log = GetDlgItem(dialog, IDC_LOG);
    // A limit of 0 asks the edit control for its largest capacity instead of the default.
    SendMessageW(s.log, EM_LIMITTEXT, 0, 0);
    SetWindowTextW(s.log, u"");
    SetDlgItemTextW(dialog, IDC_SERVER, settings.server ? settings.server->c_str() : u"");
    CheckDlgButton(dialog, IDC_LOCALIZE, settings.localize ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_QUIET, settings.echo ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(dialog, IDC_FILTER_HOME, settings.filter_home ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_REGRESS, settings.days_given ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_TRANSACTION_ID, settings.transaction_id ? BST_CHECKED : BST_UNCHECKED);
    set_number(dialog, IDC_DAYS, static_cast<std::int16_t>(settings.days));
    // Shown as signed, so 4294967295 appears as -1; number_of reads that back to the same 32 bits.
    set_number(dialog, IDC_SESSION, static_cast<std::int32_t>(settings.session));
    enable_range_kind(dialog);
    // The pickers show the time the dialog was made; the range starts as they show it.
    s.start = picker_time(dialog, IDC_START_DATE);
    take_time(s.start, picker_time(dialog, IDC_START_TIME));
    s.end = picker_time(dialog, IDC_END_DATE);
    take_time(s.end, picker_time(dialog, IDC_END_TIME));
    append_log(s.log, u"ZEPH.ui 1.5.2\r\n");
}

void run(HWND dialog, dialog_state& s) {
    SetWindowTextW(s.log, u"");
    append_log(s.log, u"ZEPH.ui 1.5.1 started\r\n");
    if (!read_controls(dialog, s))
        return;
    // Opened only after the controls have passed, so a refused Start does not empty an existing
    // file.
    file_output file(s.engine.settings.path);
    dialog_sink sink(s, file);
    // Points to a local object, so it must be cleared again before this function returns.
    s.engine.sink = &sink;
    try {
        s.engine.connect();
        s.engine.run();
        // Reached only when connect and run did not throw. The new number goes into both the
        // settings and the control, so that close and the next Start use the same one.
        const std::uint32_t next = s.engine.next_session(1);
        s.engine.settings.session = next;
        set_number(dialog, IDC_SESSION, static_cast<std::int32_t>(next));
        s.engine.release();
    } catch (const error& e) {
        WCHAR text[1024] = {};
        e.describe(text, 1024);
        // Blocks until dismissed, so the completed line below follows the box. That line is
        // written after a failed run as well.
        MessageBoxW(nullptr, text, u"ZEPH.ui Error", MB_OK | MB_ICONERROR);
    }
    s.engine.sink = nullptr;
    append_log(s.log, u"ZEPH.ui 1.5.1 completed !!\r\n");
}

// Stores the session in the settings, not the text in the control. IDCANCEL, which is 2, travels
// back through DialogBoxParamW and becomes the exit status.
void close(HWND dialog, dialog_state& s) {
    if (s.key) {
        const DWORD session = s.engine.settings.session;
        RegSetValueExW(s.key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&session),
                       sizeof session);
    }
    EndDialog(dialog, IDCANCEL);
}

void choose_file(HWND dialog) {
    WCHAR path[max_text] = {};
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = dialog;
    // Pairs of label and pattern, each ended by a null. The written "\0" at the end and the
    // literal's own terminator together make the double null that closes the list.
    request.lpstrFilter = u"KRX Billing Log\0*.LOG\0All Files\0*.*\0";
    request.lpstrFile = path;
    request.nMaxFile = max_text;
    // Appended to a name typed without an extension: "bill" becomes "bill.ZDB".
    request.lpstrDefExt = u"ZDB";
    request.Flags =
        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_CREATEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;
    // Cancel returns false and leaves the path already in the control.
    if (GetSaveFileNameW(&request))
        SetDlgItemTextW(dialog, IDC_PATH, path);
}

INT_PTR CALLBACK about_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextW(dialog, IDC_VERSION, u"3.6.7.2345");
        // Broken by hand: the Qt backend's static controls do not wrap words.
        SetDlgItemTextW(dialog, IDC_NOTICE,
                        u"Billing logs of the KRX server.\nTarnwick, all rights reserved.");
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored it. Windows sends some messages earlier, so the cases
    // below check it before use.
    auto* s = reinterpret_cast<dialog_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        start_up(dialog, *reinterpret_cast<dialog_state*>(lParam));
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!s || !header || header->code != DTN_DATETIMECHANGE)
            return FALSE;
        const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(lParam);
        // Without a valid time in the notification, the half picked before is kept.
        if (change->dwFlags != GDT_VALID)
            return TRUE;
        // The notification carries a full date and time, but only the half its picker stands for
        // is taken. A new start date thus leaves a start time of 14:30 as it was.
        switch (header->idFrom) {
        case IDC_START_DATE:
            take_date(s->start, change->st);
            break;
        case IDC_START_TIME:
            take_time(s->start, change->st);
            break;
        case IDC_END_DATE:
            take_date(s->end, change->st);
            break;
        case IDC_END_TIME:
            take_time(s->end, change->st);
            break;
        default:
            return FALSE;
        }
        return TRUE;
    }
    case WM_COMMAND: {
        if (!s)
            return FALSE;
        switch (LOWORD(wParam)) {
        // Start does not end the dialog, so runs can follow one another with the same engine.
        case IDOK:
            run(dialog, *s);
            return TRUE;
        // Escape and the window's close button also arrive as this command, so they store the
        // session too.
        case IDCANCEL:
            close(dialog, *s);
            return TRUE;
        case IDC_BROWSE:
            if (HIWORD(wParam) == BN_CLICKED)
                choose_file(dialog);
            return TRUE;
        case ID_APP_ABOUT:
            DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_ABOUTBOX), dialog,
                            about_procedure, 0);
            return TRUE;
        case IDC_REGRESS:
            if (HIWORD(wParam) == BN_CLICKED)
                enable_range_kind(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

} // namespace

int run_main_dialog() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 0;
    {
        // The inner block destroys the state, and with it the engine and the registry key, before
        // CoUninitialize ends COM on this thread.
        dialog_state state;
        result =
            static_cast<int>(DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_MAINDLG),
                                             nullptr, dialog_procedure, reinterpret_cast<LPARAM>(&state)));
    }
    CoUninitialize();
    return result;
}

} // namespace zeph_ui
