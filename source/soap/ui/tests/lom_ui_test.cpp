// Lom.ui loaded as panekit loads it: its tables (one category row for the network's sites, nothing else),
// and the "LOM" page over a fake site with the fake backend playing the user of the sheet: the box from
// the site's hub byte, Apply writing the byte every time, Revert restoring it, and the failures of a site
// without property bag or with a value of another size.
#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <Network/network.h>
#include <Network/testing/network_notimpl.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/guid.h>
#include <win/prsht.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace panekit::testing;

using ::CLSID_Site;
constexpr GUID hub_site_property = PROPERTY_SiteHub;
constexpr int IDC_LOM_HUB = 206;

const ui_plugin& plugin() {
    return ui_plugin::load(KRX_LOM_UI);
}

// A site whose property bag holds the hub byte, or any value of another size.
class fake_site : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<ISite>,
                  public krx::testing::notimpl<IProperties> {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(ISite)
    COM_INTERFACE_ENTRY_FUNC(IID_IProperties, 0, properties_entry)
    END_COM_MAP()

    std::optional<std::vector<BYTE>> hub;
    std::vector<std::vector<BYTE>> writes;
    bool has_properties = true;

    static HRESULT WINAPI properties_entry(void* self, REFIID, void** object, DWORD_PTR) {
        auto* site = static_cast<fake_site*>(self);
        *object = nullptr;
        if (!site->has_properties)
            return E_NOINTERFACE;
        *object = static_cast<IProperties*>(site);
        site->AddRef();
        return S_OK;
    }

    HRESULT IsValueProperty(REFGUID guid) override {
        return IsEqualGUID(guid, hub_site_property) && hub ? S_OK : S_FALSE;
    }
    HRESULT GetValue(REFGUID guid, ULONG cb, BYTE* buffer) override {
        if (!IsEqualGUID(guid, hub_site_property) || !hub)
            return E_INVALIDARG;
        if (hub->size() != cb)
            return refuse(u"Wrong property size specified!");
        std::memcpy(buffer, hub->data(), cb);
        return S_OK;
    }
    HRESULT SetValue(REFGUID guid, ULONG cb, BYTE* bytes) override {
        if (!IsEqualGUID(guid, hub_site_property))
            return E_INVALIDARG;
        writes.emplace_back(bytes, bytes + cb);
        hub = writes.back();
        return S_OK;
    }
    HRESULT IsLinkProperty(REFGUID) override { return S_FALSE; }
    HRESULT IsObjectProperty(REFGUID) override { return S_FALSE; }
};

CATEGORYUI site_row() {
    com_ptr<IEnumCATEGORYUI> rows;
    EXPECT_EQ(plugin().enum_categories(rows.put()), S_OK);
    CATEGORYUI row[2] = {};
    ULONG fetched = 0;
    if (rows) {
        EXPECT_EQ(rows->Next(2, row, &fetched), S_FALSE);
    }
    EXPECT_EQ(fetched, 1u);
    return row[0];
}

class lom_ui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin().module, nullptr) << KRX_LOM_UI;
        const CATEGORYUI row = site_row();
        ASSERT_TRUE(IsEqualGUID(row.category, CLSID_Site));
        ASSERT_EQ(site_part.make(row.instance_ui, static_cast<ISite*>(site.get())), S_OK);
    }

    com_ptr<ui::IObjectProperties> properties(HRESULT reverted = S_OK) {
        com_ptr<ui::IObjectProperties> made;
        EXPECT_EQ(
            site_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, made.put()),
            S_OK);
        if (made) {
            EXPECT_EQ(made->Revert(), reverted);
        }
        return made;
    }

    // The page in a sheet, the box's state when it showed in shown; the user's part played by play, then
    // OK, and Apply as the host does for a dirty object.
    HRESULT show(ui::IObjectProperties* p, UINT& shown, const std::function<void(HWND)>& play = {}) {
        EXPECT_TRUE(panekit::testing::run_sheet(ui, p,
                                                [&](HWND page) {
                                                    EXPECT_EQ(ui.text(page), u"LOM");
                                                    shown = ui.check(page, IDC_LOM_HUB);
                                                    if (play)
                                                        play(page);
                                                },
                                                {.apply = false}));
        return p->IsDirty() == S_OK ? p->Apply() : S_FALSE;
    }

    krx::ui::testing::fake_backend ui;
    com_ptr<fake_site> site = make_object<fake_site>();
    part site_part;
};

TEST_F(lom_ui, the_plugin_has_only_the_sites_category_row) {
    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(plugin().enum_classes(classes.put()), S_OK);
    CLASSUI none{};
    EXPECT_EQ(classes->Next(1, &none, nullptr), S_FALSE);
    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(plugin().enum_events(events.put()), S_OK);
    EVENTUI no_event{};
    EXPECT_EQ(events->Next(1, &no_event, nullptr), S_FALSE);
    // The part offers the page only: no names, no menus.
    com_ptr<ui::IInformation> information;
    EXPECT_EQ(site_part.inner->QueryInterface(ui::IID_IInformation, information.put_void()), E_NOINTERFACE);
    // Something that is not a site gets no page.
    auto window = make_object<owner_window>();
    part other;
    ASSERT_EQ(other.make(site_row().instance_ui, static_cast<ui::IWindow*>(window.get())), S_OK);
    com_ptr<ui::IObjectProperties> made;
    EXPECT_EQ(other.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, made.put()),
              E_NOINTERFACE);
    EXPECT_FALSE(made);
}

TEST_F(lom_ui, the_hub_box_follows_the_sites_byte_and_every_apply_writes_it) {
    const struct {
        const char* what;
        std::optional<std::vector<BYTE>> stored;
        bool click;
        UINT shown;
        std::vector<BYTE> written; // empty: Apply not called (nothing changed)
    } cases[] = {
        {"a new site, clicked", std::nullopt, true, BST_UNCHECKED, {1}},
        {"a hub, clicked", std::vector<BYTE>{1}, true, BST_CHECKED, {0}},
        {"any non-zero byte is a hub", std::vector<BYTE>{7}, false, BST_CHECKED, {}},
        {"clicked twice", std::vector<BYTE>{0}, true, BST_UNCHECKED, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site->hub = c.stored;
        site->writes.clear();
        auto p = properties();
        EXPECT_EQ(p->IsDirty(), S_FALSE);
        UINT shown = 99;
        const HRESULT applied = show(p.get(), shown, [&](HWND page) {
            if (c.click)
                ui.click(page, IDC_LOM_HUB);
        });
        EXPECT_EQ(shown, c.shown);
        if (c.written.empty()) {
            EXPECT_EQ(applied, S_FALSE);
            EXPECT_TRUE(site->writes.empty());
        } else {
            EXPECT_EQ(applied, S_OK);
            EXPECT_EQ(site->writes, std::vector<std::vector<BYTE>>{c.written});
            EXPECT_EQ(p->IsDirty(), S_FALSE);
        }
    }

    // Apply writes the cached byte whether or not it changed: a new site gets the property.
    site->hub.reset();
    site->writes.clear();
    auto p = properties();
    EXPECT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(site->writes, std::vector<std::vector<BYTE>>{{0}});

    // Revert after a change restores the box from the site and clears the dirty flag.
    site->hub = std::vector<BYTE>{1};
    p = properties();
    UINT shown = 0;
    HPROPSHEETPAGE none[1] = {};
    UINT room = 0;
    EXPECT_EQ(p->GetPages(&room, none), E_UNEXPECTED);
    site->writes.clear();
    ui.on_sheet = nullptr;
    show(p.get(), shown, [&](HWND page) { ui.click(page, IDC_LOM_HUB); });
    EXPECT_EQ(site->writes, std::vector<std::vector<BYTE>>{{0}});
    site->hub = std::vector<BYTE>{1};
    EXPECT_EQ(p->Revert(), S_OK);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    show(p.get(), shown);
    EXPECT_EQ(shown, static_cast<UINT>(BST_CHECKED));
}

TEST_F(lom_ui, a_site_without_bag_or_with_a_value_of_another_size_fails_revert_and_apply) {
    site->hub = std::vector<BYTE>{1, 0};
    auto p = properties(E_FAIL);
    com_ptr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(std::u16string(text), u"Wrong property size specified!");
    SysFreeString(text);

    site->has_properties = false;
    EXPECT_EQ(p->Revert(), E_NOINTERFACE);
    EXPECT_EQ(p->Apply(), E_NOINTERFACE);
}

} // namespace
