// A MOKA unit's UI: its name, description and icon, the columns Latitude, Longitude, Type and Address
// from a cached copy of its records, kept current by the unit's events while somebody listens; and its
// sheet with the page "General" (the name; the addresses shown only).
#include "cached_ui.h"
#include "uis.h"

#include "pelc_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/data/node_identity.h>
#include <foundation/error.h>
#include <foundation/integer.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <xolm/xolm.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace pelc {

namespace {

// A wide string in task memory, freed when its holder goes.
struct task_string {
    // Null stands for no string; CoTaskMemFree accepts it, so the destructor needs no test.
    WCHAR* text = nullptr;

    task_string() = default;
    // A null source stays null and allocates nothing, which keeps a missing name distinct from an
    // empty one.
    explicit task_string(const WCHAR* from) {
        if (!from)
            return;
        // Counts the terminator as well: "Hub" takes 4 characters, 8 bytes.
        const std::size_t bytes = (std::char_traits<WCHAR>::length(from) + 1) * sizeof(WCHAR);
        text = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (!text)
            com::raise(E_OUTOFMEMORY, nullptr);
        std::memcpy(text, from, bytes);
    }
    // A copied holder would free the same block a second time.
    task_string(const task_string&) = delete;
    task_string& operator=(const task_string&) = delete;
    ~task_string() { CoTaskMemFree(text); }
    // Hands the block to the caller, who must free it with CoTaskMemFree; the destructor then
    // finds null.
    WCHAR* release() noexcept { return std::exchange(text, nullptr); }
};

// A position in micro-degrees: the hemisphere letter, degrees, the degree sign, two-digit minutes, "'",
// two-digit seconds and a double quote, each part truncated.
void write_position(io::text::output_stream<WCHAR>& out, LONG micro, char positive, char negative) {
    // Widened before the sign is turned, because the lowest LONG has no positive counterpart in 32
    // bits.
    const std::int64_t value = micro;
    const std::int64_t magnitude = value < 0 ? -value : value;
    const std::int64_t degrees = magnitude / 1000000;
    // Integer arithmetic throughout. For latitude -33512345: 33 degrees, remainder 512345 * 60 =
    // 30740700, so 30 minutes; then 740700 * 60 / 1000000 = 44 seconds, written as S33°30'44".
    const std::int64_t minutes_scaled = magnitude % 1000000 * 60;
    const std::int64_t minutes = minutes_scaled / 1000000;
    const std::int64_t seconds = minutes_scaled % 1000000 * 60 / 1000000;
    // Zero counts as positive, so the equator is written with N and the prime meridian with E.
    out << (value < 0 ? negative : positive) << integer<int>{static_cast<int>(degrees)} << u"\u00B0"
        << integer<int, 10, 2>{static_cast<int>(minutes)} << "'"
        << integer<int, 10, 2>{static_cast<int>(seconds)} << "\"";
}

// The hooks below call this before touching their buffer: query_name writes a terminator even for
// an empty name, which needs room for at least one character.
void refuse_empty(std::size_t length) {
    if (length == 0)
        com::raise(E_INVALIDARG, nullptr);
}

// Declared ahead because CMokaUI names it as a template argument in its list of bases, before the
// sheet's class is defined.
class CMokaProperties;

// The cache is two records: m_data, which owns its name in task memory, and m_status. refresh
// replaces both from one read, data_changed and status_changed replace one each, and the name and
// column hooks read them. Whatever replaces m_data must free the old name and leave a name that
// belongs to m_data alone.
class CMokaUI : public CComObjectRootEx<CComSingleThreadModel>,
                public CInstanceUI<CMokaUI, IMoka>,
                public cached_ui<CMokaUI>,
                public IUIObjectImpl<CMokaUI>,
                public IItemStatusImpl<CMokaUI>,
                public IInformationImpl<CMokaUI>,
                public IMenu2Impl<CMokaUI>,
                public IConnectionPointContainerImpl<CMokaUI>,
                public ICreateObjectPropertiesImpl<CMokaUI, CMokaProperties>,
                public CProxyItemStatusEvents<CMokaUI>,
                public CProxyInformationEvents<CMokaUI> {
public:
    BEGIN_COM_MAP(CMokaUI)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CMokaUI)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    // The unit's events on server threads: copies in work items for the UI thread, S_OK at once.
    class CMokaEventSink : public CNotifySinkImpl<CMokaUI, IMokaEvents> {
    public:
        BEGIN_COM_MAP(CMokaEventSink)
        COM_INTERFACE_ENTRY(IMokaEvents)
        END_COM_MAP()

        HRESULT OnDataChanged(IUnknown* source, MOKA_DATA* data) override {
            // Tested before the deep copy, so a detached sink allocates nothing.
            if (!attached())
                return E_UNEXPECTED;
            if (!data)
                return S_OK;
            HRESULT hr = S_OK;
            com::ignore_errors([&] {
                // held_data cannot be copied, since its task_string cannot, so the work item
                // carries it by shared pointer; the name is freed when the last pointer goes.
                auto copy = std::make_shared<held_data>(*data);
                hr = post(&CMokaUI::data_changed, source, std::move(copy));
            });
            // E_UNEXPECTED is the one failure passed back to the event's source. Any other result
            // of post becomes S_OK, and if making the copy throws, hr still holds its initial
            // S_OK.
            return hr == E_UNEXPECTED ? hr : S_OK;
        }
        HRESULT OnStatusChanged(IUnknown* source, MOKA_STATUS* status) override {
            if (!status)
                return attached() ? S_OK : E_UNEXPECTED;
            // The record goes by value, and the result of post is returned as it is, unlike in
            // OnDataChanged.
            return post(&CMokaUI::status_changed, source, *status);
        }
    };
    using event_sink = CMokaEventSink;

    // A data record whose name is a deep copy in task memory.
    struct held_data {
        // The record is first copied with the source's name pointer, then pointed at the copy.
        // record.Name merely borrows from name, so it must not be freed or kept beyond this
        // object.
        explicit held_data(const MOKA_DATA& from) : name(from.Name), record(from) { record.Name = name.text; }
        task_string name;
        MOKA_DATA record;
    };

    void FinalRelease() {
        // The sink goes first: a name stored in the cache after clear_cache would have nobody left
        // to free it.
        drop_sink();
        clear_cache();
    }

    // ---- Hooks ----
    void refresh() {
        // Clearing before the read means that a failed read leaves an empty cache and not the
        // values of an earlier one.
        clear_cache();
        MOKA_DATA data{};
        MOKA_STATUS status{};
        com::check(object()->ReadDataAndStatus(&data, &status));
        // The name returned by the read now belongs to m_data; no copy is made.
        m_data = data;
        m_status = status;
    }

    void query_name(bool, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        check(false);
        const WCHAR* name = m_data.Name ? m_data.Name : u"";
        UINT n = 0;
        // Leaves the last place for the terminator and cuts a longer name: with length 4, "North"
        // becomes "Nor".
        for (; n + 1 < length && name[n]; ++n)
            buffer[n] = name[n];
        buffer[n] = 0;
    }
    void query_description(bool, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        load_string(IDS_MOKA_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_MOKA, cx, cy); }

    // Must agree with the names in column_name and the cases in column_text.
    ULONG column_count() { return 4; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        refuse_empty(static_cast<std::size_t>(out.end() - out.begin()));
        // Indexed directly, so column has to be below column_count.
        static constexpr const char* names[] = {"Latitude", "Longitude", "Type", "Address"};
        out << names[column];
    }
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        refuse_empty(static_cast<std::size_t>(out.end() - out.begin()));
        switch (column) {
        case 0:
            write_position(out, m_status.Latitude, 'N', 'S');
            break;
        case 1:
            write_position(out, m_status.Longitude, 'E', 'W');
            break;
        case 2:
            out << "MOKA";
            break;
        // Column 3, the address.
        default:
            out << data::ipv4_address{m_data.IpAddress};
            break;
        }
    }

    // ---- Work items, on the UI thread ----
    void data_changed(krx::com::com_ptr<IUnknown>&, std::shared_ptr<held_data>& data) {
        // The work item's name dies with its held_data, so the cache takes a copy of its own. It
        // is made before the old name is freed; if the allocation fails, the cache is still whole.
        task_string name(data->record.Name);
        CoTaskMemFree(m_data.Name);
        // For a moment m_data.Name points at the work item's string; the next line replaces it
        // with the cache's own copy, which release takes out of the local holder.
        m_data = data->record;
        m_data.Name = name.release();
        fire_NameChanged(GetUnknown(), 0);
    }
    void status_changed(krx::com::com_ptr<IUnknown>&, MOKA_STATUS& status) {
        m_status = status;
        // Columns 0 and 1 are Latitude and Longitude, the two that come from the status record.
        fire_ColumnChanged(GetUnknown(), 0);
        fire_ColumnChanged(GetUnknown(), 1);
    }

private:
    // Resetting the record after the free leaves a null name, so clearing twice in a row, as
    // refresh and then FinalRelease may do, does no harm.
    void clear_cache() noexcept {
        CoTaskMemFree(m_data.Name);
        m_data = MOKA_DATA{};
        m_status = MOKA_STATUS{};
    }

    MOKA_DATA m_data{};
    MOKA_STATUS m_status{};
};

// The unit's sheet over a copy of its data record.
class CMokaProperties : public CComObjectRootEx<CComSingleThreadModel>,
                        public CBaseProperties<CMokaProperties, IMoka> {
public:
    BEGIN_COM_MAP(CMokaProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void FinalRelease() { CoTaskMemFree(std::exchange(data.Name, nullptr)); }

    // Reads into a local record first: if the read fails, data and its name stay as they were. On
    // success the old name is freed and data owns the new one.
    void load() {
        MOKA_DATA read{};
        com::check(server()->ReadData(&read));
        CoTaskMemFree(data.Name);
        data = read;
    }
    // Sends the whole record, so the address and mask go back along with the name.
    void save() { com::check(server()->WriteData(&data)); }
    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT);

    // The record the page works on in place: load fills it, load_controls shows it, save_controls
    // changes it and save sends it. Its name is task memory owned here.
    MOKA_DATA data{};
};

// "General": the name to edit, the address and mask shown in disabled fields.
template <class T, class TProperties>
class CGeneralPage : public CBasePropertyPage<T, TProperties, IDD_MOKA_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_MOKA_GENERAL>::CBasePropertyPage;

    // m_current is set before each control is touched, here and in save_controls, so that at a
    // throw it tells which control was being handled.
    void load_controls() {
        MOKA_DATA& d = this->owner()->data;
        this->m_current = IDC_MOKA_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_MOKA_NAME, d.Name ? d.Name : u"");
        this->m_current = IDC_MOKA_ADDRESS;
        SendDlgItemMessageW(this->m_hWnd, IDC_MOKA_ADDRESS, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(d.IpAddress));
        this->m_current = IDC_MOKA_MASK;
        SendDlgItemMessageW(this->m_hWnd, IDC_MOKA_MASK, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(d.SubnetMask));
    }
    void save_controls() {
        MOKA_DATA& d = this->owner()->data;
        this->m_current = IDC_MOKA_NAME;
        // The length excludes the terminator, so the buffer and the count given to GetDlgItemTextW
        // are one larger. An empty field gives an empty string, not null.
        const int length = GetWindowTextLengthW(GetDlgItem(this->m_hWnd, IDC_MOKA_NAME));
        auto* name =
            static_cast<WCHAR*>(CoTaskMemAlloc((static_cast<std::size_t>(length) + 1) * sizeof(WCHAR)));
        // Thrown while d.Name is still untouched; the old name is freed once the new text is in
        // its buffer.
        if (!name)
            throw generic_error(u"unable to allocate memory for text");
        GetDlgItemTextW(this->m_hWnd, IDC_MOKA_NAME, name, length + 1);
        CoTaskMemFree(d.Name);
        d.Name = name;
        DWORD address = 0;
        this->m_current = IDC_MOKA_ADDRESS;
        SendDlgItemMessageW(this->m_hWnd, IDC_MOKA_ADDRESS, IPM_GETADDRESS, 0,
                            reinterpret_cast<LPARAM>(&address));
        d.IpAddress = address;
        // Cleared again so that the mask cannot inherit the address read above.
        address = 0;
        this->m_current = IDC_MOKA_MASK;
        SendDlgItemMessageW(this->m_hWnd, IDC_MOKA_MASK, IPM_GETADDRESS, 0,
                            reinterpret_cast<LPARAM>(&address));
        d.SubnetMask = address;
    }
    // Returns false even after marking the sheet as modified, so the message is never claimed as
    // handled here.
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_COMMAND && LOWORD(wParam) == IDC_MOKA_NAME && HIWORD(wParam) == EN_CHANGE)
            this->set_modified();
        return false;
    }
};

// Defined after CGeneralPage because it instantiates that template. The page index is ignored, as
// page_count is 1.
HPROPSHEETPAGE CMokaProperties::create_page(UINT) {
    return CSimplePage<CMokaProperties, CGeneralPage>::create(this);
}

} // namespace

// The way in from other sources, since CMokaUI itself is local to this one.
HRESULT create_moka_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CMokaUI, IMoka>::create(object, outer, inner);
}

} // namespace pelc
