// Lom.ui, the console plug-in of the web service: the "LOM" page that every site of the network service
// gets through a category row keyed by the site's class, with one box "Hub" stored as the site's hub-site
// property (1 byte). No class rows, no event rows; loading it starts nothing.
#include "lom_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/plugin.h>
#include <panekit/templates.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <win/guid.h>
#include <win/prsht.h>
#include <win/winuser.h>

namespace {

using krx::com::com_ptr;

// The network service's site class, the category of the part.
using ::CLSID_Site;
// The site's value property that marks it as a hub for the web service.
constexpr GUID hub_site_property = PROPERTY_SiteHub;

class CSiteLomProperties : public CComObjectRootEx<CComSingleThreadModel>,
                           public CBaseProperties<CSiteLomProperties, ISite> {
public:
    BEGIN_COM_MAP(CSiteLomProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    // Any non-zero byte is a hub; no property, none.
    void load() {
        com_ptr<IProperties> properties = properties_of_site();
        hub = 0;
        if (properties->IsValueProperty(hub_site_property) != S_OK)
            return;
        BYTE value = 0;
        com::check(properties->GetValue(hub_site_property, 1, &value));
        hub = value;
    }
    // Always written, so that a site without the property gets one.
    void save() {
        com_ptr<IProperties> properties = properties_of_site();
        BYTE value = hub;
        com::check(properties->SetValue(hub_site_property, 1, &value));
    }
    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT);

    BYTE hub = 0;

private:
    com_ptr<IProperties> properties_of_site() {
        com_ptr<IProperties> properties;
        com::check(server()->QueryInterface(IID_IProperties, properties.put_void()));
        if (!properties)
            throw bad_pointer{};
        return properties;
    }
};

template <class T, class TProperties>
class lom_page : public CBasePropertyPage<T, TProperties, IDD_LOM> {
public:
    using CBasePropertyPage<T, TProperties, IDD_LOM>::CBasePropertyPage;

    void load_controls() { this->put_check(IDC_LOM_HUB, this->owner()->hub != 0); }
    void save_controls() { this->owner()->hub = this->take_check(IDC_LOM_HUB) ? 1 : 0; }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != WM_COMMAND || LOWORD(wParam) != IDC_LOM_HUB || HIWORD(wParam) != BN_CLICKED)
            return false;
        this->set_modified();
        result = 0;
        return true;
    }
};

HPROPSHEETPAGE CSiteLomProperties::create_page(UINT) {
    return CSimplePage<CSiteLomProperties, lom_page>::create(this);
}

// The part of every site's UI: it holds the site and makes the page's properties object.
class CSiteUI : public CComObjectRootEx<CComSingleThreadModel>,
                public CInstanceUI<CSiteUI>,
                public ICreateObjectPropertiesImpl<CSiteUI, CSiteLomProperties> {
public:
    BEGIN_COM_MAP(CSiteUI)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()
};

const panekit::category_row categories[] = {
    {&CLSID_Site, &CInstanceUI<CSiteUI>::create},
};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(panekit::no_rows<panekit::class_row>, categories,
                           panekit::no_rows<panekit::event_row>)
