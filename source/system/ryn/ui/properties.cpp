// The server's property sheet: the pages "Status", "Redundancy" and "Traps" and the two dialogs that edit
// one peer address and one trap destination. Addresses are IPv4 fields and the daily synchronisation time
// is a time picker in local time.
#include "properties.h"

#include "formats.h"
#include "ryn_ui_resource_ids.h"

#include <panekit/dialogs.h>

#include <foundation/com/error.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <krx/timer.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/registry.h>
#include <win/time.h>
#include <win/winuser.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace ryn_ui {

namespace {

// ---------------------------------------------------------------------------------------------------------
// Texts of the fields

// An IPv4 address, first octet in the most significant byte, as dotted text.
struct dotted {
    ULONG value;
};

io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, dotted a) {
    return out << integer<unsigned>{a.value >> 24} << '.' << integer<unsigned>{(a.value >> 16) & 0xFF} << '.'
               << integer<unsigned>{(a.value >> 8) & 0xFF} << '.' << integer<unsigned>{a.value & 0xFF};
}

const WCHAR* const bad_address = u"expected an IPv4 address: four numbers from 0 to 255 separated by points";

// An unsigned number of at most digits digits, or bad.
unsigned read_number(io::text::input& in, unsigned limit, const WCHAR* bad) {
    unsigned value = 0;
    int digits = 0;
    // A digit is checked before it is consumed, so on an error the input still stands at the
    // offending digit. With a limit of 255, "007" reads as 7, "256" fails at its third digit by
    // value and "0255" fails at its fourth by length. The length cap also keeps value far from
    // overflowing.
    for (WCHAR c = in.peek(); c >= u'0' && c <= u'9'; c = in.peek()) {
        value = value * 10 + static_cast<unsigned>(c - u'0');
        if (++digits > 3 || value > limit)
            throw generic_error_t<WCHAR>(bad);
        in.advance(1);
    }
    if (digits == 0)
        throw generic_error_t<WCHAR>(bad);
    return value;
}

} // namespace

} // namespace ryn_ui

KRX_UUID(IKrxTimerCallback, IID_IKrxTimerCallback)

namespace io {

template <>
struct type_name<ryn_ui::dotted> {
    static constexpr const char* value = "IPv4 address";
};

} // namespace io

namespace io::text {

template <>
struct reader<ryn_ui::dotted> {
    // An empty text is 0.0.0.0, as an empty address field gives it.
    static ryn_ui::dotted read(input& in) {
        if (in.remaining() == 0)
            return {0};
        ULONG value = 0;
        for (int i = 0; i < 4; ++i) {
            if (i > 0 && in.get() != u'.')
                throw generic_error_t<WCHAR>(ryn_ui::bad_address);
            value = (value << 8) | ryn_ui::read_number(in, 255, ryn_ui::bad_address);
        }
        return {value};
    }
};

} // namespace io::text

namespace ryn_ui {

// ---------------------------------------------------------------------------------------------------------
// Records

void free_destination(SNMP_DESTINATION& destination) noexcept {
    // Clearing the pointer makes a second call harmless, since CoTaskMemFree ignores null. Address
    // and Port keep their values; the record itself belongs to the caller.
    CoTaskMemFree(destination.Community);
    destination.Community = nullptr;
}

namespace {

// The length counts characters without the terminator, which is added by hand: "abc" takes four
// WCHARs. The caller owns the result and releases it with CoTaskMemFree. A failed allocation
// raises, so the result is never null.
LPWSTR task_copy(const WCHAR* text, std::size_t length) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (!copy)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memcpy(copy, text, length * sizeof(WCHAR));
    copy[length] = 0;
    return copy;
}

} // namespace

// The target must already be initialised, because its old Community is freed first, and it must
// not be the source itself, whose text would be gone before it is copied. If the copy raises, the
// target holds the new address and port with a null Community and can still be freed normally.
void assign_destination(SNMP_DESTINATION& target, const SNMP_DESTINATION& source) {
    free_destination(target);
    target.Address = source.Address;
    target.Port = source.Port;
    if (source.Community)
        target.Community = task_copy(source.Community, std::char_traits<WCHAR>::length(source.Community));
}

// The trap array needs two levels of freeing, first the Community of each entry and then the
// array, while the peer addresses are plain numbers in one block. A Count beside a null Items is
// ignored. Pointers and counts are reset together, so a later call, for instance from FinalRelease
// after load has failed, finds nothing left to free.
void CRynProperties::free_data() noexcept {
    for (ULONG i = 0; data.SnmpTrap.Items && i < data.SnmpTrap.Count; ++i)
        free_destination(data.SnmpTrap.Items[i]);
    CoTaskMemFree(data.SnmpTrap.Items);
    data.SnmpTrap.Items = nullptr;
    data.SnmpTrap.Count = 0;
    CoTaskMemFree(data.Redundancy.Addresses.Items);
    data.Redundancy.Addresses.Items = nullptr;
    data.Redundancy.Addresses.Count = 0;
}

// Only the version text and the peer array are task memory here; the remaining status fields keep
// their old values until the next read.
void CRynProperties::free_status() noexcept {
    CoTaskMemFree(status.Version);
    status.Version = nullptr;
    CoTaskMemFree(status.Redundancy.Peers.Items);
    status.Redundancy.Peers.Items = nullptr;
    status.Redundancy.Peers.Count = 0;
}

// Both records give up their memory before the reads, which would otherwise overwrite the only
// pointers to it. Edits not yet saved are lost here. A failing call leaves by exception and skips
// the ones after it, so uptime then keeps its former value.
void CRynProperties::load() {
    free_status();
    free_data();
    com::check(server()->ReadStatus(&status));
    com::check(server()->ReadData(&data));
    com::check(server()->GetSystemUpTime(&uptime));
}

// The whole record goes out at once, so the pages must have moved their edits into data
// beforehand: the redundancy page does that in save_controls, the traps page in on_kill_active.
void CRynProperties::save() {
    com::check(server()->WriteData(&data));
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// The two dialogs

// An IPv4 field's address; a blank octet reads 0.
void set_address(HWND dialog, int id, ULONG address) {
    SendDlgItemMessageW(dialog, id, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
}
ULONG get_address(HWND dialog, int id) {
    DWORD address = 0;
    SendDlgItemMessageW(dialog, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    return address;
}

class CRedundantServerDlg : public CRichDialogImpl<CRedundantServerDlg> {
public:
    static constexpr UINT IDD = IDD_REDUNDANT_SERVER;

    // The field serves as input and result: the caller passes the address to show, 0 for a new
    // peer, and reads the field back after DoModal has returned IDOK.
    explicit CRedundantServerDlg(ULONG a) : address(a) {}
    void load_controls() { set_address(m_hWnd, IDC_SERVER_ADDRESS, address); }
    void save_controls() { address = get_address(m_hWnd, IDC_SERVER_ADDRESS); }

    ULONG address;
};

// Edits its own copy of a destination; the caller takes the copy over on OK only.
class CNewSnmpMgrDlg : public CRichDialogImpl<CNewSnmpMgrDlg> {
public:
    static constexpr UINT IDD = IDD_TRAP_DESTINATION;

    // The dialog makes a deep copy, so the caller may pass a record whose Community is only
    // borrowed, as the traps page does for a new destination. Copying the dialog is disabled
    // because two objects would then free the same Community.
    explicit CNewSnmpMgrDlg(const SNMP_DESTINATION& from) { assign_destination(destination, from); }
    ~CNewSnmpMgrDlg() { free_destination(destination); }
    CNewSnmpMgrDlg(const CNewSnmpMgrDlg&) = delete;
    CNewSnmpMgrDlg& operator=(const CNewSnmpMgrDlg&) = delete;

    void load_controls() {
        set_address(m_hWnd, IDC_TRAP_ADDRESS, destination.Address);
        put(IDC_TRAP_COMMUNITY,
            destination.Community ? static_cast<const WCHAR*>(destination.Community) : u"");
        put(IDC_TRAP_PORT, integer<ULONG>{destination.Port});
    }
    void save_controls() {
        destination.Address = get_address(m_hWnd, IDC_TRAP_ADDRESS);
        // The community is read directly and not through take, so the current control is set by
        // hand before anything here can throw.
        m_current = IDC_TRAP_COMMUNITY;
        WCHAR text[1024];
        // The returned length leaves out the terminator, hence the + 1 in the allocation and in
        // the copy. The buffer holds at most 1023 characters and a longer text is cut there. An
        // empty field gives an empty string, not a null Community.
        int length = GetDlgItemTextW(m_hWnd, IDC_TRAP_COMMUNITY, text, 1024);
        LPWSTR community =
            static_cast<LPWSTR>(CoTaskMemAlloc((static_cast<std::size_t>(length) + 1) * sizeof(WCHAR)));
        if (!community)
            throw generic_error_t<WCHAR>(u"unable to allocate memory for text");
        std::memcpy(community, text, (static_cast<std::size_t>(length) + 1) * sizeof(WCHAR));
        // The old text is released only once its replacement exists, so a failed allocation leaves
        // the destination with a valid Community. The port comes last: if it does not read, the
        // new address and text are already in place, but only in the dialog's own copy.
        free_destination(destination);
        destination.Community = community;
        integer<unsigned short> port{};
        take(IDC_TRAP_PORT, port);
        destination.Port = port.value;
    }

    SNMP_DESTINATION destination{};
};

// ---------------------------------------------------------------------------------------------------------
// Pages

int selected_row(HWND list) {
    // The search starts before the first row, which is what -1 means to the list view. The result
    // is the first selected row, or -1 with no selection, and callers test for that.
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int row_count(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::u16string cell_text(HWND list, int row, int column) {
    WCHAR text[65] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 65;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

void insert_column(HWND list, int index, const WCHAR* caption, int width, int format) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    // The structure wants a writable pointer because it also serves for reading; inserting a
    // column only reads the caption.
    column.pszText = const_cast<LPWSTR>(caption);
    column.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void set_cell(HWND list, int row, int column, const WCHAR* text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text);
    SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

bool clicked(WPARAM wParam, int id) {
    return LOWORD(wParam) == id && HIWORD(wParam) == BN_CLICKED;
}

// Adds one second to the page's up time every second while the page's window lives, on the UI thread.
class uptime_ticker : public CComObjectRootEx<CComMultiThreadModel>, public IKrxTimerCallback {
public:
    // The timer callback does not touch the page. It posts a work item, and the item runs tick on
    // the UI thread, where the page's window and its owner's fields may be used.
    BEGIN_COM_MAP(uptime_ticker)
    COM_INTERFACE_ENTRY(IKrxTimerCallback)
    END_COM_MAP()

    std::function<void()> tick; // UI thread only
    // Shared with the page, which sets it to false when its window goes. Work items posted earlier
    // may still be queued then, and tick captures a raw pointer to the page, so the flag is tested
    // before every tick.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    HRESULT OnTimer(ULONG) override {
        struct item {
            krx::com::com_ptr<IKrxTimerCallback> hold;
            uptime_ticker* ticker;
        };
        // The item holds a reference to the ticker, so the ticker outlives the page's release of
        // it until the item has run. Failing to allocate or to post merely drops one tick; the
        // callback reports S_OK either way.
        auto* posted = new (std::nothrow) item{krx::com::com_ptr<IKrxTimerCallback>(this), this};
        if (!posted)
            return S_OK;
        if (FAILED(PostUserWorkItem(
                [](void* context) -> HRESULT {
                    // The unique_ptr takes over the item, so it is deleted and its reference
                    // released on each path. An error thrown by tick is swallowed here and does
                    // not leave the work item.
                    std::unique_ptr<item> run(static_cast<item*>(context));
                    if (*run->ticker->alive && run->ticker->tick)
                        com::ignore_errors([&] { run->ticker->tick(); });
                    return S_OK;
                },
                posted)))
            delete posted;
        // Ownership passes to the work item only when posting succeeds. On failure the item is
        // deleted above, which also releases its reference to the ticker.
        return S_OK;
    }
};

// Shows the owner's status and keeps the up time running. The ticking value lives in the owner and
// not in the control, so a later load_controls shows the advanced time.
template <class T, class TProperties>
class CRynGeneralPage : public CBasePropertyPage<T, TProperties, IDD_STATUS_PAGE> {
public:
    using CBasePropertyPage<T, TProperties, IDD_STATUS_PAGE>::CBasePropertyPage;

    void on_init_dialog() {
        CComObject<uptime_ticker>* ticker = nullptr;
        // CreateInstance hands back an object with a reference count of zero. The com_ptr on the
        // next line takes the first reference, and the raw pointer stays usable while m_ticker
        // holds it.
        com::check(CComObject<uptime_ticker>::CreateInstance(&ticker));
        m_ticker = krx::com::com_ptr<IKrxTimerCallback>(ticker);
        m_alive = ticker->alive;
        ticker->tick = [this] {
            // The up time counts hundredths of a second, so the 1000 ms period adds 100. As a
            // 32-bit count it wraps to 0 after about 497 days.
            this->owner()->uptime += 100;
            this->put(IDC_STATUS_UPTIME, uptime{this->owner()->uptime});
        };
        krx::timer::start();
        com::check(krx::timer::create(0, m_ticker.get(), 1000, true));
    }
    void on_destroy() {
        // This runs when the window is destroyed and again from the destructor; the reset pointer
        // turns the second run into a no-op. The timer is stopped first, then the flag silences
        // ticks that are already queued. Without the flag such a tick would reach a page that no
        // longer exists.
        if (m_ticker) {
            krx::timer::clear(0, m_ticker.get());
            *m_alive = false;
            m_ticker.reset();
        }
    }
    ~CRynGeneralPage() override { on_destroy(); }

    void load_controls() {
        TProperties& p = *this->owner();
        this->put(IDC_STATUS_UPTIME, uptime{p.uptime});
        this->put(IDC_STATUS_VERSION, p.status.Version ? static_cast<const WCHAR*>(p.status.Version) : u"");
        this->put(IDC_STATUS_LOCAL, local_status_label(p.status.Redundancy.Local));
    }

private:
    krx::com::com_ptr<IKrxTimerCallback> m_ticker;
    std::shared_ptr<bool> m_alive;
};

// The list's text is the working copy of the peer addresses: the buttons change rows only, and
// save_controls parses the rows back into the record. Cancelled edits therefore never reach the
// owner's address array.
template <class T, class TProperties>
class CRynRedundancyPage : public CBasePropertyPage<T, TProperties, IDD_REDUNDANCY_PAGE> {
public:
    using CBasePropertyPage<T, TProperties, IDD_REDUNDANCY_PAGE>::CBasePropertyPage;

    void on_init_dialog() { insert_column(list(), 0, u"Address", 168, LVCFMT_CENTER); }

    void load_controls() {
        RYN_REDUNDANCY_DATA& r = this->owner()->data.Redundancy;
        this->put(IDC_PRIORITY, integer<ULONG>{r.Priority});
        this->put(IDC_RETRY_DELAY, duration{r.RetryDelay});
        this->put(IDC_RETRY_COUNT, integer<ULONG>{r.RetryCount});
        this->put_check(IDC_ENABLED, r.Enabled != 0);
        this->put_check(IDC_AUTO_ACTIVATE, r.AutoActivate != 0);
        this->put_check(IDC_AUTO_SYNCHRONIZE, r.AutoSynchronize != 0);
        // The list is emptied first, as a second load would otherwise append the same addresses
        // again.
        SendMessageW(list(), LVM_DELETEALLITEMS, 0, 0);
        for (ULONG i = 0; r.Addresses.Items && i < r.Addresses.Count; ++i)
            append_address(r.Addresses.Items[i]);
        const SYSTEMTIME daily = local_of(r.SyncHour, r.SyncMinute);
        SendDlgItemMessageW(this->m_hWnd, IDC_SYNC_TIME, DTM_SETSYSTEMTIME, GDT_VALID,
                            reinterpret_cast<LPARAM>(&daily));
        update_failover();
    }

    void save_controls() {
        RYN_REDUNDANCY_DATA& r = this->owner()->data.Redundancy;
        // The scalar fields are stored one by one as they are read. If a later field throws, the
        // earlier ones have already changed in the record.
        integer<ULONG> number{};
        this->take(IDC_PRIORITY, number);
        r.Priority = number.value;
        duration delay{};
        this->take(IDC_RETRY_DELAY, delay);
        r.RetryDelay = delay.value;
        this->take(IDC_RETRY_COUNT, number);
        r.RetryCount = number.value;
        r.Enabled = this->take_check(IDC_ENABLED) ? 1 : 0;
        r.AutoActivate = this->take_check(IDC_AUTO_ACTIVATE) ? 1 : 0;
        r.AutoSynchronize = this->take_check(IDC_AUTO_SYNCHRONIZE) ? 1 : 0;
        SYSTEMTIME daily{};
        // The current time is filled in beforehand so that the conversion below has a valid date
        // and time even if the picker writes nothing.
        GetLocalTime(&daily);
        SendDlgItemMessageW(this->m_hWnd, IDC_SYNC_TIME, DTM_GETSYSTEMTIME, 0,
                            reinterpret_cast<LPARAM>(&daily));
        utc_of(daily, r.SyncHour, r.SyncMinute);
        // The cells are parsed without take, so the current control is set by hand to the list
        // before a cell can throw.
        this->m_current = IDC_PEERS;
        const int rows = row_count(list());
        std::vector<ULONG> addresses;
        for (int i = 0; i < rows; ++i) {
            std::u16string text = cell_text(list(), i, 0);
            io::text::input in(text.data(), text.data() + text.size());
            addresses.push_back(io::text::read<dotted>(in).value);
        }
        // The extra byte keeps the request above zero for an empty list, so Items is then a real
        // pointer with a Count of 0. All rows are parsed and the new block is allocated before the
        // old one is freed; an error up to here leaves the previous addresses intact.
        auto* items = static_cast<ULONG*>(CoTaskMemAlloc(addresses.size() * sizeof(ULONG) + 1));
        if (!items)
            com::raise(E_OUTOFMEMORY, nullptr);
        if (!addresses.empty())
            std::memcpy(items, addresses.data(), addresses.size() * sizeof(ULONG));
        CoTaskMemFree(r.Addresses.Items);
        r.Addresses.Items = items;
        r.Addresses.Count = static_cast<ULONG>(addresses.size());
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // Only a change of the time picker is handled; every other notification is returned as
            // unhandled.
            if (header->idFrom != IDC_SYNC_TIME || header->code != DTN_DATETIMECHANGE)
                return false;
            this->set_modified();
            return true;
        }
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        if (clicked(wParam, IDC_ADD_PEER)) {
            CRedundantServerDlg dialog(0);
            if (dialog.DoModal(this->m_hWnd) == IDOK) {
                append_address(dialog.address);
                this->set_modified();
            }
            return true;
        }
        if (clicked(wParam, IDC_MODIFY)) {
            const int row = selected_row(list());
            if (row < 0)
                return true;
            std::u16string text = cell_text(list(), row, 0);
            io::text::input in(text.data(), text.data() + text.size());
            ULONG address = 0;
            com::ignore_errors([&] { address = io::text::read<dotted>(in).value; });
            CRedundantServerDlg dialog(address);
            if (dialog.DoModal(this->m_hWnd) == IDOK) {
                WCHAR cell[32];
                io::text::output_stream<WCHAR> out(cell);
                out << dotted{dialog.address};
                set_cell(list(), row, 0, cell);
                this->set_modified();
            }
            return true;
        }
        if (clicked(wParam, IDC_REMOVE)) {
            const int row = selected_row(list());
            if (row < 0)
                return true;
            if (MessageBoxW(this->m_hWnd, u"You are about to remove the selected server.\nAre You Sure?",
                            u"Question", MB_YESNO | MB_ICONQUESTION) == IDYES) {
                SendMessageW(list(), LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
                this->set_modified();
            }
            return true;
        }
        if (clicked(wParam, IDC_AUTO_SYNCHRONIZE)) {
            // The time picker is usable only while automatic synchronisation is ticked. The click
            // arrives after the box has changed, so its state is already the new one, assuming an
            // automatic check box.
            EnableWindow(GetDlgItem(this->m_hWnd, IDC_SYNC_TIME),
                         IsDlgButtonChecked(this->m_hWnd, IDC_AUTO_SYNCHRONIZE) == BST_CHECKED);
            this->set_modified();
            return true;
        }
        if (clicked(wParam, IDC_ENABLED) || clicked(wParam, IDC_AUTO_ACTIVATE)) {
            this->set_modified();
            return true;
        }
        if (HIWORD(wParam) == EN_CHANGE) {
            // The failover time depends on the delay and the count alone. A change in any other
            // field, the failover field included, neither recomputes it nor goes through this test
            // as an edit, so writing the result cannot set off another round.
            if (id == IDC_RETRY_DELAY || id == IDC_RETRY_COUNT)
                update_failover();
            if (id == IDC_PRIORITY || id == IDC_RETRY_DELAY || id == IDC_RETRY_COUNT)
                this->set_modified();
            return true;
        }
        return false;
    }

private:
    HWND list() const { return GetDlgItem(this->m_hWnd, IDC_PEERS); }

    void append_address(ULONG address) {
        listview::stream cells(list());
        cells << listview::new_row << dotted{address};
    }

    // The failover time, count x delay x 2, in 64 bits: beyond what a duration holds, or with a field that
    // does not read, it is "N/A".
    void update_failover() {
        WCHAR text[1024];
        GetDlgItemTextW(this->m_hWnd, IDC_RETRY_DELAY, text, 1024);
        WCHAR count_text[1024];
        GetDlgItemTextW(this->m_hWnd, IDC_RETRY_COUNT, count_text, 1024);
        std::uint64_t failover = 0;
        bool readable = true;
        // This runs on every keystroke, so half-typed fields are normal and must not raise an
        // error. A count of 3 and a delay value of 5000 give 30000. A count of 3 with
        // 2,000,000,000 gives 12,000,000,000, above the 32-bit limit of 4,294,967,295, and shows
        // "N/A".
        try {
            io::text::input delay_in(text);
            duration delay = io::text::read<duration>(delay_in);
            io::text::input count_in(count_text);
            integer<ULONG> count = io::text::read<integer<ULONG>>(count_in);
            failover = std::uint64_t{count.value} * delay.value * 2;
        } catch (const ::error&) {
            readable = false;
        }
        // The current control is put back afterwards, so this recalculation leaves no trace in the
        // page's own bookkeeping.
        const int saved = this->m_current;
        if (readable && failover <= 0xFFFFFFFFull)
            this->put(IDC_FAILOVER_TIME, duration{static_cast<std::uint32_t>(failover)});
        else
            SetDlgItemTextW(this->m_hWnd, IDC_FAILOVER_TIME, u"N/A");
        this->m_current = saved;
    }

    // The daily time stored in UTC, shown on today's date in local time, and back.
    static SYSTEMTIME local_of(ULONG hour, ULONG minute) {
        SYSTEMTIME at{};
        GetSystemTime(&at);
        // The remainders keep the time valid for SystemTimeToFileTime, which rejects an hour of 24
        // or more: 25 becomes 1. At two hours ahead of UTC, a stored 22:30 is shown as 00:30. If a
        // conversion fails, the UTC time is shown unchanged.
        at.wHour = static_cast<WORD>(hour % 24);
        at.wMinute = static_cast<WORD>(minute % 60);
        at.wSecond = 0;
        at.wMilliseconds = 0;
        FILETIME utc{}, local{};
        SYSTEMTIME shown = at;
        if (SystemTimeToFileTime(&at, &utc) && FileTimeToLocalFileTime(&utc, &local))
            FileTimeToSystemTime(&local, &shown);
        return shown;
    }
    static void utc_of(SYSTEMTIME at, ULONG& hour, ULONG& minute) {
        at.wSecond = 0;
        at.wMilliseconds = 0;
        FILETIME local{}, utc{};
        // The reverse of local_of: at two hours ahead of UTC, 00:30 becomes 22:30 of the day
        // before. The date is dropped, as only hour and minute are stored. If a conversion fails,
        // the entered time is kept as it is.
        SYSTEMTIME stored = at;
        if (SystemTimeToFileTime(&at, &local) && LocalFileTimeToFileTime(&local, &utc))
            FileTimeToSystemTime(&utc, &stored);
        hour = stored.wHour;
        minute = stored.wMinute;
    }
};

// Each row owns a heap record through its item data, and the cells only display it. on_set_active
// builds the rows from the owner's data and on_kill_active writes them back and drops them, so
// between the two the rows are the valid copy.
template <class T, class TProperties>
class CTrapsPage : public CBasePropertyPage<T, TProperties, IDD_TRAPS_PAGE> {
public:
    using CBasePropertyPage<T, TProperties, IDD_TRAPS_PAGE>::CBasePropertyPage;

    void on_init_dialog() {
        insert_column(list(), 0, u"Address", 125, LVCFMT_LEFT);
        insert_column(list(), 1, u"Port", 50, LVCFMT_LEFT);
        insert_column(list(), 2, u"Community", 80, LVCFMT_LEFT);
    }
    void on_destroy() { drop_rows(); }

    void on_set_active() {
        // Rows left from an earlier activation are freed first; otherwise they would appear twice.
        drop_rows();
        const SNMP_TRAP_DATA& traps = this->owner()->data.SnmpTrap;
        for (ULONG i = 0; traps.Items && i < traps.Count; ++i)
            append(traps.Items[i]);
    }

    void on_kill_active() {
        SNMP_TRAP_DATA& traps = this->owner()->data.SnmpTrap;
        const int rows = row_count(list());
        std::vector<const SNMP_DESTINATION*> held;
        for (int i = 0; i < rows; ++i)
            held.push_back(row_data(i));
        auto* items =
            static_cast<SNMP_DESTINATION*>(CoTaskMemAlloc(held.size() * sizeof(SNMP_DESTINATION) + 1));
        if (!items)
            com::raise(E_OUTOFMEMORY, nullptr);
        // The entries must be zero before assign_destination, which frees the target's old
        // Community. A row without a record stays a zeroed entry, so Count still equals the number
        // of rows.
        std::memset(items, 0, held.size() * sizeof(SNMP_DESTINATION));
        for (std::size_t i = 0; i < held.size(); ++i)
            if (held[i])
                assign_destination(items[i], *held[i]);
        // The old array goes only after every copy has succeeded. The rows are dropped last,
        // because the copies are made from their records.
        for (ULONG i = 0; traps.Items && i < traps.Count; ++i)
            free_destination(traps.Items[i]);
        CoTaskMemFree(traps.Items);
        traps.Items = items;
        traps.Count = static_cast<ULONG>(held.size());
        drop_rows();
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND)
            return false;
        if (clicked(wParam, IDC_INSERT_TRAP)) {
            SNMP_DESTINATION fresh{};
            fresh.Port = 162;
            std::u16string community = default_community();
            // The text is borrowed from the local string, so fresh must never be passed to
            // free_destination. The dialog copies it on construction.
            fresh.Community = const_cast<LPWSTR>(community.c_str());
            CNewSnmpMgrDlg dialog(fresh);
            if (dialog.DoModal(this->m_hWnd) == IDOK) {
                append(dialog.destination);
                this->set_modified();
            }
            return true;
        }
        if (clicked(wParam, IDC_MODIFY)) {
            const int row = selected_row(list());
            SNMP_DESTINATION* held = row < 0 ? nullptr : row_data(row);
            if (!held)
                return true;
            CNewSnmpMgrDlg dialog(*held);
            if (dialog.DoModal(this->m_hWnd) == IDOK) {
                // The row's record is changed in place, so the item data stays valid and only the
                // cells have to be rewritten.
                assign_destination(*held, dialog.destination);
                write_cells(row, *held);
                this->set_modified();
            }
            return true;
        }
        if (clicked(wParam, IDC_REMOVE)) {
            const int row = selected_row(list());
            if (row < 0)
                return true;
            // The record is freed before the row goes, since the row holds the only pointer to it.
            delete_held(row_data(row));
            SendMessageW(list(), LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
            this->set_modified();
            return true;
        }
        return false;
    }

    // The community a new destination starts with: the console's setting, "tundra" without one.
    static std::u16string default_community() {
        WCHAR text[256] = {};
        // The size is in bytes and leaves out the last WCHAR, so the zeroed buffer ends in a
        // terminator even if the stored value has none. A longer value makes the query fail, and a
        // value of another type is ignored; both keep the default. An empty string value is
        // accepted as it is.
        DWORD type = 0, size = sizeof text - sizeof(WCHAR);
        HKEY key = nullptr;
        std::u16string community = u"tundra";
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, console_settings_key, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            if (RegQueryValueExW(key, trap_community_value, nullptr, &type, reinterpret_cast<BYTE*>(text),
                                 &size) == ERROR_SUCCESS &&
                type == REG_SZ)
                community = text;
            RegCloseKey(key);
        }
        return community;
    }

private:
    HWND list() const { return GetDlgItem(this->m_hWnd, IDC_TRAPS); }

    SNMP_DESTINATION* row_data(int row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(list(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return reinterpret_cast<SNMP_DESTINATION*>(item.lParam);
    }

    // Accepts null, which row_data gives for a row without item data.
    static void delete_held(SNMP_DESTINATION* held) {
        if (!held)
            return;
        free_destination(*held);
        delete held;
    }

    void append(const SNMP_DESTINATION& destination) {
        // The unique_ptr owns the record while the cells are written, so an exception frees the
        // record, though not its Community. Release comes last, once the row carries the pointer.
        auto held = std::make_unique<SNMP_DESTINATION>();
        assign_destination(*held, destination);
        listview::stream cells(list());
        cells << listview::new_row << dotted{held->Address} << listview::next_cell
              << integer<ULONG>{held->Port} << listview::next_cell
              << (held->Community ? static_cast<const WCHAR*>(held->Community) : u"") << listview::next_cell
              << listview::item_data(held.get());
        held.release();
    }

    void write_cells(int row, const SNMP_DESTINATION& d) {
        listview::stream cells(list(), row, 0);
        cells << dotted{d.Address} << listview::next_cell << integer<ULONG>{d.Port} << listview::next_cell
              << (d.Community ? static_cast<const WCHAR*>(d.Community) : u"") << listview::next_cell;
    }

    void drop_rows() {
        // Without a window there is no list to ask. Deleting the list's items does not free what
        // their item data points to, so the records go first.
        if (!this->m_hWnd)
            return;
        const int rows = row_count(list());
        for (int i = 0; i < rows; ++i)
            delete_held(row_data(i));
        SendMessageW(list(), LVM_DELETEALLITEMS, 0, 0);
    }
};

} // namespace

HPROPSHEETPAGE CRynProperties::create_page(UINT index) {
    // Indexes run from 0 to page_count() - 1; the default branch serves index 2.
    switch (index) {
    case 0:
        return CSimplePage<CRynProperties, CRynGeneralPage>::create(this);
    case 1:
        return CSimplePage<CRynProperties, CRynRedundancyPage>::create(this);
    default:
        return CSimplePage<CRynProperties, CTrapsPage>::create(this);
    }
}

} // namespace ryn_ui
