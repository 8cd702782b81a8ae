// The sheets of an RT3180 unit, modulator and demodulator: each over an edited copy of the object's data
// record that Apply writes whole and Revert reads again, with its page "General" (1276 the unit: name,
// the address and mask shown only, the auto-home timeout in minutes, the FIPS blocks per frame and the
// heartbeat; 1277 the modulator: the name; 1278 the demodulator: the name and its three flags). The
// unit's sheet adds the stored-configurations page over the unit's IUnitConfigs.
#pragma once

#include <panekit/templates.h>

#include <win/combaseapi.h>
#include <win/prsht.h>
#include <xolm/xolm.h>

#include <utility>

namespace pelc::rt3180_pages {

template <class TProperties, class I, class Data>
class properties : public CComObjectRootEx<CComSingleThreadModel>, public CBaseProperties<TProperties, I> {
public:
    void FinalRelease() { CoTaskMemFree(std::exchange(data.Name, nullptr)); }

    void load() {
        Data read{};
        com::check(this->server()->ReadData(&read));
        CoTaskMemFree(data.Name);
        data = read;
    }
    void save() { com::check(this->server()->WriteData(&data)); }
    UINT page_count() { return 1; }

    Data data{};
};

class unit_properties : public properties<unit_properties, IRT3180Unit, RT3180_DATA> {
public:
    BEGIN_COM_MAP(unit_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    // General, then the unit's stored configurations.
    UINT page_count() { return 2; }
    HPROPSHEETPAGE create_page(UINT index);
};

class modulator_properties : public properties<modulator_properties, IRT3180Modulator, RT3180_MOD_DATA> {
public:
    BEGIN_COM_MAP(modulator_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    HPROPSHEETPAGE create_page(UINT index);
};

class demodulator_properties
    : public properties<demodulator_properties, IRT3180Demodulator, RT3180_DEMOD_DATA> {
public:
    BEGIN_COM_MAP(demodulator_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    HPROPSHEETPAGE create_page(UINT index);
};

} // namespace pelc::rt3180_pages
