// The view classes' ui faces without a display: names and icons from the module's resources, the Refresh
// command and menu item by menu kind, failures shown in boxes rather than answered, no window without a
// toolkit, and the list's boundaries stream kept until a window exists.
#include "views.h"

#include <krx-ctrls/testing/fake_ui.h>
#include <krx/testing/com_client.h>
#include <krx/ui/testing/fake_backend.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx_ctrls::CListView;
using krx_ctrls::CTreeView;
using krx_ctrls_testing::fake_ui;

template <class View>
com_ptr<View> make_view(IUnknown* object) {
    CComObject<View>* view = nullptr;
    EXPECT_EQ(CComObject<View>::CreateInstance(&view), S_OK);
    com_ptr<View> held(view);
    view->bind(object);
    return held;
}

class owner_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(owner_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = handle;
        return S_OK;
    }
    HWND handle = reinterpret_cast<HWND>(0x42);
};

std::u16string name_of(ui::IInformation* information, DWORD kind, HRESULT* hr = nullptr) {
    WCHAR text[260] = {};
    const HRESULT got = information->QueryName(kind, text, 260);
    if (hr)
        *hr = got;
    return text;
}

std::vector<std::u16string> menu_texts(HMENU menu) {
    std::vector<std::u16string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        out.push_back(text);
    }
    return out;
}

TEST(krx_ctrls_views, names_icons_and_the_refresh_command) {
    auto container = fake_ui::make(u"container");
    auto list = make_view<CListView>(container->unknown());
    auto tree = make_view<CTreeView>(container->unknown());
    com_ptr<ui::IInformation> list_information;
    com_ptr<ui::IInformation> tree_information;
    ASSERT_EQ(list->QueryInterface(ui::IID_IInformation, list_information.put_void()), S_OK);
    ASSERT_EQ(tree->QueryInterface(ui::IID_IInformation, tree_information.put_void()), S_OK);
    EXPECT_EQ(name_of(list_information.get(), 0), u"List View");
    EXPECT_EQ(name_of(list_information.get(), 1),
              u"Lists collections of items with status information if possible.");
    EXPECT_EQ(name_of(tree_information.get(), 0), u"Tree View");
    HRESULT hr = S_OK;
    name_of(tree_information.get(), 1, &hr);
    EXPECT_EQ(hr, E_NOTIMPL);
    CComObject<krx_ctrls::CParameterView>* parameters = nullptr;
    ASSERT_EQ(CComObject<krx_ctrls::CParameterView>::CreateInstance(&parameters), S_OK);
    com_ptr<ui::IInformation> parameter_information(static_cast<ui::IInformation*>(parameters));
    EXPECT_EQ(name_of(parameter_information.get(), 0), u"Parameter View");
    EXPECT_EQ(name_of(parameter_information.get(), 1),
              u"Displays a list of parameters that can be modified.");
    for (ui::IInformation* information :
         {list_information.get(), tree_information.get(), parameter_information.get()}) {
        for (int size : {16, 32}) {
            HICON icon = nullptr;
            EXPECT_EQ(information->QueryIcon(0, size, size, &icon), S_OK);
            EXPECT_NE(icon, nullptr);
        }
    }

    // One command, Refresh, with its icon; without rows it fails and is shown, not answered.
    krx::ui::testing::fake_backend backend;
    CComObject<owner_window>* owner = nullptr;
    ASSERT_EQ(CComObject<owner_window>::CreateInstance(&owner), S_OK);
    com_ptr<ui::IWindow> owner_held(owner);
    com_ptr<ui::command::IInterface> commands;
    ASSERT_EQ(list->QueryInterface(ui::command::IID_IInterface, commands.put_void()), S_OK);
    ULONG count = 0;
    EXPECT_EQ(commands->QueryState(0x8001, &count), S_OK);
    EXPECT_EQ(count, 1u);
    ui::command::descriptor row{};
    count = 1;
    EXPECT_EQ(commands->QueryText(0x8001, &count, &row), S_OK);
    EXPECT_EQ(row.id, 0u);
    EXPECT_EQ(std::u16string(row.text), u"Refresh");
    EXPECT_NE(row.icon, nullptr);
    EXPECT_EQ(commands->Execute(owner, 0, 0, nullptr), S_OK);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, u"Refresh Failed!");
    // The tree without a window has nothing to refresh.
    ASSERT_EQ(tree->QueryInterface(ui::command::IID_IInterface, commands.put_void()), S_OK);
    EXPECT_EQ(commands->Execute(owner, 0, 0, nullptr), S_OK);
    EXPECT_EQ(backend.boxes.size(), 1u);
}

TEST(krx_ctrls_views, menus_by_kind) {
    krx::ui::testing::fake_backend backend;
    auto container = fake_ui::make(u"container");
    auto list = make_view<CListView>(container->unknown());
    auto tree = make_view<CTreeView>(container->unknown());
    CComObject<owner_window>* owner = nullptr;
    ASSERT_EQ(CComObject<owner_window>::CreateInstance(&owner), S_OK);
    com_ptr<ui::IWindow> owner_held(owner);

    struct menu_case {
        DWORD kind;
        HRESULT list_query;
        HRESULT tree_query;
        bool adds;
        HRESULT list_execute;
        HRESULT tree_execute;
    };
    const menu_case cases[] = {
        {MENU_KIND_OBJECT, S_OK, S_OK, true, S_OK, S_OK},
        {MENU_KIND_CONTEXT, S_OK, S_OK, false, E_UNEXPECTED, E_NOTIMPL},
        {2, S_OK, E_UNEXPECTED, false, E_UNEXPECTED, E_UNEXPECTED},
        {4, S_OK, S_OK, false, E_UNEXPECTED, S_OK},
        {5, S_OK, S_OK, false, E_UNEXPECTED, E_NOTIMPL},
        {6, S_OK, S_OK, false, E_UNEXPECTED, E_NOTIMPL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        IUnknown* selected[1] = {container->unknown()};
        const MENUCONTEXT context{c.kind, owner, 1, selected};
        for (bool is_list : {true, false}) {
            com_ptr<ui::IMenu2> menu;
            ASSERT_EQ(is_list ? list->QueryInterface(ui::IID_IMenu2, menu.put_void())
                              : tree->QueryInterface(ui::IID_IMenu2, menu.put_void()),
                      S_OK);
            HMENU popup = CreatePopupMenu();
            InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING, 1, u"before");
            UINT position = 0;
            EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 110),
                      is_list ? c.list_query : c.tree_query);
            const std::vector<std::u16string> added{u"Refresh", u"before"};
            const std::vector<std::u16string> unchanged{u"before"};
            EXPECT_EQ(menu_texts(popup), c.adds ? added : unchanged);
            EXPECT_EQ(position, c.adds ? 1u : 0u);
            if (c.adds) {
                EXPECT_EQ(GetMenuItemID(popup, 0), 100u);
            }
            DestroyMenu(popup);
            EXPECT_EQ(menu->ExecuteCommand(&context, 0), is_list ? c.list_execute : c.tree_execute);
        }
    }
    // The list's Refresh without rows fails and says so in a box; the method still succeeds. Another
    // offset is no command of the list's.
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, u"Command Execution Failed");
    EXPECT_EQ(backend.boxes[0].owner, owner->handle);
    com_ptr<ui::IMenu2> menu;
    ASSERT_EQ(list->QueryInterface(ui::IID_IMenu2, menu.put_void()), S_OK);
    const MENUCONTEXT object{MENU_KIND_OBJECT, owner, 1, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&object, 1), E_UNEXPECTED);
    EXPECT_EQ(menu->QueryMenu(&object, nullptr, nullptr, 100, 110), E_POINTER);
}

TEST(krx_ctrls_views, no_window_without_a_toolkit_and_the_list_stream_kept_meanwhile) {
    auto container = fake_ui::make(u"container");
    auto list = make_view<CListView>(container->unknown());
    com_ptr<ui::IView> view;
    ASSERT_EQ(list->QueryInterface(ui::IID_IView, view.put_void()), S_OK);
    auto site = krx_ctrls_testing::fake_site::make();
    const RECT place{0, 0, 200, 100};
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), E_UNEXPECTED);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(list->site(), nullptr);
    EXPECT_EQ(view->Create(nullptr, nullptr, &place, &window), E_POINTER);

    BOOL selected = TRUE;
    EXPECT_EQ(list->HasSelection(&selected), S_OK);
    EXPECT_FALSE(selected);
    ULARGE_INTEGER size{};
    EXPECT_EQ(list->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 1024u);
    EXPECT_EQ(list->IsDirty(), S_FALSE);

    const auto saved = [&] {
        com_ptr<IStream> stream;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
        EXPECT_EQ(list->Save(stream.get(), TRUE), S_OK);
        std::vector<unsigned char> bytes;
        EXPECT_EQ(krx::testing::bytes_written(stream.get(), bytes), S_OK);
        return bytes;
    };
    const auto load = [&](const std::vector<unsigned char>& bytes) {
        com_ptr<IStream> stream;
        EXPECT_EQ(krx::testing::stream_of_bytes(bytes, stream), S_OK);
        return list->Load(stream.get());
    };
    EXPECT_EQ(saved(), (std::vector<unsigned char>{1, 0, 128, 0}));
    EXPECT_EQ(load({2, 0, 200, 0, 0x2C, 0x01}), S_OK);
    EXPECT_EQ(saved(), (std::vector<unsigned char>{2, 0, 200, 0, 0x2C, 0x01}));
    // A shorter stream changes the first boundaries only; a short one keeps what it read.
    EXPECT_EQ(load({1, 0, 150, 0}), S_OK);
    EXPECT_EQ(saved(), (std::vector<unsigned char>{2, 0, 150, 0, 0x2C, 0x01}));
    EXPECT_EQ(load({2, 0, 160}), STG_E_INCOMPLETE);
    EXPECT_EQ(saved(), (std::vector<unsigned char>{2, 0, 150, 0, 0x2C, 0x01}));
}

} // namespace
