/*
 * Shows a device's name and modem flags on property pages and writes the edits back. load copies
 * the device's state into the properties object, the pages move it between that object and their
 * controls, and save sends it to the device. The object owns the name's memory and the modem's
 * allocator reference, so code that replaces either must free or release the old one. The modem
 * part is read and written only if the device offers IModemX.
 */
#include "device_pages.h"

#include "pelc_resource_ids.h"

#include <panekit/dialogs.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/labels/general.h>
#include <foundation/labels/option.h>

#include <win/combaseapi.h>

#include <cstddef>
#include <cstring>
#include <utility>

namespace pelc {

namespace device_pages {

constexpr ULONG flag_inband = 0x01;
constexpr ULONG flag_allocatable = 0x04;
// The carrier is one value in four bits, not a set of flags, so it is compared whole after
// masking: flags 0x25 give 0x20, tidal, with inband and allocatable set beside it.
constexpr ULONG carrier_field = 0xF0;
constexpr ULONG carrier_scpc = 0x10;
constexpr ULONG carrier_tidal = 0x20;

// "General": the name; the type's label and the address only shown.
template <class T, class TProperties>
class CGeneralPage : public CBasePropertyPage<T, TProperties, IDD_DEVICE_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_DEVICE_GENERAL>::CBasePropertyPage;

    void load_controls() {
        TProperties& p = *this->owner();
        this->m_current = IDC_DEVICE_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_DEVICE_NAME, p.device.Name ? p.device.Name : u"");
        const WCHAR* label =
            labels::label_of_code(device_type::options, static_cast<std::uint8_t>(p.type & 0xFF));
        // The lookup above sees only the low byte, so the full type is tested as well: 456 (0x1C8)
        // would otherwise be shown with the label of type 200.
        this->put(IDC_DEVICE_TYPE, p.type <= 0xFF && label ? label : u"(invalid)");
        this->put(IDC_DEVICE_ADDRESS, integer<int>{p.address});
    }
    void save_controls() {
        TProperties& p = *this->owner();
        this->m_current = IDC_DEVICE_NAME;
        const int length = GetWindowTextLengthW(GetDlgItem(this->m_hWnd, IDC_DEVICE_NAME));
        // Reallocates the owned block, or allocates one if there was no name. On failure the old
        // block stays valid and device.Name still points to it, so the pointer is replaced only
        // after the check.
        auto* name = static_cast<WCHAR*>(
            CoTaskMemRealloc(p.device.Name, (static_cast<std::size_t>(length) + 1) * sizeof(WCHAR)));
        if (!name)
            throw generic_error(u"unable to allocate memory for text");
        p.device.Name = name;
        // The block may still hold the old text. Ending it here leaves an empty name if no text is
        // copied.
        name[0] = 0;
        GetDlgItemTextW(this->m_hWnd, IDC_DEVICE_NAME, name, length + 1);
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_COMMAND && LOWORD(wParam) == IDC_DEVICE_NAME && HIWORD(wParam) == EN_CHANGE)
            this->set_modified();
        return false;
    }
};

// "Modem": the flags rebuilt from the controls alone when the page is left.
template <class T, class TProperties>
class CModemPage : public CBasePropertyPage<T, TProperties, IDD_DEVICE_MODEM> {
public:
    using CBasePropertyPage<T, TProperties, IDD_DEVICE_MODEM>::CBasePropertyPage;

    void load_controls() {
        const ULONG flags = this->owner()->modem.Flags;
        this->put_check(IDC_DEVICE_INBAND, (flags & flag_inband) != 0);
        this->put_check(IDC_DEVICE_ALLOCATABLE, (flags & flag_allocatable) != 0);
        const ULONG carrier = flags & carrier_field;
        // A carrier value other than the three known ones, such as 0x30, leaves all three buttons
        // unchecked.
        this->put_check(IDC_CARRIER_NONE, carrier == 0);
        this->put_check(IDC_CARRIER_SCPC, carrier == carrier_scpc);
        this->put_check(IDC_CARRIER_TIDAL, carrier == carrier_tidal);
    }
    void save_controls() {
        ULONG flags = 0;
        if (this->take_check(IDC_DEVICE_INBAND))
            flags |= flag_inband;
        if (this->take_check(IDC_DEVICE_ALLOCATABLE))
            flags |= flag_allocatable;
        // No test for the "none" button is needed: with neither of these checked the carrier bits
        // stay 0, which is what load_controls shows as none.
        if (this->take_check(IDC_CARRIER_SCPC))
            flags |= carrier_scpc;
        else if (this->take_check(IDC_CARRIER_TIDAL))
            flags |= carrier_tidal;
        this->owner()->modem.Flags = flags;
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
            this->set_modified();
        return false;
    }
};

// The pointer is cleared before Release is called, so a second call on the same properties does
// nothing.
void release_allocator(MODEMPROPS& props) noexcept {
    if (props.Allocator)
        std::exchange(props.Allocator, nullptr)->Release();
}

} // namespace device_pages

void CDeviceProperties::FinalRelease() {
    CoTaskMemFree(std::exchange(device.Name, nullptr));
    device_pages::release_allocator(modem);
}

HRESULT CDeviceProperties::on_initialize() {
    m_modem.reset();
    // The result is deliberately not returned: a device without IModemX leaves m_modem null, and
    // load and save then skip the modem part.
    server()->QueryInterface(IID_IModemX, m_modem.put_void());
    return S_OK;
}

void CDeviceProperties::load() {
    DEVICESTATUS status{};
    com::check(server()->ReadStatus(&status));
    // Frees the name returned by ReadStatus on every way out, including the throws below.
    struct free_name {
        DEVICESTATUS& status;
        ~free_name() { CoTaskMemFree(status.Props.Name); }
    } free{status};
    MODEMPROPS read{};
    if (m_modem)
        com::check(m_modem->ReadProps(&read));
    // A null name counts as length 0 and is stored as an empty string, so device.Name is never
    // null after a successful load.
    const std::size_t length = status.Props.Name ? std::char_traits<WCHAR>::length(status.Props.Name) : 0;
    auto* name = static_cast<WCHAR*>(CoTaskMemRealloc(device.Name, (length + 1) * sizeof(WCHAR)));
    if (!name) {
        // The properties just read hold an allocator reference that nothing else would release
        // once the exception leaves.
        device_pages::release_allocator(read);
        com::raise(E_OUTOFMEMORY, nullptr);
    }
    // Nothing from here on can fail. All reads and the allocation come first, so a failed load
    // leaves the earlier name, type, address and modem properties in place.
    device.Name = name;
    if (length)
        std::memcpy(name, status.Props.Name, length * sizeof(WCHAR));
    name[length] = 0;
    type = status.Type;
    address = static_cast<std::int32_t>(status.Address);
    if (m_modem) {
        // The old reference is released before the copy overwrites it; the copy then takes over
        // the one in read, which must not be released here.
        device_pages::release_allocator(modem);
        modem = read;
    }
}

void CDeviceProperties::save() {
    // A failure here throws before the modem properties are written.
    com::check(server()->WriteProps(&device));
    if (m_modem)
        com::check(m_modem->WriteProps(&modem));
}

HPROPSHEETPAGE CDeviceProperties::create_page(UINT index) {
    // Index 0 is the "General" page; any other index gives the "Modem" page.
    if (index == 0)
        return CSimplePage<CDeviceProperties, device_pages::CGeneralPage>::create(this);
    return CSimplePage<CDeviceProperties, device_pages::CModemPage>::create(this);
}

} // namespace pelc
