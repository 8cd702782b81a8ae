// The page base's field accessors through the fake backend: the image bytes a control is loaded from and
// the text it shows, then what is typed or clicked, then the bytes stored or the refusal's pop-up text
// at the control that caused it. The bytes around each field must stay as they were.
#include <tuneboard/rt3180a_editor/config_page.h>

#include <krx/ui/testing/fake_backend.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuneboard::rt3180a_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

constexpr int first_radio = 1100;
constexpr int check_id = 1110;
constexpr int edit_id = 1120;
constexpr int other_edit = 1121;
constexpr int address_id = 1130;
constexpr DWORD radio_style = BS_AUTORADIOBUTTON | WS_TABSTOP;

constexpr control_template probe_controls[] = {
    {control_kind::radio, 1100, u"0", radio_style | WS_GROUP, 5, 5, 20, 10},
    {control_kind::radio, 1101, u"1", radio_style, 5, 15, 20, 10},
    {control_kind::radio, 1102, u"2", radio_style, 5, 25, 20, 10},
    {control_kind::radio, 1103, u"3", radio_style, 5, 35, 20, 10},
    {control_kind::radio, 1104, u"4", radio_style, 5, 45, 20, 10},
    {control_kind::radio, 1105, u"5", radio_style, 5, 55, 20, 10},
    {control_kind::radio, 1106, u"6", radio_style, 5, 65, 20, 10},
    {control_kind::radio, 1107, u"7", radio_style, 5, 75, 20, 10},
    {control_kind::check_box, check_id, u"On", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 40, 5, 60, 10},
    {control_kind::edit, edit_id, u"", ES_AUTOHSCROLL | WS_TABSTOP, 40, 20, 80, 12},
    {control_kind::edit, other_edit, u"", ES_AUTOHSCROLL | WS_TABSTOP, 40, 35, 80, 12},
    {control_kind::ip_address, address_id, u"", WS_TABSTOP, 40, 50, 80, 12},
};
constexpr krx::ui::dialog_template probe_layout{u"", WS_CHILD, 0, 0, 235, 161, probe_controls};

constexpr std::size_t page_block = 100;
constexpr std::size_t field_at = page_block + 10;
constexpr std::uint8_t around = 0xA5;

class fake_site final : public ui::page_site {
public:
    configuration& parameter_image() override { throw std::logic_error("no configuration"); }
    image& working_image() override { return img; }
    void refresh_warnings() override { ++validated; }
    void working_mode_changed(int) override {}
    void tidal_type_changed(int) override {}
    void qos_mode_changed(int, int) override {}

    image img{30000};
    int validated = 0;
};

enum class accessor { radio, check, uint32, uint16, uint8, int32, db, dbm, text24, ip };

std::size_t width_of(accessor a) {
    switch (a) {
    case accessor::radio:
    case accessor::check:
    case accessor::uint8:
        return 1;
    case accessor::uint16:
        return 2;
    case accessor::text24:
        return 24;
    default:
        return 4;
    }
}

// A page of one field: refresh writes it, apply reads it (dBm is only shown).
class probe_page final : public config_page {
public:
    probe_page(fake_site& site, accessor kind, bool examined)
        : config_page(site, probe_layout, page_block), m_kind(kind), m_examined(examined) {}

    bool refreshed_while_flagged = false;

private:
    void load() override {
        refreshed_while_flagged = refreshing();
        image& img = working();
        switch (m_kind) {
        case accessor::radio:
            return write_radio(first_radio, field_at);
        case accessor::check:
            return write_check(check_id, field_at);
        case accessor::uint32:
            return write_number(edit_id, img.u32(field_at));
        case accessor::uint16:
            return write_number(edit_id, img.u16(field_at));
        case accessor::uint8:
            return write_number(edit_id, img.u8(field_at));
        case accessor::int32:
            return write_number(edit_id, img.s32(field_at));
        case accessor::db:
            return write_db(edit_id, field_at);
        case accessor::dbm:
            return write_dbm(edit_id, field_at);
        case accessor::text24:
            return write_text24(edit_id, field_at);
        case accessor::ip:
            return write_ip(address_id, field_at);
        }
    }
    void read_back() override {
        switch (m_kind) {
        case accessor::radio:
            return read_radio(first_radio, field_at);
        case accessor::check:
            return read_check(check_id, field_at);
        case accessor::uint32:
            return read_uint32(edit_id, field_at);
        case accessor::uint16:
            return read_uint16(edit_id, field_at);
        case accessor::uint8:
            return read_uint8(edit_id, field_at);
        case accessor::int32:
            return read_int32(edit_id, field_at);
        case accessor::db:
            return read_db(edit_id, field_at);
        case accessor::dbm:
            return;
        case accessor::text24:
            return read_text24(edit_id, field_at);
        case accessor::ip:
            return read_ip(address_id, field_at);
        }
    }
    bool takes_part_in_warnings() const override { return m_examined; }

    accessor m_kind;
    bool m_examined;
};

std::string hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::uint8_t> unhex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// A typed text; a null text clicks; id 0 clears every radio button.
struct act {
    int id;
    std::u16string text;
    bool click = false;
};
act typed(std::u16string text) {
    return {edit_id, std::move(text)};
}
act clicked(int id) {
    return {id, u"", true};
}

// What the control shows: the checked buttons' ids, "1"/"0" for the check box, else the text.
std::string shown(krx::ui::testing::fake_backend& ui, HWND page, accessor kind) {
    if (kind == accessor::radio) {
        std::string ids;
        for (int id = first_radio; id < first_radio + 8; ++id)
            if (ui.check(page, id) == BST_CHECKED)
                ids += (ids.empty() ? "" : " ") + std::to_string(id);
        return ids;
    }
    if (kind == accessor::check)
        return ui.check(page, check_id) == BST_CHECKED ? "1" : "0";
    return krx::platform::to_ansi(ui.text(page, kind == accessor::ip ? address_id : edit_id));
}

struct row {
    const char* name;
    accessor kind;
    const char* before; // the field's bytes
    std::string shown;  // after refresh
    std::vector<act> acts;
    const char* after;        // the field's bytes after apply
    std::string refusal = ""; // "<current control>: <pop-up text>", "" for success
};

const std::u16string letters24 = u"ABCDEFGHIJKLMNOPQRSTUVWX";
const char* const letters24_hex = "4142434445464748494A4B4C4D4E4F505152535455565758";
const char* const abc_hex = "414243000000000000000000000000000000000000000000";

TEST(Rt3180aConfigPage, FieldAccessorsLoadStoreAndRefuse) {
    const std::vector<row> rows = {
        {"radio: the stored index", accessor::radio, "03", "1103", {clicked(1105)}, "05"},
        {"radio: an index above 7 checks the third", accessor::radio, "09", "1102", {}, "02"},
        {"radio: none checked",
         accessor::radio,
         "01",
         "1101",
         {clicked(0)},
         "01",
         "1107: You must select one of the options."},
        {"check: set keeps the other bits", accessor::check, "FE", "0", {clicked(check_id)}, "FF"},
        {"check: cleared keeps the other bits", accessor::check, "03", "1", {clicked(check_id)}, "02"},
        {"uint32: the largest", accessor::uint32, "0000000C", "12", {typed(u"4294967295")}, "FFFFFFFF"},
        {"uint32: letters after the digits ignored",
         accessor::uint32,
         "00000000",
         "0",
         {typed(u"12abc")},
         "0000000C"},
        {"uint32: a plus sign", accessor::uint32, "00000000", "0", {typed(u"+7")}, "00000007"},
        {"uint32: a leading blank",
         accessor::uint32,
         "00000001",
         "1",
         {typed(u" 12")},
         "00000001",
         "1120: integer expected"},
        {"uint32: empty",
         accessor::uint32,
         "00000001",
         "1",
         {typed(u"")},
         "00000001",
         "1120: integer expected"},
        {"uint32: a minus sign",
         accessor::uint32,
         "00000001",
         "1",
         {typed(u"-1")},
         "00000001",
         "1120: negative not allowed"},
        {"uint32: 2^32",
         accessor::uint32,
         "00000001",
         "1",
         {typed(u"4294967296")},
         "00000001",
         "1120: integer overflow"},
        {"uint16: the largest", accessor::uint16, "0102", "258", {typed(u"65535")}, "FFFF"},
        {"uint16: 65536",
         accessor::uint16,
         "0102",
         "258",
         {typed(u"65536")},
         "0102",
         "1120: integer overflow"},
        {"uint8: the largest", accessor::uint8, "00", "0", {typed(u"255")}, "FF"},
        {"uint8: 256", accessor::uint8, "07", "7", {typed(u"256")}, "07", "1120: integer overflow"},
        {"int32: the smallest", accessor::int32, "FFFFFFFF", "-1", {typed(u"-2147483648")}, "80000000"},
        {"int32: 2^31",
         accessor::int32,
         "00000000",
         "0",
         {typed(u"2147483648")},
         "00000000",
         "1120: integer overflow"},
        {"int32: a sign alone",
         accessor::int32,
         "00000000",
         "0",
         {typed(u"-")},
         "00000000",
         "1120: integer expected"},
        {"dB: tenths shown and read back", accessor::db, "0000007B", "12.3 dB", {}, "0000007B"},
        {"dB: whole dB without a point", accessor::db, "00000078", "12 dB", {}, "00000078"},
        {"dB: zero", accessor::db, "00000000", "0 dB", {typed(u"0")}, "00000000"},
        {"dB: without the unit, a second fraction digit dropped",
         accessor::db,
         "00000000",
         "0 dB",
         {typed(u"12.34")},
         "0000007B"},
        {"dB: a second point ends the number",
         accessor::db,
         "00000000",
         "0 dB",
         {typed(u"1.2.3 dB")},
         "0000000C"},
        {"dB: the largest", accessor::db, "00000000", "0 dB", {typed(u"429496729.5 dB")}, "FFFFFFFF"},
        {"dB: beyond 32 bits",
         accessor::db,
         "00000005",
         "0.5 dB",
         {typed(u"429496729.6")},
         "00000005",
         "1120: integer overflow"},
        {"dB: negative",
         accessor::db,
         "00000005",
         "0.5 dB",
         {typed(u"-0.1 dB")},
         "00000005",
         "1120: negative not allowed"},
        {"dB: no number",
         accessor::db,
         "00000005",
         "0.5 dB",
         {typed(u"dB")},
         "00000005",
         "1120: decimal expected"},
        {"dB: beyond the decimal mantissa",
         accessor::db,
         "00000005",
         "0.5 dB",
         {typed(u"144115188075855872")},
         "00000005",
         "1120: decimal overflow"},
        {"dBm: a negative value shown", accessor::dbm, "FFFFFF85", "-12.3 dBm", {}, "FFFFFF85"},
        {"text24: NUL-padded", accessor::text24, abc_hex, "ABC", {typed(letters24)}, letters24_hex},
        {"text24: a full field without terminator shown whole",
         accessor::text24,
         letters24_hex,
         "ABCDEFGHIJKLMNOPQRSTUVWX",
         {typed(u"ABC")},
         abc_hex},
        {"text24: 25 characters",
         accessor::text24,
         abc_hex,
         "ABC",
         {typed(letters24 + u"Y")},
         abc_hex,
         "1120: Text string exceeds maximum field width by 1 character(s)."},
        {"text24: read through the 1024-byte buffer",
         accessor::text24,
         abc_hex,
         "ABC",
         {typed(std::u16string(2000, u'x'))},
         abc_hex,
         "1120: Text string exceeds maximum field width by 999 character(s)."},
        {"ip: first octet first",
         accessor::ip,
         "C0A80001",
         "192.168.0.1",
         {{address_id, u"10.1.2.3"}},
         "0A010203"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        krx::ui::testing::fake_backend ui;
        fake_site site;
        site.img.fill(0, site.img.size(), around);
        const std::size_t width = width_of(r.kind);
        const auto before = unhex(r.before);
        ASSERT_EQ(before.size(), width);
        std::copy(before.begin(), before.end(), site.img.bytes(field_at, width).begin());

        probe_page page(site, r.kind, false);
        HWND window = page.create(nullptr, RECT{});
        ASSERT_NE(window, nullptr);
        page.fill();
        EXPECT_TRUE(page.refreshed_while_flagged);
        EXPECT_FALSE(page.refreshing());
        EXPECT_EQ(shown(ui, window, r.kind), r.shown);

        for (const act& a : r.acts) {
            if (a.click && a.id == 0) {
                for (int id = first_radio; id < first_radio + 8; ++id)
                    page.set_check(id, false);
            } else if (a.click) {
                ui.click(window, a.id);
            } else {
                ui.type(window, a.id, a.text);
            }
        }
        const std::size_t popups = ui.help.size();
        const bool applied = page.apply();
        EXPECT_EQ(applied, r.refusal.empty());
        if (applied) {
            EXPECT_EQ(ui.help.size(), popups);
        } else {
            ASSERT_EQ(ui.help.size(), popups + 1);
            EXPECT_EQ(std::to_string(GetDlgCtrlID(ui.focus())) + ": " +
                          krx::platform::to_ansi(ui.help.back().text),
                      r.refusal);
        }
        EXPECT_EQ(hex(site.img.bytes(field_at, width)), r.after);
        EXPECT_EQ(site.img.u8(field_at - 1), around);
        EXPECT_EQ(site.img.u8(field_at + width), around);
    }
}

// A page of two fields: the first is stored before the second is refused; an examined page runs the
// configuration check only after a successful apply.
class two_field_page final : public config_page {
public:
    explicit two_field_page(fake_site& site) : config_page(site, probe_layout, page_block) {}

private:
    void load() override {
        write_number(edit_id, working().u16(block()));
        write_number(other_edit, working().u8(block() + 2));
        enable_controls({{edit_id, true}, {other_edit, false}});
    }
    void read_back() override {
        read_uint16(edit_id, block());
        read_uint8(other_edit, block() + 2);
    }
    bool takes_part_in_warnings() const override { return true; }
};

TEST(Rt3180aConfigPage, ApplyStoresInOrderAndChecksOnlyAfterSuccess) {
    krx::ui::testing::fake_backend ui;
    fake_site site;
    two_field_page page(site);
    HWND window = page.create(nullptr, RECT{});
    page.fill();
    EXPECT_TRUE(ui.enabled(GetDlgItem(window, edit_id)));
    EXPECT_FALSE(ui.enabled(GetDlgItem(window, other_edit)));

    ui.type(window, edit_id, u"513");
    ui.type(window, other_edit, u"x");
    EXPECT_FALSE(page.apply());
    EXPECT_EQ(page.field(), other_edit);
    EXPECT_EQ(GetDlgCtrlID(ui.focus()), other_edit);
    EXPECT_EQ(hex(site.img.bytes(page_block, 3)), "020100");
    EXPECT_EQ(site.validated, 0);

    ui.type(window, other_edit, u"9");
    EXPECT_TRUE(page.apply());
    EXPECT_EQ(hex(site.img.bytes(page_block, 3)), "020109");
    EXPECT_EQ(site.validated, 1);
}

} // namespace
} // namespace tuneboard::rt3180a_editor
