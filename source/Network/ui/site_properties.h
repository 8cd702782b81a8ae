// A site's properties object and its "General" page: name, position and the GPS source of a dynamic
// position, read at Revert and written at Apply.
#pragma once

#include "positions.h"

#include <panekit/templates.h>

#include <Network/network.h>
#include <Network/network_shared.h>

#include <Bandwidth/bandwidth_shared.h>

#include <krx/com/ptr.h>

#include <string>

namespace network_console {

// The site's position value and its dynamic position object property.
inline constexpr GUID position_property = PROPERTY_SitePosition;
inline constexpr GUID dynamic_position_property = CLSID_DynamicPositionProperty;

// The site's property bag; bad_pointer when it has none.
krx::com::com_ptr<IProperties> properties_of(IUnknown* object);
// Writes position as the site's position value.
void write_position(IProperties* properties, const site_position& position);

class CSiteProperties : public CComObjectRootEx<CComSingleThreadModel>,
                        public CBaseProperties<CSiteProperties, ISite> {
public:
    BEGIN_COM_MAP(CSiteProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load();
    void save();
    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT index);

    // The edited copy, which the page reads and writes.
    std::u16string name;
    site_position position;
    bool dynamic = false;
    krx::com::com_ptr<IGpsSource> gps_source;
};

} // namespace network_console
