#include "rt3180_pages.h"

#include "pelc_resource_ids.h"
#include "stored_configurations.h"

#include <panekit/dialogs.h>

#include <foundation/com/error.h>
#include <foundation/decimal.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/text/errors.h>
#include <foundation/text/narrow.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <xolm/unit_config.h>

#include <krx/com/ptr.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelc::rt3180_pages {

namespace {

constexpr std::int64_t milliseconds_per_minute = 60000;

// The name edit's text into the record's task-memory string.
void take_name(HWND page, WCHAR*& name) {
    const int length = GetWindowTextLengthW(GetDlgItem(page, IDC_RT3180_NAME));
    auto* text =
        static_cast<WCHAR*>(CoTaskMemRealloc(name, (static_cast<std::size_t>(length) + 1) * sizeof(WCHAR)));
    if (!text)
        throw generic_error(u"unable to allocate memory for text");
    name = text;
    text[0] = 0;
    GetDlgItemTextW(page, IDC_RT3180_NAME, text, length + 1);
}

std::u16string text_of(HWND page, int id) {
    WCHAR text[1024] = {};
    GetDlgItemTextW(page, id, text, 1024);
    return text;
}

// Minutes typed into the stored milliseconds: a negative value, one past 32 bits or one with a fraction of
// a millisecond is refused.
ULONG minutes_to_milliseconds(const decimal& minutes) {
    const decimal milliseconds = minutes * decimal(milliseconds_per_minute);
    if (milliseconds.exponent() < 0)
        throw generic_error(u"The timeout must be a whole number of milliseconds.");
    return text::narrow<std::uint32_t>(milliseconds.to_integer(), text::negative_error::unexpected_negative);
}

bool command_of(UINT message, WPARAM wParam, int id, WORD code) {
    return message == WM_COMMAND && LOWORD(wParam) == id && HIWORD(wParam) == code;
}

} // namespace

// The page templates, named: the sheets' page classes derive from them.
namespace pages {

// The unit's "General": the name, the address and mask shown only, the auto-home timeout in minutes, the
// FIPS blocks per frame (0 to 255) and the heartbeat.
template <class T, class TProperties>
class CUnitGeneralPage : public CBasePropertyPage<T, TProperties, IDD_RT3180_UNIT_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_RT3180_UNIT_GENERAL>::CBasePropertyPage;

    void load_controls() {
        const RT3180_DATA& d = this->owner()->data;
        this->m_current = IDC_RT3180_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_RT3180_NAME, d.Name ? d.Name : u"");
        this->m_current = IDC_RT3180_ADDRESS;
        SendDlgItemMessageW(this->m_hWnd, IDC_RT3180_ADDRESS, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(d.IpAddress));
        this->m_current = IDC_RT3180_MASK;
        SendDlgItemMessageW(this->m_hWnd, IDC_RT3180_MASK, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(d.SubnetMask));
        this->put(IDC_RT3180_AUTO_HOME, decimal(d.AutoHomeStateTimeout) / decimal(milliseconds_per_minute));
        m_shown_minutes = text_of(this->m_hWnd, IDC_RT3180_AUTO_HOME);
        m_shown_timeout = d.AutoHomeStateTimeout;
        this->put(IDC_RT3180_FIPS, integer<unsigned char>{d.FipsRate});
        this->put_check(IDC_RT3180_HEARTBEAT, d.HeartBeatEnabled != 0);
    }

    void save_controls() {
        RT3180_DATA& d = this->owner()->data;
        this->m_current = IDC_RT3180_NAME;
        take_name(this->m_hWnd, d.Name);
        DWORD address = 0;
        this->m_current = IDC_RT3180_ADDRESS;
        SendDlgItemMessageW(this->m_hWnd, IDC_RT3180_ADDRESS, IPM_GETADDRESS, 0,
                            reinterpret_cast<LPARAM>(&address));
        d.IpAddress = address;
        address = 0;
        this->m_current = IDC_RT3180_MASK;
        SendDlgItemMessageW(this->m_hWnd, IDC_RT3180_MASK, IPM_GETADDRESS, 0,
                            reinterpret_cast<LPARAM>(&address));
        d.SubnetMask = address;
        // The minutes as shown keep the stored value exactly (a third of a minute shows as a cut decimal).
        ULONG timeout = m_shown_timeout;
        this->m_current = IDC_RT3180_AUTO_HOME;
        if (const std::u16string typed = text_of(this->m_hWnd, IDC_RT3180_AUTO_HOME);
            typed != m_shown_minutes) {
            io::text::input in(typed.c_str());
            const decimal minutes = io::text::read<decimal>(in);
            // Text after the number is no number either.
            if (in.remaining() != 0)
                throw generic_error(u"decimal expected");
            timeout = minutes_to_milliseconds(minutes);
        }
        // 0 to 255: a larger count is refused, never stored as its low byte.
        integer<unsigned char> fips{};
        this->take(IDC_RT3180_FIPS, fips);
        const bool heartbeat = this->take_check(IDC_RT3180_HEARTBEAT);
        d.AutoHomeStateTimeout = timeout;
        d.FipsRate = fips.value;
        d.HeartBeatEnabled = heartbeat ? 1 : 0;
        m_shown_minutes = text_of(this->m_hWnd, IDC_RT3180_AUTO_HOME);
        m_shown_timeout = timeout;
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (command_of(message, wParam, IDC_RT3180_NAME, EN_CHANGE) ||
            command_of(message, wParam, IDC_RT3180_AUTO_HOME, EN_CHANGE) ||
            command_of(message, wParam, IDC_RT3180_MASK, EN_CHANGE) ||
            command_of(message, wParam, IDC_RT3180_FIPS, EN_CHANGE) ||
            command_of(message, wParam, IDC_RT3180_HEARTBEAT, BN_CLICKED))
            this->set_modified();
        return false;
    }

private:
    std::u16string m_shown_minutes;
    ULONG m_shown_timeout = 0;
};

// The modulator's "General": the name; Apply writes it with the Allocatable value read.
template <class T, class TProperties>
class CModulatorGeneralPage : public CBasePropertyPage<T, TProperties, IDD_RT3180_MODULATOR_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_RT3180_MODULATOR_GENERAL>::CBasePropertyPage;

    void load_controls() {
        const RT3180_MOD_DATA& d = this->owner()->data;
        this->m_current = IDC_RT3180_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_RT3180_NAME, d.Name ? d.Name : u"");
    }
    void save_controls() {
        this->m_current = IDC_RT3180_NAME;
        take_name(this->m_hWnd, this->owner()->data.Name);
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (command_of(message, wParam, IDC_RT3180_NAME, EN_CHANGE))
            this->set_modified();
        return false;
    }
};

// The demodulator's "General": the name and the flags Burst Controller, Allocatable, Unlock Alarm Mask.
template <class T, class TProperties>
class CDemodulatorGeneralPage : public CBasePropertyPage<T, TProperties, IDD_RT3180_DEMODULATOR_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_RT3180_DEMODULATOR_GENERAL>::CBasePropertyPage;

    void load_controls() {
        const RT3180_DEMOD_DATA& d = this->owner()->data;
        this->m_current = IDC_RT3180_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_RT3180_NAME, d.Name ? d.Name : u"");
        this->put_check(IDC_RT3180_ALLOCATABLE, d.Allocatable != 0);
        this->put_check(IDC_RT3180_BURST_CONTROLLER, d.BurstController != 0);
        this->put_check(IDC_RT3180_UNLOCK_ALARM_MASK, d.UnlockAlarmMask != 0);
    }
    void save_controls() {
        RT3180_DEMOD_DATA& d = this->owner()->data;
        this->m_current = IDC_RT3180_NAME;
        take_name(this->m_hWnd, d.Name);
        d.Allocatable = this->take_check(IDC_RT3180_ALLOCATABLE) ? 1 : 0;
        d.BurstController = this->take_check(IDC_RT3180_BURST_CONTROLLER) ? 1 : 0;
        d.UnlockAlarmMask = this->take_check(IDC_RT3180_UNLOCK_ALARM_MASK) ? 1 : 0;
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (command_of(message, wParam, IDC_RT3180_NAME, EN_CHANGE) ||
            command_of(message, wParam, IDC_RT3180_ALLOCATABLE, BN_CLICKED) ||
            command_of(message, wParam, IDC_RT3180_BURST_CONTROLLER, BN_CLICKED) ||
            command_of(message, wParam, IDC_RT3180_UNLOCK_ALARM_MASK, BN_CLICKED))
            this->set_modified();
        return false;
    }
};

} // namespace pages

HPROPSHEETPAGE unit_properties::create_page(UINT index) {
    if (index == 0) {
        // A unit without stored configurations fails here, before a page is made that nobody would
        // destroy (the sheet's pages are the caller's only when all were made).
        krx::com::com_ptr<IUnitConfigs> configurations;
        com::check(server()->QueryInterface(IID_IUnitConfigs, configurations.put_void()));
        return CSimplePage<unit_properties, pages::CUnitGeneralPage>::create(this);
    }
    return create_configs_page(server());
}
HPROPSHEETPAGE modulator_properties::create_page(UINT) {
    return CSimplePage<modulator_properties, pages::CModulatorGeneralPage>::create(this);
}
HPROPSHEETPAGE demodulator_properties::create_page(UINT) {
    return CSimplePage<demodulator_properties, pages::CDemodulatorGeneralPage>::create(this);
}

} // namespace pelc::rt3180_pages
