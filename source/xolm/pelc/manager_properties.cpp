/*
 * Holds one copy of the manager's record and lets the dialog pages edit it between load() and
 * save(). A page's load_controls() writes the copy into its fields, its save_controls() parses
 * them back, and save() sends the record whole, so what the pages leave alone goes back as it was
 * read. The shared page template supplies the parsing and the change notices; its readers note the
 * control in m_current before a parse can throw. The network array inside the record belongs to
 * the properties object, which frees it on reload and at the end.
 */
#include "manager_properties.h"

#include "pelc_resource_ids.h"
#include "registration_page.h"

#include <panekit/dialogs.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>
#include <foundation/number.h>
#include <foundation/quantities.h>
#include <foundation/text/errors.h>
#include <foundation/text/narrow.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace pelc {

namespace {

// The flowcast rates: whole kbit/s, "Kbps" optional when typed.
struct rate_traits {
    using value_type = std::uint32_t;
    // Factor 1 and offset 0 make the number shown the number stored.
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = u"Kbps";
    static value_type narrow(std::int64_t value) {
        return text::narrow<std::uint32_t>(value, text::negative_error::unexpected_negative);
    }
};

// The guard band: a whole percent, "%" optional when typed.
struct percent_traits {
    using value_type = std::uint32_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = u"%";
    static value_type narrow(std::int64_t value) {
        return text::narrow<std::uint32_t>(value, text::negative_error::unexpected_negative);
    }
};

using hex32 = integer<unsigned long, 16, 0, default_tag>;

// An unsigned hexadecimal number without prefix (either case); the first other character ends it.
std::uint32_t read_hex(io::text::input& in) {
    // A minus is refused outright, while one leading plus is skipped.
    if (in.peek() == u'-')
        throw io::unexpected_value<char>('-');
    if (in.peek() == u'+')
        in.advance(1);
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (WCHAR c = in.peek();; c = in.peek()) {
        const bool digit = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        // Leading zeros never trip the overflow test below, so the digit count is what bounds a
        // long run of them.
        if (!digit || digits == 1000)
            break;
        // Tested before multiplying, because unsigned arithmetic would wrap silently. The limit is
        // 0x0FFFFFFF: after seven F digits an eighth still fits and gives 0xFFFFFFFF, while a
        // further digit after 0x10000000 throws.
        if (value > std::numeric_limits<std::uint32_t>::max() / 16)
            throw text::integer_overflow{};
        value = value * 16 + static_cast<std::uint32_t>(io::text::hex_digit_value(c));
        in.advance(1);
        ++digits;
    }
    // Reached with no digits for an empty field, a lone "+" or text such as "xyz". "0x1F" does not
    // fail: its 0 is a digit and the x ends the number, so it reads as 0.
    if (digits == 0)
        throw io::expected_type<hex32>{};
    return value;
}

// The whole part of the guard band, within what the field shows.
std::uint32_t whole_percent(double value) {
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0 along with zero and negative values.
    if (!(value > 0))
        return 0;
    // Converting a double beyond the target's range is undefined in C++, so larger values,
    // infinity included, are capped before the cast.
    if (value >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    // 12.9 shows as 12, and 12 is what save_controls() then reads back.
    return static_cast<std::uint32_t>(std::trunc(value));
}

// What both pages share: the values read from the start of a field's text (what follows them is not
// examined), the address fields, and the change notices that mark the sheet.
template <class T, class TProperties, UINT IDD>
class manager_page : public CBasePropertyPage<T, TProperties, IDD> {
public:
    using CBasePropertyPage<T, TProperties, IDD>::CBasePropertyPage;

protected:
    // A reference to the owner's single copy, so the pages edit the same record and not one each.
    _MANAGERDATA& data() { return this->owner()->data; }

    template <class V>
    V read(int id) {
        // Set before the parse, so that when it throws m_current still names the field at fault.
        this->m_current = id;
        WCHAR text[1024];
        GetDlgItemTextW(this->m_hWnd, id, text, 1024);
        io::text::input in(text);
        return io::text::read<V>(in);
    }
    // The counterpart of read() for hexadecimal fields, with the same order: id first, then text,
    // then parse.
    std::uint32_t read_hex_field(int id) {
        this->m_current = id;
        WCHAR text[1024];
        GetDlgItemTextW(this->m_hWnd, id, text, 1024);
        io::text::input in(text);
        return read_hex(in);
    }
    void put_address(int id, std::uint32_t address) {
        this->m_current = id;
        SendDlgItemMessageW(this->m_hWnd, id, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    }
    // An empty field reads as 0.
    std::uint32_t take_address(int id) {
        this->m_current = id;
        DWORD address = 0;
        SendDlgItemMessageW(this->m_hWnd, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
        return address;
    }

    // Marks the sheet for an edit change of a listed field or a click of a listed box.
    template <std::size_t E, std::size_t C>
    bool mark_changes(WPARAM wParam, const int (&edits)[E], const int (&checks)[C]) {
        // The notification code picks the list to search, so an id counts only with the notice
        // that belongs to its kind of control. The answer is false even after marking the sheet:
        // the notice is observed, not consumed.
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        bool listed = false;
        if (code == EN_CHANGE)
            for (int e : edits)
                listed = listed || e == id;
        if (code == BN_CLICKED)
            for (int c : checks)
                listed = listed || c == id;
        if (listed)
            this->set_modified();
        return false;
    }
};

// "General": the flowcast rates, TOS value, base port, guard band, the force-restart flag, the two
// addresses and the legacy broadcast mode.
template <class T, class TProperties>
class CTarnwickCommunicationsPage : public manager_page<T, TProperties, IDD_MANAGER_GENERAL> {
public:
    using manager_page<T, TProperties, IDD_MANAGER_GENERAL>::manager_page;

    void load_controls() {
        _MANAGERDATA& d = this->data();
        this->put(IDC_TX_DATARATE, number<rate_traits>{d.TxFlowcastDatarate});
        this->put(IDC_RX_DATARATE, number<rate_traits>{d.RxFlowcastDatarate});
        this->put(IDC_TOS_VALUE, integer<unsigned char>{d.McmTosValue});
        this->put(IDC_BASE_PORT, hex32{d.BasePort});
        // The record keeps the guard band as a double, while the field takes whole numbers only.
        this->put(IDC_GUARDBAND, number<percent_traits>{whole_percent(d.Guardband)});
        // The restart flag is no part of the record; it sits on the owner and goes to the server
        // as a separate argument.
        this->put_check(IDC_FORCE_RESTART, this->owner()->force_restart);
        this->put_address(IDC_LOCAL_ADDRESS, d.LocalAddress);
        this->put_address(IDC_MULTICAST_ADDRESS, d.TxMulticastAddress);
        this->put_check(IDC_LEGACY_BROADCAST, d.LegacyBroadcastMulticastMode != 0);
    }
    void save_controls() {
        // Values go into the shared copy one by one. If the base port fails to parse, both rates
        // and the TOS value have already changed there, but the server has seen nothing, since
        // only save() writes to it.
        _MANAGERDATA& d = this->data();
        d.TxFlowcastDatarate = this->template read<number<rate_traits>>(IDC_TX_DATARATE).value;
        d.RxFlowcastDatarate = this->template read<number<rate_traits>>(IDC_RX_DATARATE).value;
        d.McmTosValue = this->template read<integer<unsigned char>>(IDC_TOS_VALUE).value;
        d.BasePort = this->read_hex_field(IDC_BASE_PORT);
        d.Guardband = this->template read<number<percent_traits>>(IDC_GUARDBAND).value;
        this->owner()->force_restart = this->take_check(IDC_FORCE_RESTART);
        d.LocalAddress = this->take_address(IDC_LOCAL_ADDRESS);
        d.TxMulticastAddress = this->take_address(IDC_MULTICAST_ADDRESS);
        // Any non-zero mode shows as a checked box and is stored back as 1.
        d.LegacyBroadcastMulticastMode = this->take_check(IDC_LEGACY_BROADCAST) ? 1 : 0;
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        // The two address controls stand among the edits because mark_changes() looks for them
        // under EN_CHANGE.
        static constexpr int edits[] = {IDC_GUARDBAND,  IDC_MULTICAST_ADDRESS, IDC_BASE_PORT,
                                        IDC_TOS_VALUE,  IDC_LOCAL_ADDRESS,     IDC_TX_DATARATE,
                                        IDC_RX_DATARATE};
        static constexpr int checks[] = {IDC_FORCE_RESTART, IDC_LEGACY_BROADCAST};
        return message == WM_COMMAND && this->mark_changes(wParam, edits, checks);
    }
};

// "Timeouts": the failure threshold, the retries, the heartbeat and the announcement period.
template <class T, class TProperties>
class CTarnwickMorePage : public manager_page<T, TProperties, IDD_MANAGER_TIMEOUTS> {
public:
    using manager_page<T, TProperties, IDD_MANAGER_TIMEOUTS>::manager_page;
    using time = number<console::time_traits>;
    using count = integer<unsigned int>;

    void load_controls() {
        // Each field has to use the same type here and in save_controls(), time or count, or a
        // value would be read back on another scale than it was shown in.
        _MANAGERDATA& d = this->data();
        this->put(IDC_FAILURE_THRESHOLD, count{d.ModemFailureThreshold});
        this->put(IDC_RETRY_COUNT, count{d.RetryCount});
        this->put(IDC_RETRY_TIMEOUT, time{d.RetryTimeout});
        this->put(IDC_HEARTBEAT_INTERVAL, time{d.HeartBeat.Interval});
        this->put(IDC_HEARTBEAT_TIMEOUT, time{d.HeartBeat.Timeout});
        this->put(IDC_HEARTBEAT_DEBOUNCE, count{d.HeartBeat.Debounce});
        this->put(IDC_ANNOUNCEMENT_PERIOD, time{d.KrxAnnouncementPeriod});
    }
    void save_controls() {
        // As on the other page, a field that fails to parse leaves the ones before it already
        // stored in the copy.
        _MANAGERDATA& d = this->data();
        d.ModemFailureThreshold = this->template read<count>(IDC_FAILURE_THRESHOLD).value;
        d.RetryCount = this->template read<count>(IDC_RETRY_COUNT).value;
        d.RetryTimeout = this->template read<time>(IDC_RETRY_TIMEOUT).value;
        d.HeartBeat.Interval = this->template read<time>(IDC_HEARTBEAT_INTERVAL).value;
        d.HeartBeat.Timeout = this->template read<time>(IDC_HEARTBEAT_TIMEOUT).value;
        d.HeartBeat.Debounce = this->template read<count>(IDC_HEARTBEAT_DEBOUNCE).value;
        d.KrxAnnouncementPeriod = this->template read<time>(IDC_ANNOUNCEMENT_PERIOD).value;
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        // 1773 is on no template; its notices would count all the same.
        static constexpr int edits[] = {1773,
                                        IDC_RETRY_TIMEOUT,
                                        IDC_RETRY_COUNT,
                                        IDC_FAILURE_THRESHOLD,
                                        IDC_HEARTBEAT_TIMEOUT,
                                        IDC_HEARTBEAT_DEBOUNCE,
                                        IDC_ANNOUNCEMENT_PERIOD,
                                        IDC_HEARTBEAT_INTERVAL};
        // This page watches no check boxes, but mark_changes() takes an array by reference and C++
        // has no arrays of length zero, hence the single 0.
        static constexpr int checks[] = {0};
        return message == WM_COMMAND && this->mark_changes(wParam, edits, checks);
    }
};

// Pointer and count are cleared together, so a second call is harmless: CoTaskMemFree ignores
// null.
void free_networks(_MANAGERDATA& d) noexcept {
    CoTaskMemFree(d.NetworkConfigs.Items);
    d.NetworkConfigs.Items = nullptr;
    d.NetworkConfigs.Count = 0;
}

} // namespace

// ATL calls this once the last reference is gone; the record is a plain struct that would not free
// its array by itself.
void CTarnwickProperties::FinalRelease() {
    free_networks(data);
}

void CTarnwickProperties::load() {
    // Read into a local first, because the check throws on failure and the old array must not be
    // freed before the new one is there. The plain assignment then hands the new array over to
    // data, and the local frees nothing. force_restart is left as it was.
    _MANAGERDATA read{};
    com::check(server()->ReadData(&read));
    free_networks(data);
    data = read;
}

void CTarnwickProperties::save() {
    com::check(server()->WriteData(&data, force_restart ? 1 : 0));
    // Reached only when the write succeeded; after a failure the flag stays set and goes along
    // with the next Apply.
    force_restart = false;
}

HPROPSHEETPAGE CTarnwickProperties::create_page(UINT index) {
    // The cases have to cover 0 up to page_count() - 1, so a new page needs both a case here and a
    // higher count there.
    switch (index) {
    case 0:
        return CSimplePage<CTarnwickProperties, CTarnwickCommunicationsPage>::create(this);
    case 1:
        return CSimplePage<CTarnwickProperties, CTarnwickMorePage>::create(this);
    case 2:
        return create_registration_page(this);
    default:
        return nullptr;
    }
}

} // namespace pelc
