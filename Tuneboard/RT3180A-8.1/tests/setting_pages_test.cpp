// The setting and TIDAL pages through the fake backend: each row sets image bytes, opens the page, types
// and clicks, checks what the controls show and what the tree was told, then applies. The whole image is
// compared afterwards: only the bytes the row names may change, or the apply is refused with its text at
// its control.
#include <tuneboard/rt3180a_editor/setting_pages.h>
#include <tuneboard/ui/dialog_page.h>

#include <krx/ui/testing/fake_backend.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuneboard::rt3180a_editor::setting_pages_test {
namespace {

class fake_site final : public ui::page_site {
public:
    configuration& parameter_image() override { throw std::logic_error("no configuration"); }
    image& working_image() override { return img; }
    void refresh_warnings() override {
        ++validated;
        check.validate(img, tree);
    }
    void working_mode_changed(int mode) override {
        told += (told.empty() ? "" : ", ") + ("mode " + std::to_string(mode));
    }
    void tidal_type_changed(int method) override {
        told += (told.empty() ? "" : ", ") + ("method " + std::to_string(method));
    }
    void qos_mode_changed(int, int) override {}

    image img{30000};
    page_tree tree{img};
    configuration_check check;
    int validated = 0;
    std::string told;
};

std::vector<std::uint8_t> unhex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string text_hex(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct bytes_at {
    std::size_t at;
    std::string hex;
};

// type: an edit's or address's text; click: a check box or radio; choose: a list item (-1 none).
struct act {
    enum { type, click, choose } kind;
    int id;
    std::u16string_view text = {};
    int index = 0;
};
act typed(int id, std::u16string_view text) {
    return {act::type, id, text};
}
act clicked(int id) {
    return {act::click, id};
}
act chosen(int id, int index) {
    return {act::choose, id, {}, index};
}

// What a control shows after the acts: "=text", "on"/"off" (enabled), "[x]"/"[ ]" (checked), "hidden",
// "#n" (the list's selection).
struct look {
    int id;
    std::string what;
};

std::string seen(krx::ui::testing::fake_backend& ui, HWND window, const look& l) {
    HWND control = GetDlgItem(window, l.id);
    switch (l.what[0]) {
    case '=':
        return "=" + krx::platform::to_ansi(ui.text(window, l.id));
    case '[':
        return ui.check(window, l.id) == BST_CHECKED ? "[x]" : "[ ]";
    case 'h':
        return ui.visible(control) ? "shown" : "hidden";
    case '#':
        return "#" + std::to_string(ui.selection(window, l.id));
    default:
        return ui.enabled(control) ? "on" : "off";
    }
}

struct row {
    const char* name;
    page p;
    std::vector<bytes_at> before;
    std::vector<act> acts;
    std::vector<look> looks;
    std::string told;
    std::vector<bytes_at> after;
    std::string refusal = {}; // "<control>: <text>"
};

// A 24-byte text field, NUL-padded.
std::string field24(std::string_view text) {
    return text_hex(text) + std::string(2 * (24 - text.size()), '0');
}

const std::string name24 = text_hex("ABCDEFGHIJKLMNOPQRSTUVWX");

TEST(Rt3180aSettingPages, ApplyTable) {
    const std::vector<row> rows = {
        // ---- Working Mode ----
        {"no modulators: Tarnwick Remote greyed but a stored 2 still checked",
         page::working_mode,
         {{100, "02"}, {7348, "00000000"}},
         {},
         {{1083, "off"}, {1083, "[x]"}, {1081, "on"}, {1088, "on"}},
         "mode 2",
         {}},
        {"a stored 9 checks Tarnwick Remote and is stored as 2",
         page::working_mode,
         {{100, "09"}, {7348, "00000001"}},
         {},
         {{1083, "on"}, {1083, "[x]"}, {1081, "[ ]"}},
         "mode 9",
         {{100, "02"}}},
        {"a choice is told at once, stored on apply",
         page::working_mode,
         {{100, "00"}, {7348, "00000002"}},
         {clicked(1085), clicked(1088)},
         {{1088, "[x]"}},
         "mode 0, mode 4, mode 7",
         {{100, "07"}}},
        // ---- Tarnwick ----
        {"unit page: address, a full 24-character name, network id",
         page::tarnwick,
         {{104, "05"}, {108, "E0000001"}, {112, text_hex("Unit")}},
         {typed(1002, u"ABCDEFGHIJKLMNOPQRSTUVWX"), typed(1000, u"255"), typed(1001, u"239.1.2.3")},
         {{1002, "=ABCDEFGHIJKLMNOPQRSTUVWX"}},
         "",
         {{104, "FF"}, {108, "EF010203"}, {112, name24}}},
        {"unit page: shows the stored fields",
         page::tarnwick,
         {{104, "05"}, {108, "E0000001"}, {112, name24}},
         {},
         {{1002, "=ABCDEFGHIJKLMNOPQRSTUVWX"}, {1000, "=5"}, {1001, "=224.0.0.1"}, {1550, "hidden"}},
         "",
         {}},
        {"unit page: 25 characters refused after the address was stored",
         page::tarnwick,
         {{112, text_hex("Unit")}},
         {typed(1001, u"239.1.2.3"), typed(1002, u"ABCDEFGHIJKLMNOPQRSTUVWXY"), typed(1000, u"7")},
         {},
         "",
         {{108, "EF010203"}},
         "1002: Text string exceeds maximum field width by 1 character(s)."},
        {"unit page: network id 256 refused",
         page::tarnwick,
         {{104, "05"}},
         {typed(1000, u"256")},
         {},
         "",
         {},
         "1000: integer overflow"},
        // ---- Network Time Protocol ----
        {"time: a zone above 27 selects Adak and stores 0; the other bits of 7200 kept",
         page::ntp,
         {{7200, "FE"}, {7208, "1C"}},
         {clicked(1039), typed(1042, u"10.0.0.9")},
         {{1041, "#0"}, {1041, "=(UTC-11) Adak, USA"}},
         "",
         {{7200, "FF"}, {7204, "0A000009"}, {7208, "00"}}},
        {"time: the stored zone selected, a new one stored",
         page::ntp,
         {{7200, "01"}, {7204, "C0A80001"}, {7208, "1B"}},
         {clicked(1039), chosen(1041, 19)},
         {{1041, "#19"}, {1042, "=192.168.0.1"}},
         "",
         {{7200, "00"}, {7208, "13"}}},
        {"time: no zone selected is refused after the fields before it",
         page::ntp,
         {{7200, "00"}, {7208, "03"}},
         {clicked(1039), chosen(1041, -1)},
         {},
         "",
         {{7200, "01"}},
         "1041: INVALID"},
        // ---- Event Log ----
        {"event log: a level of 7 checks Critical and stores 0; debug controls hidden",
         page::event_log,
         {{7364, "80"}, {7368, "00000007"}},
         {clicked(1016)},
         {{1093, "[x]"}, {1097, "[ ]"}, {1388, "hidden"}, {1044, "hidden"}},
         "",
         {{7364, "81"}, {7368, "00000000"}}},
        {"event log: the stored level checked, a new one stored",
         page::event_log,
         {{7364, "01"}, {7368, "00000004"}},
         {clicked(1095)},
         {{1016, "[x]"}, {1097, "[ ]"}, {1095, "[x]"}},
         "",
         {{7368, "00000002"}}},
        // ---- Identification ----
        {"identification: shown only, nothing read back",
         page::identification,
         {{7300, field24("DB 8.1.2")},
          {7324, name24},
          {7348, "00000001"},
          {7352, "00000002"},
          {7356, "00000BB8"},
          {7372, field24("flash")}},
         {typed(1083, u"9")},
         {{1082, "=ABCDEFGHIJKLMNOPQRSTUVWX"},
          {1085, "=3000"},
          {1084, "=2"},
          {1043, "=DB 8.1.2"},
          {1044, "=flash"}},
         "",
         {}},
        // ---- TIDAL: Hub ----
        {"hub: Fixed to Dynamic Cycle greys cycles and slot size, which keep their stored values",
         page::tidal_hub,
         {{200, "00"},
          {216, "00000005"},
          {232, "00000014"},
          {236, "00000003"},
          {240, "00000028"},
          {252, "00000000"}},
         {chosen(1472, 2), typed(1192, u"99"), typed(1194, u"7"), typed(1014, u"50")},
         {{1000, "=1"},
          {1000, "off"},
          {1010, "off"},
          {1192, "off"},
          {1199, "=Slot Length:"},
          {1194, "on"},
          {1014, "on"},
          {1016, "on"}},
         "method 0, method 2",
         {{200, "02"}, {236, "00000007"}, {240, "00000032"}, {252, "00000000"}}},
        {"hub: Dynamic Slot relabels the slot size; minimum and size stored, maximum kept",
         page::tidal_hub,
         {{200, "01"}, {216, "00000004"}, {240, "00000028"}, {252, "00000001"}},
         {typed(1192, u"25"), typed(1194, u"2"), typed(1014, u"77"), typed(1000, u"6")},
         {{1199, "=Slot Nominal:"}, {1000, "on"}, {1014, "off"}, {1590, "[x]"}, {1589, "[ ]"}},
         "method 1",
         {{216, "00000006"}, {232, "00000019"}, {236, "00000002"}}},
        {"hub: a method of 9 shows Fixed, an acquisition mode of 2 neither radio; apply stores 0 and 1",
         page::tidal_hub,
         {{200, "09"}, {216, "00000003"}, {252, "00000002"}},
         {},
         {{1472, "#0"}, {1589, "[ ]"}, {1590, "[ ]"}, {1000, "=3"}, {1194, "off"}},
         "method 0",
         {{200, "00"}, {252, "00000001"}}},
        {"hub: GIR then Entry Channel, each told to the tree",
         page::tidal_hub,
         {{200, "00"}, {216, "00000003"}, {252, "00000001"}},
         {chosen(1472, 3), chosen(1472, 4)},
         {{1000, "=3"}, {1000, "on"}, {1192, "off"}, {1194, "on"}, {1014, "on"}},
         "method 0, method 3, method 4",
         {{200, "04"}}},
        {"hub: the other fields in their places, signed, the enable bit alone",
         page::tidal_hub,
         {{200, "00"}, {256, "80"}},
         {clicked(1085), typed(1041, u"239.0.0.1"), typed(1475, u"239.0.0.2"), typed(1283, u"-5"),
          typed(1191, u"60"), typed(1193, u"2"), typed(1189, u"3"), clicked(1590)},
         {},
         "method 0",
         {{204, "FFFFFFFB"},
          {208, "EF000001"},
          {212, "EF000002"},
          {224, "00000002"},
          {228, "00000003"},
          {244, "0000003C"},
          {252, "00000001"},
          {256, "81"}}},
        {"hub: no method selected is refused before anything is stored",
         page::tidal_hub,
         {},
         {chosen(1472, -1), typed(1283, u"4")},
         {},
         "method 0",
         {},
         "1472: UNDEFINED"},
        {"hub: a bad guard band refused after group id and statistics window were stored",
         page::tidal_hub,
         {{200, "00"}},
         {typed(1283, u"4"), typed(1191, u"9"), typed(1193, u"x")},
         {},
         "method 0",
         {{204, "00000004"}, {244, "00000009"}},
         "1193: integer expected"},
        // ---- TIDAL: Remote ----
        {"remote: enable bit, address and a signed group id",
         page::tidal_remote,
         {{200, "03"}, {216, "00000009"}, {256, "80"}, {204, "00000007"}},
         {clicked(1085), typed(1041, u"239.9.9.9"), typed(1283, u"-1")},
         {},
         "",
         {{204, "FFFFFFFF"}, {208, "EF090909"}, {256, "81"}}},
        // ---- TIDAL Automatic Remote Removal ----
        {"removal: a timeout of 0 refused and left in the image",
         page::remote_removal,
         {{300, "01"}, {302, "00000010"}, {306, "00000000"}},
         {typed(1000, u"0")},
         {{1000, "on"}, {1018, "on"}, {1017, "off"}},
         "",
         {{302, "00000000"}},
         "1000: The Timeout is invalid.  To disable remote removal, uncheck."},
        {"removal: a negative timeout accepted, a retry count of 0 refused",
         page::remote_removal,
         {{300, "01"}, {306, "00000005"}},
         {typed(1000, u"-3"), typed(1017, u"0")},
         {{1018, "[x]"}, {1017, "on"}},
         "",
         {{302, "FFFFFFFD"}, {306, "00000000"}},
         "1017: The Retry Cycle Count is invalid.  To disable remote retry, uncheck."},
        {"removal: Retry unchecked stores 0 retry cycles",
         page::remote_removal,
         {{300, "01"}, {302, "00000010"}, {306, "00000005"}},
         {clicked(1018), typed(1017, u"9")},
         {{1017, "off"}, {1077, "off"}, {1000, "on"}},
         "",
         {{306, "00000000"}}},
        {"removal: disabled reads nothing else",
         page::remote_removal,
         {{300, "FF"}, {302, "00000010"}, {306, "00000005"}},
         {clicked(1016), typed(1000, u"0"), typed(1017, u"0")},
         {{1000, "off"}, {1018, "off"}, {1017, "off"}, {1076, "off"}},
         "",
         {{300, "FE"}}},
        {"removal: a stored 0 retry count leaves Retry unchecked",
         page::remote_removal,
         {{300, "01"}, {302, "00000001"}, {306, "00000000"}},
         {typed(1000, u"12")},
         {{1018, "[ ]"}, {1017, "off"}},
         "",
         {{302, "0000000C"}}},
        // ---- Automatic Switching ----
        {"switching hub: fields in order, a negative delay stored as typed, the enable bit alone",
         page::switching_hub,
         {{4400, "FE"}, {4402, "00000050"}},
         {clicked(1025), typed(1030, u"-2"), typed(1073, u"10")},
         {{1028, "=80"}, {1551, "hidden"}},
         "",
         {{4400, "FF"}, {4410, "FFFFFFFE"}, {4414, "0000000A"}}},
        {"switching remote: step down after step up, type of service last",
         page::switching_remote,
         {{4400, "00"}, {4500, "80"}},
         {typed(1028, u"70"), typed(1029, u"5"), typed(1030, u"3"), typed(1073, u"20"), clicked(1026)},
         {},
         "",
         {{4402, "00000046"}, {4406, "00000005"}, {4410, "00000003"}, {4414, "00000014"}, {4500, "81"}}},
        {"switching remote: a bad delay refused after both thresholds were stored",
         page::switching_remote,
         {},
         {typed(1028, u"70"), typed(1029, u"5"), typed(1030, u"x"), clicked(1026)},
         {},
         "",
         {{4402, "00000046"}, {4406, "00000005"}},
         "1030: integer expected"},
        // ---- Power control ----
        {"power control: tenths of a dB, the second decimal dropped; margin and power only shown",
         page::dpc,
         {{6500, "00"}, {6504, "FFFFFFEC"}, {6520, "0000000F"}},
         {clicked(1016), typed(1038, u"2.55"), typed(1034, u"10.1.1.1"), typed(1036, u"3 dB"),
          typed(1041, u"9 dB"), typed(1033, u"9 dBm")},
         {{1041, "=9 dB"}},
         "",
         {{6500, "01"}, {6508, "00000019"}, {6512, "0000001E"}, {6516, "0A010101"}}},
        {"power control: the stored values shown",
         page::dpc,
         {{6504, "FFFFFFEC"}, {6508, "00000019"}, {6512, "00000078"}, {6520, "0000000F"}},
         {},
         {{1033, "=-2 dBm"}, {1041, "=1.5 dB"}, {1038, "=2.5 dB"}, {1036, "=12 dB"}},
         "",
         {}},
        {"power control: a negative target refused after range and address were stored",
         page::dpc,
         {},
         {typed(1038, u"1"), typed(1034, u"10.1.1.1"), typed(1036, u"-1")},
         {},
         "",
         {{6508, "0000000A"}, {6516, "0A010101"}},
         "1036: negative not allowed"},
        {"power control expansion: enable, range and address only",
         page::dpc_expansion,
         {{6500, "F0"}},
         {clicked(1016), typed(1038, u"1.25"), typed(1034, u"10.2.2.2")},
         {},
         "",
         {{6500, "F1"}, {6508, "0000000C"}, {6516, "0A020202"}}},
        {"calibration: rate with its unit; labels outside their lists show the first",
         page::dpc_calibration,
         {{6524, "0007D000"}, {6528, "00000008"}, {6532, "00000009"}},
         {},
         {{1259, "=512 Kbps"}, {1449, "=17/18"}, {1447, "=BPSK"}},
         "",
         {}},
        {"calibration: the last modulation and a code rate outside the list",
         page::dpc_calibration,
         {{6528, "00000009"}, {6532, "00000004"}},
         {},
         {{1449, "=1/1"}, {1447, "=16-QAM"}},
         "",
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        krx::ui::testing::fake_backend ui;
        fake_site site;
        for (std::size_t i = 0; i < site.img.size(); ++i)
            site.img.set_u8(i, static_cast<std::uint8_t>(i * 7 + 3));
        // The fields a page touches start from the row's bytes; others keep the pattern.
        auto put = [&](const std::vector<bytes_at>& patch, image& img) {
            for (const bytes_at& b : patch) {
                const auto bytes = unhex(b.hex);
                std::copy(bytes.begin(), bytes.end(), img.bytes(b.at, bytes.size()).begin());
            }
        };
        put(r.before, site.img);
        image expected = site.img;
        put(r.after, expected);

        std::unique_ptr<ui::page> page = make_setting_page(r.p, site, site.check);
        ASSERT_NE(page, nullptr);
        auto& dialog = dynamic_cast<ui::dialog_page&>(*page);
        HWND window = page->create(nullptr, RECT{});
        ASSERT_NE(window, nullptr);
        page->fill();
        for (const act& a : r.acts) {
            if (a.kind == act::type)
                ui.type(window, a.id, a.text);
            else if (a.kind == act::click)
                ui.click(window, a.id);
            else
                ui.choose(window, a.id, a.index);
        }
        for (const look& l : r.looks)
            EXPECT_EQ(seen(ui, window, l), l.what) << "control " << l.id;
        EXPECT_EQ(site.told, r.told);

        const std::size_t popups = ui.help.size();
        const bool applied = page->apply();
        EXPECT_EQ(applied, r.refusal.empty());
        if (applied) {
            EXPECT_EQ(ui.help.size(), popups);
        } else {
            ASSERT_EQ(ui.help.size(), popups + 1);
            EXPECT_EQ(std::to_string(GetDlgCtrlID(ui.focus())) + ": " +
                          krx::platform::to_ansi(ui.help.back().text),
                      r.refusal);
            EXPECT_EQ(dialog.field(), GetDlgCtrlID(ui.focus()));
        }
        for (std::size_t i = 0; i < site.img.size(); ++i) {
            if (site.img.u8(i) != expected.u8(i)) {
                ADD_FAILURE() << "image byte " << i << " is " << int{site.img.u8(i)} << ", expected "
                              << int{expected.u8(i)};
                break;
            }
        }
        // Only the examined pages run the check, and only after a successful apply.
        const bool examined = r.p == page::tarnwick || r.p == page::tidal_hub || r.p == page::tidal_remote ||
                              r.p == page::switching_hub || r.p == page::switching_remote;
        EXPECT_EQ(site.validated, applied && examined ? 1 : 0);
    }
}

// A page's warning icon follows the check that its own apply runs: a bad value shows it, a click on it
// pops its text up under its field, and a mended value hides it again.
TEST(Rt3180aSettingPages, WarningIconsFollowTheCheck) {
    struct icon_case {
        page p;
        std::vector<bytes_at> before;
        int icon;
        int field;
        act bad;
        std::string text;
        act mended;
    };
    const std::vector<icon_case> cases = {
        {page::tarnwick,
         {{108, "EF000001"}},
         1550,
         1001,
         typed(1001, u"10.0.0.1"),
         "Management Address should be Multicast",
         typed(1001, u"239.0.0.2")},
        {page::tidal_hub,
         {{200, "00"}, {212, "0A000001"}},
         1550,
         1041,
         typed(1041, u"10.0.0.1"),
         "Not a valid multicast address.",
         typed(1041, u"239.0.0.2")},
        {page::tidal_hub,
         {{200, "00"}, {208, "EF000001"}},
         1552,
         1475,
         typed(1475, u"239.0.0.9"),
         "Not a valid unicast address.",
         typed(1475, u"10.0.0.9")},
        {page::tidal_remote,
         {{208, "EF000001"}},
         1550,
         1041,
         typed(1041, u"10.0.0.1"),
         "Not a valid multicast address.",
         typed(1041, u"239.0.0.2")},
        {page::switching_hub,
         {{4400, "01"}, {4410, "00000005"}},
         1551,
         1030,
         typed(1030, u"0"),
         "Delay must be at least 1 sec.",
         typed(1030, u"1")},
        {page::switching_remote,
         {{4400, "01"}, {4410, "00000005"}},
         1551,
         1030,
         typed(1030, u"-4"),
         "Delay must be at least 1 sec.",
         typed(1030, u"2")},
    };
    for (const icon_case& c : cases) {
        SCOPED_TRACE(std::string(label_of(c.p)) + " " + std::to_string(c.icon));
        krx::ui::testing::fake_backend ui;
        fake_site site;
        for (const bytes_at& b : c.before) {
            const auto bytes = unhex(b.hex);
            std::copy(bytes.begin(), bytes.end(), site.img.bytes(b.at, bytes.size()).begin());
        }
        std::unique_ptr<ui::page> page = make_setting_page(c.p, site, site.check);
        HWND window = page->create(nullptr, RECT{});
        page->fill();
        HWND icon = GetDlgItem(window, c.icon);
        EXPECT_FALSE(ui.visible(icon));

        ui.type(window, c.bad.id, c.bad.text);
        ASSERT_TRUE(page->apply());
        EXPECT_TRUE(ui.visible(icon));
        ui.click(window, c.icon);
        ASSERT_FALSE(ui.help.empty());
        EXPECT_EQ(krx::platform::to_ansi(ui.help.back().text), c.text);
        // Shown again on the next visit.
        page->fill();
        EXPECT_TRUE(ui.visible(icon));

        ui.type(window, c.mended.id, c.mended.text);
        ASSERT_TRUE(page->apply());
        EXPECT_FALSE(ui.visible(icon));
        const std::size_t popups = ui.help.size();
        ui.click(window, c.icon);
        EXPECT_EQ(ui.help.size(), popups);
    }
}

} // namespace
} // namespace tuneboard::rt3180a_editor::setting_pages_test
