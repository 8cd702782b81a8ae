// The network tree's parts and the fault-status filter as panekit gets them from pelc's tables: names,
// icons and the network's column, Force Registration, Delete by the first interface the selected unit
// answers (confirmed and refused), and the subnet's Soft Reset through the manager its provider gives.
#include "plugin_fakes.h"

#include <krx/ui/testing/fake_backend.h>
#include <system/ip_model.h>
#include <system/testing/ip_model_notimpl.h>
#include <win/servprov.h>
#include <win/winuser.h>
#include <xolm/pel_naming.h>
#include <krx/testing/build_file.h>
#include <xolm/testing/xolm_notimpl.h>
#include <subnet/subnet.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace pelc_testing;

constexpr CLSID CLSID_UnPlacedNodes = krx::guid("066236D9-B500-4EF2-9240-32C2714E86C5");
constexpr GUID CATID_ManagedSubnet = CLSID_ManagedSubnet;

class fake_transponder : public CComObjectRootEx<CComMultiThreadModel>,
                         public krx::testing::notimpl<ITransponderX> {
public:
    BEGIN_COM_MAP(fake_transponder)
    COM_INTERFACE_ENTRY(ITransponderX)
    END_COM_MAP()

    LONG id = 7;
    int registrations = 0;
    const char16_t* refusal = nullptr;

    HRESULT ReadStatus(TRANSPONDERSTATUS* status) override {
        *status = {};
        status->Identifier = id;
        const char16_t name[] = u"seven";
        status->Data.Name = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof name));
        std::copy(std::begin(name), std::end(name), status->Data.Name);
        return S_OK;
    }
    HRESULT ForceRegistration() override {
        ++registrations;
        return refusal ? refuse(std::exchange(refusal, nullptr)) : S_OK;
    }
};

class fake_moka : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IMoka> {
public:
    BEGIN_COM_MAP(fake_moka)
    COM_INTERFACE_ENTRY(IMoka)
    END_COM_MAP()
    int destroyed = 0;
    HRESULT Destroy() override {
        ++destroyed;
        return S_OK;
    }
};

class fake_rt3180 : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IRT3180Unit> {
public:
    BEGIN_COM_MAP(fake_rt3180)
    COM_INTERFACE_ENTRY(IRT3180Unit)
    END_COM_MAP()
    int destroyed = 0;
    HRESULT Destroy() override {
        ++destroyed;
        return refuse(u"The unit is in use.");
    }
};

// A legacy node: only its commands, so its question carries the manager's caption.
class fake_legacy_node : public CComObjectRootEx<CComMultiThreadModel>,
                         public krx::testing::notimpl<IXolmCommands> {
public:
    BEGIN_COM_MAP(fake_legacy_node)
    COM_INTERFACE_ENTRY(IXolmCommands)
    END_COM_MAP()
    int destroyed = 0;
    const char16_t* refusal = nullptr;
    HRESULT Destroy() override {
        ++destroyed;
        return refusal ? refuse(refusal) : S_OK;
    }
};

// A managed subnet: its provider hands out the manager, and it answers its address.
class fake_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                    public IServiceProvider,
                    public krx::testing::notimpl<IIpSubnet> {
public:
    BEGIN_COM_MAP(fake_subnet)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IIpSubnet)
    END_COM_MAP()

    IManagerX* manager = nullptr;
    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
        *object = nullptr;
        if (!IsEqualGUID(service, CLSID_PelManager) || !manager)
            return E_NOINTERFACE;
        return manager->QueryInterface(iid, object);
    }
    HRESULT GetAddress(FULL_IP_ADDRESS* address) override {
        *address = {0x0A140000, 0xFFFF0000};
        return S_OK;
    }
};

class pelc_network_ui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        window->handle = reinterpret_cast<HWND>(0x7007);
    }

    krx::ui::testing::fake_backend ui;
    com_ptr<owner_window> window = make_object<owner_window>();
};

TEST_F(pelc_network_ui, names_icons_and_the_networks_column) {
    auto network = make_object<fake_transponder>();
    part network_part;
    ASSERT_EQ(network_part.make(class_row(CLSID_XolmNetwork).instance_ui,
                                static_cast<ITransponderX*>(network.get())),
              S_OK);
    auto info = network_part.as<ui::IInformation>();
    EXPECT_EQ(name_of(info.get(), 0), u"Network 7");
    EXPECT_EQ(name_of(info.get(), 0x80000000u), u"Network 7");
    WCHAR description[64] = {};
    EXPECT_TRUE(FAILED(info->QueryName(1, description, 64))) << "no description text";
    EXPECT_EQ(name_of(info.get(), 2, E_NOTIMPL), u"");
    EXPECT_EQ(name_of(info.get(), 3, E_UNEXPECTED), u"");
    HICON icon = nullptr;
    EXPECT_EQ(info->QueryIcon(0, 16, 16, &icon), S_OK);
    EXPECT_NE(icon, nullptr);
    auto status = network_part.as<ui::IItemStatus>();
    LONG value = 5;
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    ULONG columns = 0;
    EXPECT_EQ(status->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 1u);
    WCHAR text[32] = {};
    EXPECT_EQ(status->GetColumnName(0, text, 32), S_OK);
    EXPECT_EQ(std::u16string(text), u"Network");
    EXPECT_EQ(status->GetColumnText(0, text, 32), S_OK);
    EXPECT_EQ(std::u16string(text), u"7");
    EXPECT_EQ(status->GetColumnName(1, text, 32), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnValue(0, &value), S_FALSE);

    part unplaced;
    auto anything = make_object<owner_window>();
    ASSERT_EQ(
        unplaced.make(class_row(CLSID_UnPlacedNodes).instance_ui, static_cast<ui::IWindow*>(anything.get())),
        S_OK);
    auto unplaced_info = unplaced.as<ui::IInformation>();
    EXPECT_EQ(name_of(unplaced_info.get(), 0 | 0x80000000u), u"Unregistered Modems");
    EXPECT_EQ(name_of(unplaced_info.get(), 1),
              u"Displays nodes that dont have a transponder associated with them.");
    EXPECT_EQ(name_of(unplaced_info.get(), 2, E_NOTIMPL), u"");
    EXPECT_EQ(unplaced_info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);

    // The filter's class and instance UIs answer alike.
    const CLASSUI filter = class_row(CLSID_XolmFaultStatusFilter);
    com_ptr<ui::IInformation> filter_class;
    ASSERT_EQ(filter.class_ui(ui::IID_IInformation, filter_class.put_void()), S_OK);
    part filter_part;
    ASSERT_EQ(filter_part.make(filter.instance_ui, static_cast<ui::IWindow*>(anything.get())), S_OK);
    auto filter_instance = filter_part.as<ui::IInformation>();
    const struct {
        DWORD kind;
        const char16_t* text;
    } texts[] = {
        {0, u"Tarnwick Modem Status Filter"},
        {0x80000000u, u"Tarnwick NK2100, QX410, & QX404 Modem Status Event Filter"},
        {1, u"Filters Tarnwick fault status events."},
        {0x80000001u, u"Filters fault status events generated by the Tarnwick NK2100, QX410, & QX404 "
                      u"satellite modem routers."},
        {2, u"PEL.FaultStatusFilter"},
        {0x80000002u, u"PEL.FaultStatusFilter"},
    };
    for (ui::IInformation* i : {filter_class.get(), filter_instance.get()}) {
        for (const auto& t : texts)
            EXPECT_EQ(name_of(i, t.kind), t.text) << t.kind;
        EXPECT_EQ(name_of(i, 0, S_OK, 9), u"Tarnwick");
        WCHAR kept[4] = {u'#', 0, 0, 0};
        EXPECT_EQ(i->QueryName(3, kept, 4), E_UNEXPECTED);
        EXPECT_EQ(kept[0], u'#');
        EXPECT_EQ(i->QueryIcon(0x20, 16, 16, &icon), S_OK);
        EXPECT_NE(icon, nullptr);
        com_ptr<ui::IMenu2> none;
        EXPECT_EQ(i->QueryInterface(ui::IID_IMenu2, none.put_void()), E_NOINTERFACE);
    }
}

TEST_F(pelc_network_ui, force_registration_and_delete_by_the_selected_units_interface) {
    auto network = make_object<fake_transponder>();
    part network_part;
    ASSERT_EQ(network_part.make(class_row(CLSID_XolmNetwork).instance_ui,
                                static_cast<ITransponderX*>(network.get())),
              S_OK);
    auto menu = network_part.as<ui::IMenu2>();

    const struct {
        DWORD kind;
        std::vector<std::u16string> items;
    } menus[] = {{0, {u"Force Registration"}}, {1, {u"Delete"}}, {4, {}}, {5, {}}, {6, {}}};
    for (const auto& m : menus) {
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        MENUCONTEXT context{m.kind, window.get(), 1, nullptr};
        EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 40, 50), S_OK);
        std::vector<std::u16string> items;
        for (int i = 0; i < GetMenuItemCount(popup); ++i) {
            WCHAR text[64] = {};
            GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            items.push_back(text);
            EXPECT_EQ(GetMenuItemID(popup, i), 40u);
        }
        EXPECT_EQ(items, m.items) << m.kind;
        DestroyMenu(popup);
    }

    auto run = [&](DWORD kind, UINT offset, std::vector<IUnknown*> selection) {
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selection.size()), selection.data()};
        return menu->ExecuteCommand(&context, offset);
    };
    EXPECT_EQ(run(0, 0, {}), S_OK);
    EXPECT_EQ(network->registrations, 1);
    network->refusal = u"The network is busy.";
    EXPECT_EQ(run(0, 0, {}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Failed Force Registration");
    EXPECT_EQ(ui.boxes[0].text, u"The network is busy.");
    EXPECT_EQ(run(0, 1, {}), E_UNEXPECTED);
    EXPECT_EQ(run(4, 0, {}), E_NOTIMPL);
    EXPECT_EQ(run(2, 0, {}), E_UNEXPECTED);

    auto moka = make_object<fake_moka>();
    auto other_moka = make_object<fake_moka>();
    auto rt3180 = make_object<fake_rt3180>();
    auto neither = make_object<owner_window>();
    ui.boxes.clear();
    EXPECT_EQ(run(1, 0, {static_cast<IMoka*>(moka.get()), static_cast<IMoka*>(other_moka.get())}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Failed Force Registration");
    EXPECT_EQ(ui.boxes[0].text, u"one and only one object must be selected to execute this command");

    ui.box_answers = {IDNO, IDYES};
    EXPECT_EQ(run(1, 0, {static_cast<IMoka*>(moka.get())}), S_OK);
    EXPECT_EQ(moka->destroyed, 0) << "No calls nothing";
    EXPECT_EQ(run(1, 0, {static_cast<IMoka*>(moka.get())}), S_OK);
    EXPECT_EQ(moka->destroyed, 1);
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[1].caption, u"Delete MOKA Unit");
    EXPECT_EQ(ui.boxes[1].text, u"You are attempting to delete a MOKA unit from the system permanently. This "
                                u"operation cannot be undone.\nAre you sure?");
    EXPECT_EQ(ui.boxes[1].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(ui.boxes[1].owner, window->handle);

    ui.box_answers = {IDYES};
    EXPECT_EQ(run(1, 0, {static_cast<IRT3180Unit*>(rt3180.get())}), S_OK);
    EXPECT_EQ(rt3180->destroyed, 1);
    ASSERT_EQ(ui.boxes.size(), 5u);
    EXPECT_EQ(ui.boxes[3].caption, u"Delete RT3180 Unit");
    EXPECT_EQ(ui.boxes[4].caption, u"Failed Force Registration");
    EXPECT_EQ(ui.boxes[4].text, u"The unit is in use.") << "the server's refusal";

    EXPECT_EQ(run(1, 0, {static_cast<ui::IWindow*>(neither.get())}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 6u);
    EXPECT_EQ(ui.boxes[5].caption, u"Failed Force Registration") << "the refused interface";

    // A legacy node goes to its own delete: its question, and its refusal under the command's caption.
    auto node = make_object<fake_legacy_node>();
    ui.boxes.clear();
    ui.box_answers = {IDNO, IDYES, IDYES};
    EXPECT_EQ(run(1, 0, {static_cast<IXolmCommands*>(node.get())}), S_OK);
    EXPECT_EQ(node->destroyed, 0) << "No calls nothing";
    EXPECT_EQ(run(1, 0, {static_cast<IXolmCommands*>(node.get())}), S_OK);
    EXPECT_EQ(node->destroyed, 1);
    node->refusal = u"The unit lies in a subnet.";
    EXPECT_EQ(run(1, 0, {static_cast<IXolmCommands*>(node.get())}), S_OK);
    EXPECT_EQ(node->destroyed, 2);
    ASSERT_EQ(ui.boxes.size(), 4u);
    for (int i : {0, 1, 2}) {
        EXPECT_EQ(ui.boxes[i].caption, u"Tarnwick Manager") << i;
        EXPECT_EQ(ui.boxes[i].text, u"Are you sure you want to delete this unit?") << i;
        EXPECT_EQ(ui.boxes[i].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION)) << i;
        EXPECT_EQ(ui.boxes[i].owner, window->handle) << i;
    }
    EXPECT_EQ(ui.boxes[3].caption, u"Command Execution Failed");
    EXPECT_EQ(ui.boxes[3].text, u"The unit lies in a subnet.");
}

TEST_F(pelc_network_ui, subnet_soft_reset_through_the_manager_of_its_provider) {
    auto manager = make_object<fake_manager>();
    auto subnet = make_object<fake_subnet>();
    const UI_INSTANCE_CREATOR creator = [] {
        com_ptr<IEnumCATEGORYUI> rows;
        plugin::get().enum_categories(rows.put());
        CATEGORYUI row{};
        rows->Next(1, &row, nullptr);
        EXPECT_TRUE(IsEqualGUID(row.category, CATID_ManagedSubnet));
        return row.instance_ui;
    }();

    part without_manager;
    EXPECT_EQ(without_manager.make(creator, static_cast<IIpSubnet*>(subnet.get())), E_NOINTERFACE);
    EXPECT_EQ(without_manager.inner.get(), nullptr);

    subnet->manager = manager.get();
    part subnet_part;
    ASSERT_EQ(subnet_part.make(creator, static_cast<IIpSubnet*>(subnet.get())), S_OK);
    auto menu = subnet_part.as<ui::IMenu2>();
    for (DWORD kind : {0u, 1u, 4u}) {
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        MENUCONTEXT context{kind, window.get(), 1, nullptr};
        EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 60, 70), S_OK);
        EXPECT_EQ(GetMenuItemCount(popup), kind == 0 ? 1 : 0) << kind;
        DestroyMenu(popup);
    }
    MENUCONTEXT context{0, window.get(), 1, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&context, 0), S_OK);
    EXPECT_EQ(menu->ExecuteCommand(&context, 2), S_OK) << "nothing for another offset";
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"LocalReset"}));
    EXPECT_EQ(manager->resets, (std::vector<std::tuple<UCHAR, ULONG, ULONG>>{{1, 0x0A140000, 0xFFFF0000}}));
    manager->refusal = u"No unit answered.";
    EXPECT_EQ(menu->ExecuteCommand(&context, 0), E_FAIL) << "a failed reset is the call's failure";
    EXPECT_TRUE(ui.boxes.empty());
    MENUCONTEXT container{1, window.get(), 1, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&container, 0), E_NOTIMPL);
}

} // namespace
