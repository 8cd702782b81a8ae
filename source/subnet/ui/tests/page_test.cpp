// A subnet's properties object and its General page over a fake subnet, the fake backend playing the
// user of the sheet: what Revert reads and the page shows, routes inserted, modified, removed and moved
// through "New Subnet", and what Apply writes.
#include "ui_fakes.h"

#include <panekit/testing/sheet.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Declared in the global namespace, outside the unnamed one, so that comparing two
// std::vector<ROUTE> finds it by argument-dependent lookup.
inline bool operator==(const ROUTE& a, const ROUTE& b) {
    return a.Addr == b.Addr && a.Mask == b.Mask;
}

namespace {

using namespace subnet_console_testing;

// The tests address the page's controls by these numbers, so they have to agree with the ids the
// page's dialog uses. The console test reaches the same controls as "sheet/203", "sheet/204" and
// "sheet/208".
constexpr int IDC_SUBNET_NAME = 203, IDC_ROUTES = 204, IDC_ROUTE_INSERT = 205, IDC_ROUTE_MODIFY = 206,
              IDC_ROUTE_REMOVE = 207, IDC_ROUTE_ORDER = 208;

using rows = std::vector<std::vector<std::u16string>>;

// Each test gets a fresh fixture: the fake subnet holds what the page reads and collects in writes
// what Apply sends. A test sets the subnet up first, then calls properties() for an object that
// has read it, then show() to play the user, and checks writes once the sheet has closed.
class subnet_console_page : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests use subnet_part without
    // checking it.
    void SetUp() override {
        ASSERT_NE(plugin().module, nullptr) << KRX_SUBNET_CONSOLE;
        subnet->null_name = false;
        subnet->name = u"Core";
        subnet->routes = {{ip(172, 16, 0, 0), ip(255, 240, 0, 0)},
                          {ip(192, 168, 1, 0), ip(255, 255, 255, 0)}};
        subnet_part =
            std::make_unique<part>(plugin(), CLSID_ManagedSubnet, static_cast<IManagedSubnet*>(subnet.get()));
        ASSERT_EQ(subnet_part->made, S_OK);
    }

    com_ptr<ui::IObjectProperties> properties() {
        com_ptr<ui::IObjectProperties> made;
        EXPECT_EQ(subnet_part->as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr,
                                                                                         made.put()),
                  S_OK);
        if (made) {
            // Revert does the reading, so the object holds the subnet as it is at this moment.
            // Changes to the fake's name or routes have to come before properties(); later ones
            // don't reach an object already made.
            EXPECT_EQ(made->Revert(), S_OK);
        }
        return made;
    }

    // The page in a sheet with the user's part played by play; Apply as the host does when the sheet
    // closed by OK with a change.
    void show(ui::IObjectProperties* p, const std::function<void(HWND page)>& play) {
        // Starts as S_OK so that a sheet closed without a change, where nothing is applied, still
        // has a defined result to check.
        HRESULT applied = S_OK;
        EXPECT_TRUE(panekit::testing::run_sheet(ui, p, play, {.caption = u"Core Properties"}, &applied));
        EXPECT_EQ(applied, S_OK);
    }

    // Sets the reply to the next "New Subnet" and so has to come before the click that opens it.
    // The preset pair is what the dialog should hold on opening, the second pair what the user
    // enters; null for the second pair cancels.
    void answer(const char16_t* preset_address, const char16_t* preset_mask, const char16_t* address,
                const char16_t* mask) {
        ui.on_modal = answer_new_subnet(ui, preset_address, preset_mask, address, mask);
    }

    // The up-down control's notice, as the control sends it.
    void move(HWND page, int delta) {
        NMUPDOWN notice{};
        notice.hdr.idFrom = IDC_ROUTE_ORDER;
        notice.hdr.code = UDN_DELTAPOS;
        // The sign gives the direction: -1 moves the selected route up a row, 1 moves it down.
        // SendMessageW returns after the page has handled the notice, so rows and selection can be
        // checked right away.
        notice.iDelta = delta;
        SendMessageW(page, WM_NOTIFY, IDC_ROUTE_ORDER, reinterpret_cast<LPARAM>(&notice));
    }

    // Returns the index of the one selected row, -1 for none and -2 for several. The second search
    // starts after the first hit: with rows 0 and 2 selected, first is 0 and next is 2, giving -2.
    // With none selected both searches give -1, and first is returned as it is.
    static int selected(HWND page) {
        const auto first = static_cast<int>(
            SendDlgItemMessageW(page, IDC_ROUTES, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        const auto next = static_cast<int>(SendDlgItemMessageW(page, IDC_ROUTES, LVM_GETNEXTITEM,
                                                               static_cast<WPARAM>(first), LVNI_SELECTED));
        return next < 0 ? first : -2; // -2: more than one
    }

    krx::ui::testing::fake_backend ui;
    com_ptr<fake_subnet> subnet = make_object<fake_subnet>();
    // Declared last and so destroyed first, while the subnet it was made over and the backend
    // still exist.
    std::unique_ptr<part> subnet_part;
};

TEST_F(subnet_console_page, the_page_shows_the_name_and_routes_and_apply_writes_them_back) {
    auto p = properties();
    // S_OK means changed and S_FALSE unchanged. Both are success codes, so the exact value has to
    // be compared; SUCCEEDED would accept either.
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    HPROPSHEETPAGE none[1] = {};
    // One element because C++ has no zero-length arrays; the room passed is still 0, and GetPages
    // has to refuse that.
    UINT room = 0;
    EXPECT_EQ(p->GetPages(&room, none), E_UNEXPECTED);
    show(p.get(), [&](HWND page) {
        EXPECT_EQ(ui.text(page), u"General");
        EXPECT_EQ(ui.text(page, IDC_SUBNET_NAME), u"Core");
        EXPECT_EQ(ui.columns(page, IDC_ROUTES), (std::vector<std::u16string>{u"Address", u"Mask"}));
        EXPECT_EQ(ui.rows(page, IDC_ROUTES),
                  (rows{{u"172.16.0.0", u"255.240.0.0"}, {u"192.168.1.0", u"255.255.255.0"}}));
        for (int column : {0, 1})
            EXPECT_EQ(SendDlgItemMessageW(page, IDC_ROUTES, LVM_GETCOLUMNWIDTH, column, 0), 125);
        // With no row selected Modify and Remove do nothing.
        ui.click(page, IDC_ROUTE_MODIFY);
        ui.click(page, IDC_ROUTE_REMOVE);
        EXPECT_EQ(ui.rows(page, IDC_ROUTES).size(), 2u);
        EXPECT_EQ(p->IsDirty(), S_FALSE) << "filling and doing nothing change nothing";
        // This edit is what makes the sheet apply on closing; the steps before it leave the object
        // unchanged.
        ui.type(page, IDC_SUBNET_NAME, u"Core & <edge>");
    });
    ASSERT_EQ(subnet->writes.size(), 1u);
    EXPECT_EQ(subnet->writes[0].name, u"Core & <edge>");
    EXPECT_EQ(subnet->writes[0].routes, (std::vector<ROUTE>{{ip(172, 16, 0, 0), ip(255, 240, 0, 0)},
                                                            {ip(192, 168, 1, 0), ip(255, 255, 255, 0)}}));
    EXPECT_EQ(p->IsDirty(), S_FALSE);

    // No routes: Routes is null.
    subnet->routes.clear();
    // A new object is needed, since p still holds the two routes it read earlier.
    auto empty = properties();
    show(empty.get(), [&](HWND page) {
        EXPECT_TRUE(ui.rows(page, IDC_ROUTES).empty());
        ui.type(page, IDC_SUBNET_NAME, u"Bare");
    });
    // The fake keeps its writes across sheets, so this run's write is the second, at index 1.
    ASSERT_EQ(subnet->writes.size(), 2u);
    EXPECT_TRUE(subnet->writes[1].routes_null);
    EXPECT_EQ(subnet->writes[1].name, u"Bare");

    // A refused read is Revert's answer.
    subnet->read_refusal = u"The subnet is gone.";
    // Made by hand because properties() expects Revert to succeed. Creation still returns S_OK
    // under the refusal, which surfaces at the read.
    com_ptr<ui::IObjectProperties> made;
    ASSERT_EQ(
        subnet_part->as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, made.put()),
        S_OK);
    EXPECT_EQ(made->Revert(), E_FAIL);
}

TEST_F(subnet_console_page, routes_are_inserted_modified_and_removed_through_new_subnet) {
    auto p = properties();
    show(p.get(), [&](HWND page) {
        answer(u"0.0.0.0", u"0.0.0.0", u"10.0.0.0", u"255.0.0.0");
        ui.click(page, IDC_ROUTE_INSERT);
        // An inserted route goes to the end of the list, giving three rows.
        EXPECT_EQ(ui.rows(page, IDC_ROUTES).back(), (std::vector<std::u16string>{u"10.0.0.0", u"255.0.0.0"}));
        EXPECT_EQ(p->IsDirty(), S_OK);
        // Cancelled insert: nothing added.
        answer(u"0.0.0.0", u"0.0.0.0", nullptr, nullptr);
        ui.click(page, IDC_ROUTE_INSERT);
        EXPECT_EQ(ui.rows(page, IDC_ROUTES).size(), 3u);
        // Modify preset with the selected route.
        ui.choose(page, IDC_ROUTES, 1);
        answer(u"192.168.1.0", u"255.255.255.0", u"192.168.2.0", u"255.255.254.0");
        ui.click(page, IDC_ROUTE_MODIFY);
        // The route is replaced in place: index 1 changes and its neighbours stay.
        EXPECT_EQ(ui.rows(page, IDC_ROUTES)[1],
                  (std::vector<std::u16string>{u"192.168.2.0", u"255.255.254.0"}));
        // Remove the first.
        ui.choose(page, IDC_ROUTES, 0);
        ui.click(page, IDC_ROUTE_REMOVE);
        EXPECT_EQ(ui.rows(page, IDC_ROUTES),
                  (rows{{u"192.168.2.0", u"255.255.254.0"}, {u"10.0.0.0", u"255.0.0.0"}}));
    });
    ASSERT_EQ(subnet->writes.size(), 1u);
    // A write carries the name along with the routes, so the untouched name has to come back as it
    // was read. The insert, modify and remove together make one write.
    EXPECT_EQ(subnet->writes[0].name, u"Core");
    EXPECT_EQ(subnet->writes[0].routes, (std::vector<ROUTE>{{ip(192, 168, 2, 0), ip(255, 255, 254, 0)},
                                                            {ip(10, 0, 0, 0), ip(255, 0, 0, 0)}}));
}

TEST_F(subnet_console_page, moving_routes_keeps_the_ends_and_is_written_with_the_next_change) {
    // Added before properties() so that the object reads three routes, giving a middle row to move
    // through.
    subnet->routes.push_back({ip(10, 0, 0, 0), ip(255, 0, 0, 0)});
    auto p = properties();
    const rows start{
        {u"172.16.0.0", u"255.240.0.0"}, {u"192.168.1.0", u"255.255.255.0"}, {u"10.0.0.0", u"255.0.0.0"}};
    show(p.get(), [&](HWND page) {
        move(page, -1); // nothing selected
        ui.choose(page, IDC_ROUTES, 0);
        move(page, -1); // the first up
        EXPECT_EQ(ui.rows(page, IDC_ROUTES), start);
        ui.choose(page, IDC_ROUTES, 2);
        move(page, 1); // the last down
        EXPECT_EQ(ui.rows(page, IDC_ROUTES), start);
        move(page, -1);
        EXPECT_EQ(selected(page), 1) << "the selection follows the route";
        move(page, -1);
        EXPECT_EQ(selected(page), 0);
        EXPECT_EQ(ui.rows(page, IDC_ROUTES), (rows{{u"10.0.0.0", u"255.0.0.0"},
                                                   {u"172.16.0.0", u"255.240.0.0"},
                                                   {u"192.168.1.0", u"255.255.255.0"}}));
        EXPECT_EQ(p->IsDirty(), S_FALSE) << "moving is no change";
    });
    // With the object unchanged, closing the sheet applies nothing, so the new order so far exists
    // only in p.
    EXPECT_TRUE(subnet->writes.empty());
    // The order moved in the copy is written with the next change.
    show(p.get(), [&](HWND page) {
        // The same p is shown again with no Revert in between, which would read the subnet's old
        // order back.
        EXPECT_EQ(ui.rows(page, IDC_ROUTES)[0], (std::vector<std::u16string>{u"10.0.0.0", u"255.0.0.0"}));
        ui.type(page, IDC_SUBNET_NAME, u"Moved");
    });
    ASSERT_EQ(subnet->writes.size(), 1u);
    EXPECT_EQ(subnet->writes[0].routes.front(), (ROUTE{ip(10, 0, 0, 0), ip(255, 0, 0, 0)}));
    // All three routes are written, not just the moved one.
    EXPECT_EQ(subnet->writes[0].routes.size(), 3u);
}

} // namespace
