// A device's sheet (CDeviceProperties): the page "General" (423: the name to edit, the type's label and
// the address shown) and, for a device with a modem side, the page "Modem" (1275: the in-band and
// allocatable flags and the carrier type), over edited copies of the device's records that Apply writes
// back whole.
#pragma once

#include <panekit/templates.h>

#include <win/prsht.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>

#include <cstdint>

namespace pelc {

class CDeviceProperties : public CComObjectRootEx<CComSingleThreadModel>,
                          public CBaseProperties<CDeviceProperties, IDeviceX> {
public:
    BEGIN_COM_MAP(CDeviceProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void FinalRelease();

    // The modem side, when the device has one.
    HRESULT on_initialize();
    // The status and the modem's settings read; nothing of the copies changes when either read fails.
    void load();
    // The name, then the modem's settings; the first refusal ends it.
    void save();
    UINT page_count() { return m_modem ? 2 : 1; }
    HPROPSHEETPAGE create_page(UINT index);

    std::uint32_t type = 0;
    std::int32_t address = 0;
    MODEMPROPS modem{};
    DEVICEPROPS device{};

private:
    krx::com::com_ptr<IModemX> m_modem;
};

} // namespace pelc
