#include "event_export.h"

#include "formats.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/win32/error.h>
#include <foundation/xml/writer.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/commdlg.h>
#include <win/file.h>
#include <win/guid.h>
#include <win/moniker.h>
#include <win/synch.h>
#include <win/time.h>

#include <cstring>
#include <memory>
#include <vector>

namespace ryn_ui {

namespace {

// The room a renderer gets for one payload.
constexpr ULONG payload_capacity = 65536;

// The text escaped as element content by the foundation's XML writer.
std::u16string escaped(std::u16string_view text) {
    if (text.empty())
        return {};
    std::vector<WCHAR> buffer(text.size() * 5 + 1);
    io::xml::output::stream<WCHAR, io::xml::output::indented_stream> out(buffer.data(), buffer.size());
    out.write_text(text.data(), text.size());
    return std::u16string(out.text());
}

void append_number(std::u16string& line, unsigned value, int width = 0) {
    WCHAR digits[16];
    io::text::output_stream<WCHAR> out(digits);
    if (width == 2)
        out << integer<unsigned, 10, 2>{value};
    else
        out << integer<unsigned>{value};
    line += out.text();
}

// An open file that the export writes in pieces.
class export_file {
public:
    explicit export_file(const std::u16string& path) {
        m_handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            throw win32::error(GetLastError());
    }
    ~export_file() { CloseHandle(m_handle); }
    export_file(const export_file&) = delete;
    export_file& operator=(const export_file&) = delete;

    // The text as UTF-16 little-endian.
    void write(std::u16string_view text) {
        std::vector<unsigned char> bytes;
        bytes.reserve(text.size() * 2);
        for (char16_t c : text) {
            bytes.push_back(static_cast<unsigned char>(c & 0xFF));
            bytes.push_back(static_cast<unsigned char>(c >> 8));
        }
        write_bytes(bytes.data(), bytes.size());
    }
    void write_bytes(const void* data, std::size_t size) {
        DWORD written = 0;
        if (!WriteFile(m_handle, data, static_cast<DWORD>(size), &written, nullptr))
            throw win32::error(GetLastError());
        if (written != size)
            throw win32::error(ERROR_DISK_FULL);
    }

private:
    HANDLE m_handle;
};

// What one record of the enumerator holds, freed as it goes.
struct held_event {
    _EVENT value{};
    ~held_event() {
        CoTaskMemFree(value.Data);
        CoTaskMemFree(value.Source);
        CoTaskMemFree(value.Sid);
        if (value.Moniker)
            value.Moniker->Release();
    }
};

// One event's block, sized to the event.
std::u16string event_block(const _EVENT& e, IBindCtx* context) {
    std::u16string block = u"\t<event>\n";

    SYSTEMTIME local = e.Time;
    FILETIME utc{}, shifted{};
    if (SystemTimeToFileTime(&e.Time, &utc) && FileTimeToLocalFileTime(&utc, &shifted))
        FileTimeToSystemTime(&shifted, &local);
    block += u"\t\t<date>";
    append_number(block, local.wMonth);
    block += u'\\';
    append_number(block, local.wDay);
    block += u'\\';
    append_number(block, local.wYear);
    block += u"</date>\n\t\t<time>";
    append_number(block, local.wHour, 2);
    block += u':';
    append_number(block, local.wMinute, 2);
    block += u':';
    append_number(block, local.wSecond, 2);
    block += u"</time>\n";

    WCHAR label[261] = {};
    if (FAILED(QueryEventLabel(e.Kind, label, 261)) || label[0] == 0)
        StringFromGUID2(e.Kind, label, 261);
    block += u"\t\t<type>\"" + escaped(label) + u"\"</type>\n";

    if (e.Moniker) {
        LPOLESTR name = nullptr;
        com::check(e.Moniker->GetDisplayName(context, nullptr, &name));
        std::u16string display = name ? name : u"";
        CoTaskMemFree(name);
        block += u"\t\t<source>" + escaped(display) + u"</source>\n";
    }

    if (e.Size > 0) {
        std::vector<WCHAR> payload(payload_capacity, 0);
        HRESULT hr = RenderEventAsXml(e.Kind, e.Size, e.Data, payload.data(), payload_capacity);
        block += u"\t\t<data>\n";
        if (SUCCEEDED(hr)) {
            block += payload.data();
        } else {
            WCHAR text[1024];
            com::error(hr, nullptr).describe(text, 1024);
            block += u"\t\t\t<error>" + escaped(text) + u"</error>";
        }
        block += u"\n\t\t</data>\n";
    }
    block += u"\t</event>\n";
    return block;
}

} // namespace

unsigned long write_event_export(IEventLogView* view, const std::u16string& path) {
    export_file file(path);
    const unsigned char mark[2] = {0xFF, 0xFE};
    file.write_bytes(mark, 2);
    file.write(u"<events>\n");

    krx::com::com_ptr<IEnumEvent> events;
    com::check(view->EnumEvents(events.put()));
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    unsigned long written = 0;
    constexpr ULONG batch = 256;
    for (;;) {
        std::vector<_EVENT> records(batch);
        ULONG fetched = 0;
        HRESULT hr = com::check(events->Next(batch, records.data(), &fetched));
        std::vector<held_event> held(fetched);
        for (ULONG i = 0; i < fetched; ++i)
            held[i].value = records[i];
        for (ULONG i = 0; i < fetched; ++i) {
            file.write(event_block(held[i].value, context.get()));
            ++written;
        }
        if (hr == S_FALSE || fetched < batch)
            break;
    }
    file.write(u"</events>\n");
    return written;
}

void export_event_log(HWND owner, IEventLogView* view) {
    WCHAR path[1024] = u"event.xml";
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFile = path;
    request.nMaxFile = 1024;
    request.lpstrDefExt = u"xml";
    request.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameW(&request))
        return;
    try {
        const unsigned long count = write_event_export(view, path);
        WCHAR text[1200];
        io::text::output_stream<WCHAR> out(text);
        com::ignore_errors([&] {
            out << integer<unsigned long long>{count} << (count == 1 ? u" event" : u" events")
                << u" written to " << static_cast<const WCHAR*>(path) << u".";
        });
        MessageBoxW(owner, text, u"Export Event Log", MB_ICONINFORMATION);
    } catch (const ::error& e) {
        ui::show_error(owner, u"Export Event Log Failed", e);
    }
}

void print_event_log(HWND owner) {
    ui::show_error(owner, u"Print Event Log Failed", com::error(E_NOTIMPL, nullptr));
}

} // namespace ryn_ui
