#include "event_details.h"

#include "local_time.h"
#include "ryn_ui_resource_ids.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>

#include <win/combaseapi.h>

#include <vector>

namespace ryn_ui {

namespace {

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

struct details_dialog {
    IEventLogView* view;
    event_details_events* events;
    int index;
};

// The event at row i on the dialog; false when the view has no such row (nothing changes then). Errors of
// the view raise com::error.
bool show(HWND dialog, details_dialog& d, int i) {
    if (i < 0)
        return false;
    krx::com::com_ptr<IEnumEvent> events;
    com::check(d.view->EnumEvents(events.put()));
    if (i > 0 && com::check(events->Skip(static_cast<ULONG>(i))) == S_FALSE)
        return false;
    held_record record;
    ULONG fetched = 0;
    if (com::check(events->Next(1, &record.value, &fetched)) == S_FALSE || fetched != 1)
        return false;
    const _EVENT& e = record.value;

    WCHAR label[260] = {};
    if (FAILED(QueryEventLabel(e.Kind, label, 260)) || !label[0])
        std::u16string(u"Unknown").copy(label, 8);
    SetDlgItemTextW(dialog, IDC_DETAILS_TYPE, label);

    std::u16string source;
    if (e.Source && e.Source[0]) {
        source = e.Source;
    } else if (e.Moniker) {
        source = u"Erorr";
        krx::com::com_ptr<IBindCtx> context;
        LPOLESTR name = nullptr;
        if (SUCCEEDED(CreateBindCtx(0, context.put())) &&
            SUCCEEDED(e.Moniker->GetDisplayName(context.get(), nullptr, &name)) && name)
            source = name;
        CoTaskMemFree(name);
    }
    SetDlgItemTextW(dialog, IDC_DETAILS_SOURCE, source.c_str());
    SetDlgItemTextW(dialog, IDC_DETAILS_TIMESTAMP, details_time_text(e.Time).c_str());

    std::u16string user;
    if (e.Sid && e.SidSize) {
        LPWSTR name = nullptr;
        user = SUCCEEDED(d.view->GetUserNameFromSid(reinterpret_cast<BYTE*>(e.Sid), e.SidSize, &name)) && name
                   ? std::u16string(name)
                   : std::u16string(u"Error");
        CoTaskMemFree(name);
    }
    SetDlgItemTextW(dialog, IDC_DETAILS_USER, user.c_str());

    ULONG length = 4096;
    std::vector<WCHAR> rendered(length, 0);
    std::u16string text;
    HRESULT hr = RenderEventAsXml(e.Kind, e.Size, e.Data, rendered.data(), length);
    // A failure that kept a prefix ran out of room (a unit's change record of every field is longer): asked
    // again in larger buffers.
    while (FAILED(hr) && rendered[0] && length < 65536) {
        length *= 4;
        rendered.assign(length, 0);
        hr = RenderEventAsXml(e.Kind, e.Size, e.Data, rendered.data(), length);
    }
    if (SUCCEEDED(hr)) {
        text = details_text(rendered.data(), length);
    } else {
        WCHAR why[1024];
        com::error(hr, nullptr).describe(why, 1024);
        text = std::u16string(u"Failed to render event:\n") + why;
    }
    SetDlgItemTextW(dialog, IDC_DETAILS_TEXT, text.c_str());

    d.index = i;
    d.events->select_row(i);
    return true;
}

void step(HWND dialog, details_dialog& d, int i) {
    try {
        show(dialog, d, i);
    } catch (const ::error& e) {
        ui::show_error(dialog, u"View Previous Failed", e);
    }
}

INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = reinterpret_cast<details_dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        d = reinterpret_cast<details_dialog*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        try {
            show(dialog, *d, d->index);
        } catch (const ::error& e) {
            ui::show_error(dialog, u"View Previous Failed", e);
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    case WM_COMMAND:
        if (!d)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_DETAILS_NEXT:
            step(dialog, *d, d->index + 1);
            return TRUE;
        case IDC_DETAILS_PREVIOUS:
            step(dialog, *d, d->index - 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

std::u16string details_time_text(const SYSTEMTIME& utc) {
    const SYSTEMTIME t = local_from_utc(utc);
    WCHAR text[64];
    io::text::output_stream<WCHAR> out(text);
    const unsigned hour = t.wHour % 12 == 0 ? 12u : t.wHour % 12u;
    out << integer<unsigned>{t.wMonth} << '\\' << integer<unsigned>{t.wDay} << '\\'
        << integer<unsigned>{t.wYear} << u" - " << integer<unsigned>{hour} << ':'
        << integer<unsigned, 10, 2>{t.wMinute} << ':' << integer<unsigned, 10, 2>{t.wSecond}
        << (t.wHour < 12 ? u"am" : u"pm");
    return std::u16string(out.text());
}

std::u16string details_text(const std::u16string& rendered, std::size_t length) {
    std::size_t depth = 0;
    const char16_t indent = rendered.empty() ? u'\0' : rendered[0];
    if (indent == u'\t' || indent == u' ')
        while (depth < rendered.size() && rendered[depth] == indent)
            ++depth;
    std::u16string out;
    const std::size_t room = length ? length - 1 : 0;
    bool line_start = true;
    std::size_t taken = 0; // indentation characters taken off the current line
    char16_t previous = 0;
    for (char16_t c : rendered) {
        // A CR LF pair is one line break.
        if (c == u'\n' && previous == u'\r') {
            previous = c;
            continue;
        }
        previous = c;
        if (line_start && taken < depth && c == indent) {
            ++taken;
            continue;
        }
        line_start = false;
        if (c == u'\r' || c == u'\n') {
            if (out.size() + 2 > room)
                break;
            out += u"\r\n";
            line_start = true;
            taken = 0;
            continue;
        }
        if (out.size() + 1 > room)
            break;
        out += c;
    }
    return out;
}

void show_event_details(HWND owner, IEventLogView* view, event_details_events& events, int start) {
    details_dialog d{view, &events, start};
    if (DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_EVENT_DETAILS), owner, &procedure,
                        reinterpret_cast<LPARAM>(&d)) == -1)
        throw win32::error(GetLastError());
}

} // namespace ryn_ui
