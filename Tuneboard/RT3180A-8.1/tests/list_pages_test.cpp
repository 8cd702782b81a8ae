// The list pages through the fake backend: the add loop and its dialogs' refusals, the remove question,
// the buttons, and the three remote lists visited in turn over one table.
#include <tuneboard/rt3180a_editor/list_pages.h>

#include <tuneboard/rt3180a.h>

#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuneboard::rt3180a_editor::list_pages_test {
namespace {

namespace ids = list_ids;

class fake_site final : public ui::page_site {
public:
    configuration& parameter_image() override { throw std::logic_error("no configuration"); }
    image& working_image() override { return img; }
    void refresh_warnings() override {}
    void working_mode_changed(int) override {}
    void tidal_type_changed(int) override {}
    void qos_mode_changed(int, int) override {}

    image img{rt3180a::image_size};
};

// A typed text, or a click when text is null.
struct act {
    int id;
    const char16_t* text;
};

// What is typed into a dialog, then its first button (or Cancel); a refusal is "<control>: <text>".
struct dialog_step {
    std::vector<act> acts;
    bool press_ok = true;
};

class page_run {
public:
    page_run(page p, fake_site& site, krx::ui::testing::fake_backend& backend)
        : ui(backend), m_page(make_list_page(p, site)) {
        window = m_page->create(nullptr, RECT{});
        m_page->fill();
    }
    void visit() { m_page->fill(); }
    bool apply() { return m_page->apply(); }

    // Clicks a button and plays the dialogs it opens, one step each; the refusals, in order.
    std::vector<std::string> click(int id, std::vector<dialog_step> steps) {
        std::vector<std::string> refusals;
        std::size_t next = 0;
        // Steps play in the same dialog while it refuses them; a step that passes ends the dialog.
        ui.on_modal = [&](HWND dialog) {
            captions.push_back(krx::platform::to_ansi(ui.text(dialog)));
            add_enabled.push_back(ui.enabled(GetDlgItem(dialog, IDOK)));
            while (next < steps.size()) {
                const dialog_step& s = steps[next++];
                for (const act& a : s.acts)
                    a.text ? ui.type(dialog, a.id, a.text) : ui.click(dialog, a.id);
                if (!s.press_ok)
                    return ui.click(dialog, IDCANCEL);
                const std::size_t before = ui.help.size();
                ui.click(dialog, IDOK);
                if (ui.help.size() == before)
                    return;
                refusals.push_back(std::to_string(GetDlgCtrlID(ui.focus())) + ": " +
                                   krx::platform::to_ansi(ui.help.back().text));
            }
            ui.click(dialog, IDCANCEL);
        };
        ui.click(window, id);
        ui.on_modal = nullptr;
        return refusals;
    }
    void select(std::vector<int> rows) {
        LVITEMW none{};
        none.stateMask = LVIS_SELECTED;
        SendDlgItemMessageW(window, ids::list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(&none));
        for (int r : rows) {
            LVITEMW on{};
            on.stateMask = on.state = LVIS_SELECTED;
            SendDlgItemMessageW(window, ids::list, LVM_SETITEMSTATE, static_cast<WPARAM>(r),
                                reinterpret_cast<LPARAM>(&on));
        }
        ui.notify(window, ids::list, LVN_ITEMCHANGED);
    }
    // The rows as their cells joined by "|", one string per row, rows joined by blanks.
    std::string rows() const {
        std::string out;
        for (const auto& cells : ui.rows(window, ids::list)) {
            std::string row;
            for (const auto& c : cells)
                row += (row.empty() ? "" : "|") + krx::platform::to_ansi(c);
            out += (out.empty() ? "" : " ") + row;
        }
        return out;
    }
    // "arcmud": add, remove, clear, modify, up, down; upper case when enabled.
    std::string buttons() const {
        std::string out;
        const std::pair<int, char> all[] = {{ids::add, 'a'},    {ids::remove, 'r'}, {ids::clear, 'c'},
                                            {ids::modify, 'm'}, {ids::up, 'u'},     {ids::down, 'd'}};
        for (auto [id, letter] : all)
            out += ui.enabled(GetDlgItem(window, id)) ? static_cast<char>(letter - 32) : letter;
        return out;
    }

    krx::ui::testing::fake_backend& ui;
    HWND window = nullptr;
    std::vector<std::string> captions;
    std::vector<bool> add_enabled;

private:
    std::unique_ptr<ui::page> m_page;
};

void put_route(image& img, std::size_t slot, ipv4 destination, std::uint16_t bits, std::uint8_t face,
               ipv4 hop) {
    const std::size_t at = 7500 + 40 * slot;
    img.set_address(at + 24, destination);
    img.set_u16(at + 28, bits);
    img.set_u8(at + 30, 1);
    img.set_u8(at + 31, face);
    img.set_address(at + 32, hop);
}

TEST(Rt3180aListPages, RoutesAddLoopRefusalsAndApply) {
    krx::ui::testing::fake_backend ui;
    fake_site site;
    put_route(site.img, 3, {10, 1, 0, 0}, 16, 0, {10, 0, 0, 1});
    page_run run(page::routing, site, ui);
    EXPECT_EQ(run.rows(), "10.1.0.0/16||toLAN|10.0.0.1");
    EXPECT_EQ(run.buttons(), "ArCmud");

    // The loop: an added WAN route, the dialog again with its values, refusals, a replacement, Close.
    const auto refusals = run.click(
        ids::add,
        {
            {{{1081, u"192.168.1.0"}, {1045, u"24"}, {1047, u"wan"}, {1050, nullptr}, {1025, u"1.2.3.4"}}},
            {{{1045, u"300"}}},
            {{{1081, u"9.1.0.0"}, {1045, u"8"}}},
            {{{1081, u"172.16.0.0"}, {1045, u"12"}}},
            {{{1081, u"192.168.1.0"}, {1045, u"31"}}},
            {{{1081, u"10.1.0.0"}, {1045, u"16"}, {1047, u"replaced"}, {1049, nullptr}}},
        });
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "1045: integer overflow",
                            "1081: Illegal IP address.",
                            "1081: IP address inconsistent with number of subnet bits.",
                            "1045: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.",
                        }));
    // Three dialogs: the second kept its values, refused four times, then replaced the first row; the
    // third was closed.
    EXPECT_EQ(run.captions, (std::vector<std::string>(3, "Add Static Route")));
    EXPECT_EQ(run.rows(), "10.1.0.0/16|replaced|toLAN|1.2.3.4 192.168.1.0/24|wan|toWAN|Not Applicable");

    // Modify: the caption names the route; Cancel changes nothing.
    run.select({1});
    EXPECT_EQ(run.buttons(), "ARCMUD");
    run.click(ids::modify, {{{{1047, u"changed"}}, false}});
    EXPECT_EQ(run.captions.back(), "Modify Route 192.168.1.0/24");
    run.click(ids::up, {});
    EXPECT_EQ(run.rows(), "192.168.1.0/24|wan|toWAN|Not Applicable 10.1.0.0/16|replaced|toLAN|1.2.3.4");

    ASSERT_TRUE(run.apply());
    EXPECT_EQ(site.img.address(7500 + 24), (ipv4{192, 168, 1, 0}));
    EXPECT_EQ(site.img.address(7500 + 32), (ipv4{0, 0, 0, 0})); // a WAN route's next hop
    EXPECT_EQ(site.img.address(7540 + 24), (ipv4{10, 1, 0, 0}));
    EXPECT_EQ(site.img.u8(7500 + 3 * 40 + 30), 0); // the old slot freed
}

TEST(Rt3180aListPages, ArpRefusesTheEndMarkAndAsksBeforeRemoving) {
    krx::ui::testing::fake_backend ui;
    fake_site site;
    page_run run(page::arp, site, ui);
    EXPECT_EQ(run.buttons(), "Arcmud");
    const auto refusals = run.click(ids::add, {
                                                  {{{1024, u"0.0.0.0"}, {1052, u"00:1a:2b:3c:4d:5e"}}},
                                              });
    EXPECT_EQ(refusals, (std::vector<std::string>{"1024: Illegal IP address."}));
    EXPECT_EQ(run.add_enabled.front(), false); // "Add" waits for a change of the address
    EXPECT_EQ(run.click(ids::add,
                        {
                            {{{1024, u"10.0.0.5"}, {1052, u"00:1A:2B:3C:4D:5E"}}},
                            {{{1024, u"10.0.0.6"}, {1052, u"0:1:2:3:4:5"}}},
                        }),
              (std::vector<std::string>{
                  "1052: Invalid MAC address format.\nPlease use xx:xx:xx:xx:xx:xx format."}));
    EXPECT_EQ(run.rows(), "10.0.0.5|00:1a:2b:3c:4d:5e");
    run.click(ids::add, {{{{1024, u"10.0.0.6"}, {1052, u"00:00:00:00:00:01"}}}});

    run.select({0, 1});
    run.ui.box_answers.push_back(IDNO);
    run.click(ids::remove, {});
    ASSERT_EQ(run.ui.boxes.size(), 1u);
    EXPECT_EQ(krx::platform::to_ansi(run.ui.boxes.back().text), "Remove 2 entries?");
    EXPECT_EQ(krx::platform::to_ansi(run.ui.boxes.back().caption), "Confirmation");
    EXPECT_EQ(run.ui.boxes.back().type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    run.select({1});
    run.click(ids::remove, {});
    EXPECT_EQ(krx::platform::to_ansi(run.ui.boxes.back().text), "Remove 1 entry?");
    EXPECT_EQ(run.rows(), "10.0.0.5|00:1a:2b:3c:4d:5e");
    ASSERT_TRUE(run.apply());
    EXPECT_EQ(site.img.address(17500), (ipv4{10, 0, 0, 5}));
    EXPECT_EQ(site.img.address(17510), (ipv4{0, 0, 0, 0}));
}

TEST(Rt3180aListPages, RemoteListsVisitedInTurnKeepEveryField) {
    // One backend plays the three pages, as one window holds them.
    krx::ui::testing::fake_backend ui;
    fake_site site;
    page_run gir(page::gir_remote_list, site, ui), tidal(page::tidal_remote_list, site, ui),
        ecm(page::ecm_remote_list, site, ui);
    // A GIR remote added on the GIR list, the rates typed.
    EXPECT_EQ(gir.click(ids::add, {{{{1024, u"10.0.0.7"}, {1019, u"far"}, {1020, u"256"}, {1021, u"128"}}}}),
              std::vector<std::string>{});
    EXPECT_EQ(gir.rows(), "10.0.0.7|far|256|128|Enabled");
    ASSERT_TRUE(gir.apply());
    // The ECM list, visited after, shows the remote and sets its switch type.
    ecm.visit();
    EXPECT_EQ(ecm.rows(), "10.0.0.7|far|256|0|Enabled");
    ecm.select({0});
    ecm.click(ids::modify, {{{{1023, u"5"}}}});
    EXPECT_EQ(ecm.captions.back(), "Modify ECM Remote 10.0.0.7");
    ASSERT_TRUE(ecm.apply());
    // The TIDAL list disables it; its apply keeps the rates and the type.
    tidal.visit();
    tidal.select({0});
    tidal.click(ids::modify, {{{{1016, nullptr}}}});
    EXPECT_EQ(tidal.rows(), "10.0.0.7|far|Disabled");
    ASSERT_TRUE(tidal.apply());
    gir.visit();
    EXPECT_EQ(gir.rows(), "10.0.0.7|far|256|128|Disabled");
    ASSERT_TRUE(gir.apply());
    EXPECT_EQ(site.img.u32(400 + 20), 0x413u);
    EXPECT_EQ(site.img.u32(400 + 24), 128u);
    EXPECT_EQ(site.img.u32(400 + 28), 256u);
    EXPECT_EQ(site.img.u32(400 + 32), 5u);
}

} // namespace
} // namespace tuneboard::rt3180a_editor::list_pages_test
