// A program with no display and no toolkit that opens a site's property sheet as the console does:
// InitPanekit loads the plug-ins of the module list (the network console's and Lom.ui), the sheet gathers
// the site's pages from both, and the fake backend plays the user of the sheet.
//
//   lom_console_client NAME hub   creates a site, shows its sheet's tabs, checks "Hub" on the "LOM" page
//                                 and presses OK, prints the stored value, then the box of a new sheet
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network.h>
#include <Network/network_naming.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/prsht.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

constexpr GUID hub_site_property = PROPERTY_SiteHub;
constexpr int IDC_LOM_HUB = 206;

class owner_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(owner_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = nullptr;
        return S_OK;
    }
};

// The sheet's tabs and the "LOM" page's box; play acts on that page before OK.
void sheet(krx::ui::testing::fake_backend& ui, IUnknown* site, bool click) {
    CComObject<owner_window>* made = nullptr;
    check("CreateInstance", CComObject<owner_window>::CreateInstance(&made));
    com_ptr<ui::IWindow> owner(made);
    ui.on_sheet = [&](HWND sheet) {
        std::string tabs = "tabs";
        HWND lom = nullptr;
        for (int i = 0; krx::ui::select_page(sheet, i); ++i) {
            HWND page = krx::ui::sheet_page(sheet, i);
            const std::u16string title = ui.text(page);
            tabs += " " + krx::platform::to_utf8(title);
            if (title == u"LOM")
                lom = page;
        }
        std::printf("%s\n", tabs.c_str());
        if (!lom)
            return;
        std::printf("hub %s\n", ui.check(lom, IDC_LOM_HUB) == BST_CHECKED ? "checked" : "clear");
        if (click)
            ui.click(lom, IDC_LOM_HUB);
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    check("ObjectPropertySheet", ObjectPropertySheet(owner.get(), site));
}

void hub(IServiceProvider& services, krx::ui::testing::fake_backend& ui) {
    com_ptr<INetworkManager> manager;
    check("QueryService",
          services.QueryService(CLSID_NetworkManager, IID_INetworkManager, manager.put_void()));
    com_ptr<INetwork> network;
    check("CreateNetwork", manager->CreateNetwork(const_cast<WCHAR*>(u"east"), network.put()));
    com_ptr<ISite> site;
    check("CreateSite", network->CreateSite(const_cast<WCHAR*>(u"gateway"), site.put()));
    sheet(ui, site.get(), true);
    com_ptr<IProperties> properties;
    check("QueryInterface IProperties", site->QueryInterface(IID_IProperties, properties.put_void()));
    ULONG size = 0;
    check("GetValueSize", properties->GetValueSize(hub_site_property, &size));
    BYTE value = 0xFF;
    check("GetValue", properties->GetValue(hub_site_property, 1, &value));
    std::printf("stored %lu byte %u\n", static_cast<unsigned long>(size), static_cast<unsigned>(value));
    sheet(ui, site.get(), false);
    for (const auto& box : ui.boxes)
        std::printf("box %s: %s\n", krx::platform::to_utf8(box.caption).c_str(),
                    krx::platform::to_utf8(box.text).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[2]) != "hub")
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        hub(*services, ui);
    });
}
