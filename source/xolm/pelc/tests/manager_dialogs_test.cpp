// The manager's "Create Modem Router" and "Create MOKA" commands over an in-process manager, the fake
// backend playing the user of their dialogs: the opening state, the unit type by model and band, the
// checks under "Cannot Procceed" in their order, and what reaches the manager.
#include "plugin_fakes.h"

#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/winuser.h>
#include <xolm/pel_naming.h>
#include <krx/testing/build_file.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pelc_testing;
using created = fake_manager::created;

// The ids of pelc.krc's dialogs.
constexpr int IDC_TYPE_NK2100 = 1942, IDC_TYPE_QX410 = 1943, IDC_TYPE_QX404 = 1944, IDC_TYPE_QX402 = 1945,
              IDC_L_BAND = 1947, IDC_TYPE_RT3180 = 1948, IDC_DECLARE_NETWORK = 1207, IDC_NAME = 1405,
              IDC_DECLARE_ADDRESS = 1408, IDC_HAS_MASK = 1909, IDC_DECLARE_MASK = 1910;
constexpr int IDC_MOKA_ADDRESS = 1961, IDC_MOKA_MASK = 1962, IDC_MOKA_NETWORK = 1960;
// Offsets that ExecuteCommand takes to pick the command. They select the dialog and are unrelated
// to the control ids above.
constexpr UINT create_modem_router = 2, create_moka = 3;

class pelc_manager_dialogs : public ::testing::Test {
protected:
    // The module has to be loaded before its class table is searched for the manager's UI class. A
    // failed ASSERT here keeps the test body from running on an empty part.
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        ASSERT_EQ(manager_part.make(class_row(CLSID_PelManager).instance_ui,
                                    static_cast<IManagerX*>(manager.get())),
                  S_OK);
        // Gives the owner window a recognisable handle, which a test compares with the owner of a
        // message box.
        window->handle = reinterpret_cast<HWND>(0x5150);
    }

    // Runs the command with the user's part played by play in its dialog.
    void run(UINT offset, const std::function<void(HWND dialog)>& play) {
        // The callback is set first because ExecuteCommand returns only after the modal dialog has
        // closed. So play has to end the dialog itself, with an OK that is accepted or with
        // Cancel.
        ui.on_modal = play;
        MENUCONTEXT context{MENU_KIND_OBJECT, window.get(), 1, nullptr};
        EXPECT_EQ(manager_part.as<ui::IMenu2>()->ExecuteCommand(&context, offset), S_OK);
    }
    bool enabled(HWND dialog, int id) { return ui.enabled(GetDlgItem(dialog, id)); }

    // Declared first, so the backend exists before the other members and is destroyed after them.
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<owner_window> window = make_object<owner_window>();
    part manager_part;
};

TEST_F(pelc_manager_dialogs, declare_opens_on_qx410_l_band_and_declares_by_model_and_band) {
    run(create_modem_router, [&](HWND dialog) {
        EXPECT_EQ(ui.check(dialog, IDC_TYPE_QX410), static_cast<UINT>(BST_CHECKED));
        for (int id : {IDC_TYPE_NK2100, IDC_TYPE_QX404, IDC_TYPE_QX402, IDC_TYPE_RT3180})
            EXPECT_EQ(ui.check(dialog, id), static_cast<UINT>(BST_UNCHECKED)) << id;
        EXPECT_EQ(ui.check(dialog, IDC_L_BAND), static_cast<UINT>(BST_CHECKED));
        EXPECT_TRUE(enabled(dialog, IDC_L_BAND));
        EXPECT_EQ(ui.text(dialog, IDC_DECLARE_ADDRESS), u"0.0.0.0");
        EXPECT_FALSE(enabled(dialog, IDC_DECLARE_MASK));
        EXPECT_EQ(ui.items(dialog, IDC_DECLARE_NETWORK), (std::vector<std::u16string>{u"1:M", u"7:M&C"}));
        EXPECT_EQ(ui.selection(dialog, IDC_DECLARE_NETWORK), -1);
        EXPECT_EQ(ui.text(dialog, IDC_NAME), u"");

        // The band box opens checked, so this one click clears it. QX404 without the band gives
        // type '6', the one pairing of these three models that the table below leaves out.
        ui.click(dialog, IDC_TYPE_QX404);
        ui.click(dialog, IDC_L_BAND);
        ui.type(dialog, IDC_DECLARE_ADDRESS, u"10.0.0.5");
        ui.type(dialog, IDC_DECLARE_MASK, u"255.255.255.0");
        ui.choose(dialog, IDC_DECLARE_NETWORK, 1);
        ui.type(dialog, IDC_NAME, u"Hub A");
        ui.click(dialog, IDOK);
    });
    EXPECT_TRUE(ui.boxes.empty());
    // ReadData comes first because the dialog fills its network list from the manager when it
    // opens.
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"ReadData", "DeclareXolm"}));
    EXPECT_EQ(manager->creations, (std::vector<created>{{'6', 0x0A000005, 0, 7, u"Hub A"}}))
        << "the mask without its box is not sent";

    // Every model with and without the band.
    const struct {
        // The band does not move the code the same way for each model: with it QX410 and QX402 get
        // the lower code of their pair, '4' and '8', but QX404 gets the higher one, '7'. A formula
        // that adds one for a missing band would swap the two QX404 types.
        int model;
        bool l_band;
        UINT type;
    } types[] = {{IDC_TYPE_QX410, true, '4'},
                 {IDC_TYPE_QX410, false, '5'},
                 {IDC_TYPE_QX404, true, '7'},
                 {IDC_TYPE_QX402, true, '8'},
                 {IDC_TYPE_QX402, false, '9'}};
    for (const auto& t : types) {
        // The fake keeps adding to its list, so it is emptied to let each pass expect exactly one
        // creation.
        manager->creations.clear();
        run(create_modem_router, [&](HWND dialog) {
            ui.click(dialog, t.model);
            // Each opening starts with the band checked whatever the last pass did, so only the
            // cases without it click.
            if (!t.l_band)
                ui.click(dialog, IDC_L_BAND);
            ui.type(dialog, IDC_DECLARE_ADDRESS, u"10.0.0.9");
            ui.choose(dialog, IDC_DECLARE_NETWORK, 0);
            ui.click(dialog, IDOK);
        });
        ASSERT_EQ(manager->creations.size(), 1u);
        EXPECT_EQ(manager->creations[0].type, t.type);
        EXPECT_EQ(manager->creations[0].network, 1u);
    }
}

TEST_F(pelc_manager_dialogs, rt3180_goes_through_create_rt3180_with_its_mask_whatever_the_band) {
    run(create_modem_router, [&](HWND dialog) {
        ui.click(dialog, IDC_TYPE_RT3180);
        EXPECT_TRUE(enabled(dialog, IDC_L_BAND)) << "nothing reacts to the type before OK";
        // Checking the box is what enables the mask field and makes its value count; here it is
        // sent as 0xFFFFFF00.
        ui.click(dialog, IDC_HAS_MASK);
        EXPECT_TRUE(enabled(dialog, IDC_DECLARE_MASK));
        ui.type(dialog, IDC_DECLARE_ADDRESS, u"192.168.7.2");
        ui.type(dialog, IDC_DECLARE_MASK, u"255.255.255.0");
        ui.choose(dialog, IDC_DECLARE_NETWORK, 1);
        ui.type(dialog, IDC_NAME, u"Remote 7");
        ui.click(dialog, IDOK);
    });
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"ReadData", "CreateRT3180"}));
    // The band box was left checked, yet the type is ':' and the call is CreateRT3180, so the
    // model alone decides on this path.
    EXPECT_EQ(manager->creations, (std::vector<created>{{':', 0xC0A80702, 0xFFFFFF00, 7, u"Remote 7"}}));

    // The server's refusal shows under the command's caption.
    manager->refusal = nullptr;
    run(create_modem_router, [&](HWND dialog) {
        ui.click(dialog, IDC_TYPE_RT3180);
        ui.type(dialog, IDC_DECLARE_ADDRESS, u"192.168.7.2");
        ui.choose(dialog, IDC_DECLARE_NETWORK, 0);
        // Set only once the dialog is open. A refusal set before the command would meet the
        // ReadData that fills the list and not the creation under test.
        manager->refusal = u"Ip Address already in use!";
        ui.click(dialog, IDOK);
    });
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Declare Modem Router Failed");
    EXPECT_EQ(ui.boxes[0].text, u"Ip Address already in use!");
    // The box belongs to the window passed in the command's context, not to the dialog.
    EXPECT_EQ(ui.boxes[0].owner, window->handle);
}

TEST_F(pelc_manager_dialogs, declare_checks_in_their_order_under_cannot_procceed_and_stay_open) {
    const struct {
        const char* what;
        std::function<void(krx::ui::testing::fake_backend&, HWND)> play;
        const char16_t* text;
    } cases[] = {
        {"only NK2100",
         [](krx::ui::testing::fake_backend& ui, HWND d) {
             ui.click(d, IDC_TYPE_NK2100);
             ui.choose(d, IDC_DECLARE_NETWORK, 0);
         },
         u"You must select a unit type!"},
        {"a network but no address",
         [](krx::ui::testing::fake_backend& ui, HWND d) { ui.choose(d, IDC_DECLARE_NETWORK, 0); },
         u"You must enter a valid IP Address!"},
        {"a mask asked for but empty",
         [](krx::ui::testing::fake_backend& ui, HWND d) {
             ui.type(d, IDC_DECLARE_ADDRESS, u"10.0.0.1");
             ui.click(d, IDC_HAS_MASK);
         },
         u"You must enter a valid subnet mask!"},
        {"no network",
         [](krx::ui::testing::fake_backend& ui, HWND d) { ui.type(d, IDC_DECLARE_ADDRESS, u"10.0.0.1"); },
         u"Must selected a network to place unit in!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.boxes.clear();
        bool stayed = false;
        run(create_modem_router, [&](HWND dialog) {
            c.play(ui, dialog);
            ui.click(dialog, IDOK);
            // The open dialogs are looked up after OK and before Cancel. Cancel is then needed
            // because the refused OK left the modal dialog running.
            const auto open = ui.dialogs();
            stayed = std::find(open.begin(), open.end(), dialog) != open.end();
            ui.click(dialog, IDCANCEL);
        });
        EXPECT_TRUE(stayed);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, u"Cannot Procceed");
        EXPECT_EQ(ui.boxes[0].text, c.text);
        // The mask 0xF0 cuts out the icon bits of the message box type, so the check does not
        // depend on which buttons it has.
        EXPECT_EQ(ui.boxes[0].type & 0xF0, static_cast<UINT>(MB_ICONWARNING));
    }
    EXPECT_TRUE(manager->creations.empty()) << "a cancelled dialog calls nothing";
}

TEST_F(pelc_manager_dialogs, create_moka_sends_its_values_and_network_zero_without_a_choice) {
    run(create_moka, [&](HWND dialog) {
        // The first run keeps the opening name and chooses no network. Selection -1 is then sent
        // as network 0, not as an error as in the modem router dialog.
        EXPECT_EQ(ui.text(dialog, IDC_NAME), u"unnammed");
        EXPECT_EQ(ui.items(dialog, IDC_MOKA_NETWORK), (std::vector<std::u16string>{u"1:M", u"7:M&C"}));
        EXPECT_EQ(ui.selection(dialog, IDC_MOKA_NETWORK), -1);
        ui.type(dialog, IDC_MOKA_ADDRESS, u"10.9.8.7");
        ui.click(dialog, IDOK);
    });
    run(create_moka, [&](HWND dialog) {
        ui.type(dialog, IDC_NAME, u"Truck 12");
        ui.type(dialog, IDC_MOKA_ADDRESS, u"10.9.8.6");
        ui.type(dialog, IDC_MOKA_MASK, u"255.255.0.0");
        ui.choose(dialog, IDC_MOKA_NETWORK, 1);
        ui.click(dialog, IDOK);
    });
    // The cancelled run adds nothing, so the list below has two entries after three openings.
    run(create_moka, [&](HWND dialog) { ui.click(dialog, IDCANCEL); });
    EXPECT_EQ(manager->creations, (std::vector<created>{{0, 0x0A090807, 0, 0, u"unnammed"},
                                                        {0, 0x0A090806, 0xFFFF0000, 7, u"Truck 12"}}));

    manager->networks.clear();
    run(create_moka, [&](HWND dialog) {
        EXPECT_TRUE(ui.items(dialog, IDC_MOKA_NETWORK).empty());
        // No address is typed, yet OK still reaches the manager: this dialog leaves the judgement
        // to the server, whose refusal is shown under the caption shared with the modem router
        // command.
        manager->refusal = u"Ip Address already in use!";
        ui.click(dialog, IDOK);
    });
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Declare Modem Router Failed");
    EXPECT_EQ(ui.boxes[0].text, u"Ip Address already in use!");
    // The last accepted creation had network 7, so the 0 found here comes from the refused call,
    // which the fake records as well.
    EXPECT_EQ(manager->creations.back().network, 0u);
}

} // namespace
