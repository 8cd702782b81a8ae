// The Admin page with its authentication dialog, Access, Triple DES with its key dialog, SNMP, SMTP,
// Maintenance and Compression. The 5.4 build's forms have no warning icons: what the warnings pass marks
// here, their apply refuses at the failing field.
#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/kinds.h>
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>
#include <tuneboard/text.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

// The auto styles let Windows flip the check mark or move the radio dot by itself, so no page
// handles clicks on its boxes and radios; their state is read from the controls when the page is
// read back.
constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD modal_style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// WS_GROUP opens a radio group, and clicking an automatic radio clears the others up to the next
// control with that style. The first radio of a set therefore takes this style and the rest take
// `radio`; check boxes that follow a set carry WS_GROUP themselves to close it.
constexpr DWORD first_radio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP;
constexpr DWORD radio = BS_AUTORADIOBUTTON;
// One byte shared by several pages: bits 1 and 2 belong to Admin (ping, telnet), 3 to SNMP, 5 to
// Access and 6 to Maintenance. A page must change just its own bits, never store the whole byte.
constexpr std::size_t flags_at = 126;

// EM_LIMITTEXT restricts what a user can type or paste, not text the program sets. A longer text
// loaded from code would still show in full, so the limits are kept equal to the field sizes in
// the image.
void limit(ui::dialog_base& dialog, int id, int characters) {
    SendDlgItemMessageW(dialog.handle(), id, EM_LIMITTEXT, static_cast<WPARAM>(characters), 0);
}

constexpr char illegal_address[] = "Illegal IP address.";

// The 7.1 form's markers, none in the 5.4 form.
std::vector<ui::warning_marker> markers_of(bool older, std::vector<ui::warning_marker> markers) {
    // With an empty marker list the 5.4 form has nothing to mark, yet its icon controls still
    // exist wherever the two forms share a dialog template. That is why pages pair this with
    // hiding the icons in initialise.
    return older ? std::vector<ui::warning_marker>{} : markers;
}
void hide_icons(ui::dialog_base& dialog, std::span<const int> icons) {
    for (int id : icons)
        dialog.show(id, false);
}

// ---- Admin (237) and Authentication (238) ----

namespace ad {
// Fields and places run in parallel: user name, then password, for admin, read-only and read-write
// in turn. Each text takes 11 bytes, so the six fill offsets 12 to 77 without a gap; a wider field
// would run into the next one.
constexpr int fields[] = {1254, 1255, 1256, 1257, 1260, 1261};
constexpr std::size_t places[] = {12, 23, 34, 45, 56, 67};
constexpr int modify = 1010;
constexpr int ping = 1291;
constexpr int telnet = 1292;
constexpr int timeout = 1359;
constexpr int icons[] = {1551, 1555, 1552, 1556, 1554, 1557};
constexpr std::size_t timeout_at = 80;
// The same id as the second entry of `fields`, but used in the Authentication dialog. The two
// controls live in different windows, so a lookup by id finds the right one as long as it goes
// through its own dialog.
constexpr int password = 1255;
constexpr ui::image_field switches[] = {
    {ping, flags_at, &ui::image_fields::flag, 1},
    {telnet, flags_at, &ui::image_fields::flag, 2},
};
} // namespace ad

constexpr DWORD password_style = edit_style | ES_PASSWORD;

constexpr control_template admin_controls[] = {
    {control_kind::group_box, -1, u"User Names", 0, 7, 4, 120, 62},
    {control_kind::group_box, -1, u"Passwords", 0, 132, 4, 100, 62},
    {control_kind::label, -1, u"#0 Admin:", 0, 12, 18, 54, 10},
    {control_kind::edit, ad::fields[0], u"", edit_style, 66, 16, 46, 13},
    {control_kind::icon, ad::icons[0], u"", SS_ICON, 114, 17, 10, 10},
    {control_kind::edit, ad::fields[1], u"", password_style, 138, 16, 78, 13},
    {control_kind::icon, ad::icons[1], u"", SS_ICON, 218, 17, 10, 10},
    {control_kind::label, -1, u"#1 Read Only:", 0, 12, 34, 54, 10},
    {control_kind::edit, ad::fields[2], u"", edit_style, 66, 32, 46, 13},
    {control_kind::icon, ad::icons[2], u"", SS_ICON, 114, 33, 10, 10},
    {control_kind::edit, ad::fields[3], u"", password_style, 138, 32, 78, 13},
    {control_kind::icon, ad::icons[3], u"", SS_ICON, 218, 33, 10, 10},
    {control_kind::label, -1, u"#2 Read Write:", 0, 12, 50, 54, 10},
    {control_kind::edit, ad::fields[4], u"", edit_style, 66, 48, 46, 13},
    {control_kind::icon, ad::icons[4], u"", SS_ICON, 114, 49, 10, 10},
    {control_kind::edit, ad::fields[5], u"", password_style, 138, 48, 78, 13},
    {control_kind::icon, ad::icons[5], u"", SS_ICON, 218, 49, 10, 10},
    {control_kind::button, ad::modify, u"Modify", BS_PUSHBUTTON | WS_TABSTOP, 182, 70, 50, 14},
    {control_kind::check_box, ad::ping, u"Enable Ping Reply", check_style, 7, 90, 120, 12},
    {control_kind::check_box, ad::telnet, u"Enable Telnet", check_style, 7, 104, 120, 12},
    {control_kind::label, -1, u"Telnet inactivity timeout:", 0, 7, 122, 96, 10},
    {control_kind::edit, ad::timeout, u"", edit_style | ES_NUMBER, 104, 120, 60, 13},
};
constexpr krx::ui::dialog_template admin_dialog{u"", WS_CHILD, 0, 0, 240, 200, admin_controls};

constexpr control_template authentication_controls[] = {
    {control_kind::label, -1, u"Enter Admin Password to Enable Modification:", 0, 7, 7, 170, 10},
    {control_kind::edit, ad::password, u"", password_style, 7, 20, 170, 13},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 70, 40, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 127, 40, 50, 14},
};
constexpr krx::ui::dialog_template authentication_dialog{u"Authentication",      modal_style, 0, 0, 184, 60,
                                                         authentication_controls};

// Minutes from 1 to 60, both ends allowed: 0 and 61 are refused. The value is stored in a single
// byte.
constexpr range telnet_limit{"TELNET_TIMEOUT", 1, 60, shape::within, "1", "60"};

// Asks for the admin password before the Admin page unlocks its fields. It holds a pointer to the
// working image and writes nothing to it; the outcome is whether run() returns true to the page's
// command handler.
class authentication final : public ui::entry_dialog {
public:
    explicit authentication(const image& img) : entry_dialog(authentication_dialog), m_image(&img) {}

private:
    // Nothing is loaded, so the password box starts blank.
    void load() override {}
    // The typed text goes through an 11-byte field and back before the comparison, so it is cut
    // and ended the same way as the stored password. Offset 23 is the second entry of
    // `ad::places`. The password compared is the one now in the working image, including a change
    // this page has already written there.
    void read_back() override {
        const std::string typed = read_text(ad::password);
        std::array<std::uint8_t, 11> field{};
        store_fixed_text(field, typed);
        if (fixed_text(field) != m_image->text(23, 11))
            throw generic_error("Entry does not match the Admin password.");
    }
    const image* m_image;
};

// The fields start locked and Modify opens them after the authentication dialog. Locking affects
// input alone: read_back reads and stores the six texts whether or not they were opened, so a
// locked page writes back what load put there.
class admin_page final : public ui::dialog_page {
public:
    // The markers are listed with the three user names first and the three passwords after them,
    // the order of warning_texts::admin, and not in the alternating order of `ad::fields`. Keep
    // the two orders in step when adding a field.
    admin_page(ui::page_site& site, bool older)
        : dialog_page(site, admin_dialog,
                      markers_of(older, {{ad::icons[0], ad::fields[0]},
                                         {ad::icons[2], ad::fields[2]},
                                         {ad::icons[4], ad::fields[4]},
                                         {ad::icons[1], ad::fields[1]},
                                         {ad::icons[3], ad::fields[3]},
                                         {ad::icons[5], ad::fields[5]}})),
          m_older(older) {}

private:
    bool takes_part_in_warnings() const override { return !m_older; }

    // The `ui` layer has no read-only switch for an edit: locked fields are disabled.
    void initialise() override {
        for (int id : ad::fields) {
            enable(id, false);
            // Eleven characters, the size of each name and password field in the image.
            limit(*this, id, 11);
        }
        if (m_older)
            hide_icons(*this, ad::icons);
    }

    void load() override {
        const image& img = working();
        for (std::size_t i = 0; i < std::size(ad::fields); ++i)
            set_text(ad::fields[i], img.text(ad::places[i], 11));
        load_fields(ad::switches);
        // The edit has ES_NUMBER, which filters typing but not text set by the program, so a
        // suffix can be shown: a stored 15 appears as "15 minutes". The text that read_back hands
        // to read_number may therefore still carry the suffix.
        set_text(ad::timeout, std::to_string(img.u8(ad::timeout_at)) + " minutes");
        show_markers();
    }

    // Values go straight into the working image, and the 5.4 checks then look at what was stored
    // rather than at the controls. The uniqueness test has to come after the loop, since it
    // compares names that the loop writes one at a time.
    void read_back() override {
        image& img = working();
        read_fields(ad::switches);
        const std::uint32_t minutes = read_number(ad::timeout, 255);
        // read_number is given 255 as its bound so the number fits the byte; the narrower 1 to 60
        // is enforced here, before the cast and the store.
        check_range(telnet_limit, minutes);
        img.set_u8(ad::timeout_at, static_cast<std::uint8_t>(minutes));
        for (std::size_t i = 0; i < std::size(ad::fields); ++i) {
            img.set_text(ad::places[i], 11, read_text(ad::fields[i]));
            // The search runs over the 11 stored bytes, so a space counts only if it was kept. The
            // 7.1 form skips this test and leaves the finding to the warnings pass.
            if (m_older && img.text(ad::places[i], 11).find(' ') != std::string_view::npos)
                throw generic_error("User names and passwords must not contain spaces.");
        }
        if (m_older)
            check_unique_names();
    }

    // The user names exactly over their 11 bytes; passwords may repeat.
    void check_unique_names() {
        // An empty name matches nothing: two unset names are accepted. With admin "ops", read-only
        // empty and read-write "ops", the first comparison passes and the second refuses, pointing
        // at the read-write name. set_field comes before each comparison so the error belongs to
        // the later of the two fields.
        const image& img = working();
        const std::string_view admin = img.text(ad::places[0], 11), readonly = img.text(ad::places[2], 11),
                               readwrite = img.text(ad::places[4], 11);
        if (!admin.empty()) {
            set_field(ad::fields[2]);
            if (admin == readonly)
                throw generic_error("User names must be unique.");
            set_field(ad::fields[4]);
            if (admin == readwrite)
                throw generic_error("User names must be unique.");
        }
        set_field(ad::fields[4]);
        if (!readonly.empty() && readonly == readwrite)
            throw generic_error("User names must be unique.");
    }

    bool command(int id, WORD code) override {
        if (id != ad::modify || code != BN_CLICKED)
            return false;
        // The dialog works on the current working image, and the fields open only when it ends
        // with OK. Modify then disappears, as there is nothing left to unlock. A cancelled dialog
        // leaves the page locked, and the click still counts as handled.
        authentication dialog(working());
        if (dialog.run(handle())) {
            for (int field : ad::fields)
                enable(field, true);
            show(ad::modify, false);
        }
        return true;
    }

    bool m_older;
};

// ---- Access (243) ----

namespace ac {
constexpr int addresses[] = {1332, 1334, 1335, 1336};
constexpr int bits[] = {1333, 1337, 1338, 1339};
constexpr int icons[] = {1552, 1556, 1557, 1558};
constexpr int enforcement = 1331;
// Four records of 5 bytes, the address in the first four and the subnet bits in the last. Client 3
// (index 2) has its address at 144 and its bits at 148; the table ends at 153.
constexpr std::size_t clients_at = 134;
} // namespace ac

constexpr control_template access_controls[] = {
    {control_kind::label, -1, u"IP Adresss", 0, 80, 7, 60, 10},
    {control_kind::label, -1, u"Subnet", 0, 166, 7, 40, 10},
    {control_kind::label, -1, u"Access Client 1:", 0, 7, 22, 70, 10},
    {control_kind::ip_address, ac::addresses[0], u"", WS_TABSTOP, 80, 20, 80, 13},
    {control_kind::edit, ac::bits[0], u"", edit_style | ES_NUMBER, 166, 20, 30, 13},
    {control_kind::icon, ac::icons[0], u"", SS_ICON, 200, 21, 10, 10},
    {control_kind::label, -1, u"Access Client 2:", 0, 7, 40, 70, 10},
    {control_kind::ip_address, ac::addresses[1], u"", WS_TABSTOP, 80, 38, 80, 13},
    {control_kind::edit, ac::bits[1], u"", edit_style | ES_NUMBER, 166, 38, 30, 13},
    {control_kind::icon, ac::icons[1], u"", SS_ICON, 200, 39, 10, 10},
    {control_kind::label, -1, u"Access Client 3:", 0, 7, 58, 70, 10},
    {control_kind::ip_address, ac::addresses[2], u"", WS_TABSTOP, 80, 56, 80, 13},
    {control_kind::edit, ac::bits[2], u"", edit_style | ES_NUMBER, 166, 56, 30, 13},
    {control_kind::icon, ac::icons[2], u"", SS_ICON, 200, 57, 10, 10},
    {control_kind::label, -1, u"Access Client 4:", 0, 7, 76, 70, 10},
    {control_kind::ip_address, ac::addresses[3], u"", WS_TABSTOP, 80, 74, 80, 13},
    {control_kind::edit, ac::bits[3], u"", edit_style | ES_NUMBER, 166, 74, 30, 13},
    {control_kind::icon, ac::icons[3], u"", SS_ICON, 200, 75, 10, 10},
    {control_kind::check_box, ac::enforcement, u"Access Enforcement", check_style, 7, 96, 120, 12},
};
constexpr krx::ui::dialog_template access_dialog{u"", WS_CHILD, 0, 0, 240, 200, access_controls};

std::uint32_t as_number(const ipv4& a) {
    return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

// Edits the four client records and the enforcement flag. In the 7.1 form questionable addresses
// are stored and marked; in the 5.4 form the same apply ends with check_client, which throws
// instead.
class access_page final : public ui::dialog_page {
public:
    access_page(ui::page_site& site, bool older)
        : dialog_page(site, access_dialog,
                      markers_of(older, {{ac::icons[0], ac::addresses[0]},
                                         {ac::icons[1], ac::addresses[1]},
                                         {ac::icons[2], ac::addresses[2]},
                                         {ac::icons[3], ac::addresses[3]}})),
          m_older(older) {}

private:
    bool takes_part_in_warnings() const override { return !m_older; }
    void initialise() override {
        if (m_older)
            hide_icons(*this, ac::icons);
    }
    void load() override {
        const image& img = working();
        for (std::size_t i = 0; i < 4; ++i) {
            set_address(ac::addresses[i], img.address(ac::clients_at + 5 * i));
            set_text(ac::bits[i], std::to_string(img.u8(ac::clients_at + 5 * i + 4)));
        }
        set_check(ac::enforcement, img.flag(flags_at, 5));
        show_markers();
    }
    void read_back() override {
        image& img = working();
        for (std::size_t i = 0; i < 4; ++i) {
            img.set_address(ac::clients_at + 5 * i, read_address(ac::addresses[i]));
            // The bound of 255 keeps the number within its byte; check_subnet_bits then judges it
            // as a prefix length before it is stored.
            const std::uint32_t bits = read_number(ac::bits[i], 255);
            check_subnet_bits(bits);
            img.set_u8(ac::clients_at + 5 * i + 4, static_cast<std::uint8_t>(bits));
        }
        img.set_flag(flags_at, 5, read_check(ac::enforcement));
        // The checks wait until the four records are stored, because check_client compares a
        // client with the ones before it and must see their new addresses. They run from client 4
        // down to client 1, so with several faulty entries the highest-numbered one is reported.
        if (m_older)
            for (std::size_t i = 4; i-- > 0;)
                check_client(i);
    }

    // A client's address against its subnet bits (0 counts as 32) and the clients numbered below it.
    void check_client(std::size_t i) {
        // Reads the stored record, not the controls, so it must follow the store loop in
        // read_back. The tests run in a fixed order: host part, first octet, then duplicates.
        const image& img = working();
        const ipv4 address = img.address(ac::clients_at + 5 * i);
        const unsigned bits = img.u8(ac::clients_at + 5 * i + 4);
        set_field(ac::addresses[i]);
        if (bits >= 1 && bits <= 31 && (as_number(address) & (0xFFFFFFFFu >> bits)) != 0)
            throw generic_error("Host part of IP address must be all zeroes.");
        const unsigned first = address[0];
        if ((first >= 1 && first <= 9) || first == 127 || first >= 224)
            throw generic_error(illegal_address);
        if (address == ipv4{})
            return;
        // Only addresses are compared, so the same address with different subnet bits is still a
        // duplicate. Looking just at lower-numbered clients reports a pair once, at the later
        // client.
        for (std::size_t j = 0; j < i; ++j)
            if (img.address(ac::clients_at + 5 * j) == address)
                throw text_error("Duplicate address " + dotted(address));
    }

    bool m_older;
};

// ---- Triple DES (236) and DES Key Entry (225) ----

namespace des {
// The `ui` layer has no tab control: the key sets are the items of a drop-down list in its place.
constexpr int sets = 1343;
constexpr int list = 1007;
constexpr int modify = 1010;
constexpr int up = 1116; // the up-down control's two arrows
constexpr int down = 1117;
constexpr int segments[] = {1345, 1346, 1347};
// A key is three segments of 8 bytes and a set is eight keys, 192 bytes. Key 3 of the second
// receive set therefore starts at the receive offset plus 192 + 48 = 240.
constexpr std::size_t key_size = 24;
constexpr std::size_t set_size = 8 * key_size;
constexpr std::size_t image_sets = 4;
} // namespace des

constexpr DWORD button_style = BS_PUSHBUTTON | WS_TABSTOP;
constexpr control_template des_controls[] = {
    {control_kind::combo_box, des::sets, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 7, 7, 60, 80},
    {control_kind::report_list, des::list, u"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
     7, 24, 226, 150},
    {control_kind::button, des::modify, u"&Modify...", button_style, 7, 178, 46, 14},
    {control_kind::button, des::up, u"\u25B2", button_style, 57, 178, 12, 7},
    {control_kind::button, des::down, u"\u25BC", button_style, 57, 185, 12, 7},
};
constexpr krx::ui::dialog_template des_dialog{u"", WS_CHILD, 0, 0, 240, 200, des_controls};

constexpr control_template key_controls[] = {
    {control_kind::edit, des::segments[0], u"", edit_style, 7, 7, 100, 13},
    {control_kind::edit, des::segments[1], u"", edit_style, 7, 24, 100, 13},
    {control_kind::edit, des::segments[2], u"", edit_style, 7, 41, 100, 13},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 114, 7, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 114, 24, 50, 14},
};
constexpr krx::ui::dialog_template key_dialog{u"DES Key Entry", modal_style, 0, 0, 170, 62, key_controls};

// Two upper-case digits per byte, leading zeros kept, so a segment of 8 bytes always gives the 16
// digits that key_entry asks for. An unchanged key can thus be confirmed as it stands. The buffer
// has room for the two digits and the terminator.
std::string segment_text(std::span<const std::uint8_t> segment) {
    std::string out;
    char pair[4];
    for (std::uint8_t b : segment) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        out += pair;
    }
    return out;
}

// Returns -1 for anything that is not a digit, including spaces and signs, which a scanf-style
// parser might let through. Lower case is accepted on entry; segment_text shows it in upper case
// afterwards.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Edits one 24-byte key in place through a span. The new key is assembled in a local array and
// copied over the old one after the last check, so a refused entry or Cancel leaves the caller's
// bytes as they were.
class key_entry final : public ui::entry_dialog {
public:
    key_entry(std::span<std::uint8_t> key, std::string caption)
        : entry_dialog(key_dialog), m_key(key), m_caption(std::move(caption)) {}

private:
    void load() override {
        SetWindowTextW(handle(), krx::platform::from_ansi(m_caption).c_str());
        for (std::size_t s = 0; s < 3; ++s)
            set_text(des::segments[s], segment_text(m_key.subspan(8 * s, 8)));
    }
    void read_back() override {
        std::array<std::uint8_t, des::key_size> key{};
        for (std::size_t s = 0; s < 3; ++s) {
            const std::string text = read_text(des::segments[s]);
            // The length test must come first: the loop below reads characters 0 to 15 without
            // checking, two for each of the 8 bytes.
            if (text.size() != 16)
                throw text_error("You must enter exactly 16 hex digits per segment.");
            // Two hexadecimal digits per byte; anything else in a pair is refused.
            for (std::size_t i = 0; i < 8; ++i) {
                const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
                if (high < 0 || low < 0)
                    throw generic_error("Error parsing hex digits.");
                // The high digit comes first: "3F" gives 3 * 16 + 15 = 63. Segment s fills bytes
                // 8s to 8s + 7 of the key.
                key[8 * s + i] = static_cast<std::uint8_t>(high * 16 + low);
            }
        }
        // The spans view the local `key` array, so iterators taken from separate calls of this
        // lambda belong to the same storage and can be used as one range.
        auto segment = [&](std::size_t s) { return std::span(key).subspan(8 * s, 8); };
        auto same = [&](std::size_t a, std::size_t b) {
            return std::equal(segment(a).begin(), segment(a).end(), segment(b).begin());
        };
        // Segments are compared after parsing, so "ab" and "AB" are equal. The error is tied to
        // the later segment of a matching pair: segment 2 against 1, then segment 3 against both.
        set_field(des::segments[1]);
        if (same(1, 0))
            throw generic_error("Each segment must be unique.");
        set_field(des::segments[2]);
        if (same(2, 0) || same(2, 1))
            throw generic_error("Each segment must be unique.");
        std::copy(key.begin(), key.end(), m_key.begin());
    }

    // A view and not a copy: for des_page it points into the working image, which must stay in
    // place while the dialog runs.
    std::span<std::uint8_t> m_key;
    std::string m_caption;
};

// Shows one key set at a time in a list of eight rows. Changes are made directly in the working
// image as they happen, by key_entry or by move, so applying the page has no key data left to
// collect. The two builds differ here only in where the key tables begin.
class des_page final : public ui::dialog_page {
public:
    des_page(ui::page_site& site, std::size_t transmit_at, std::size_t receive_at)
        : dialog_page(site, des_dialog), m_transmit_at(transmit_at), m_receive_at(receive_at) {}

private:
    // A set's name in the drop-down list and the image offset of its first key.
    struct key_set {
        std::string label;
        std::size_t at;
    };

    void initialise() override {
        // The first column holds the key's name and the other three its segments; the headings are
        // blank.
        static const char16_t* const headings[] = {u"", u"", u"", u""};
        for (int i = 0; i < 4; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            column.fmt = LVCFMT_LEFT;
            column.cx = i == 0 ? 40 : 120;
            column.pszText = const_cast<LPWSTR>(headings[i]);
            column.iSubItem = i;
            SendDlgItemMessageW(handle(), des::list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(&column));
        }
        // A mask of zero in the first parameter makes the control take the whole style value as
        // given.
        SendDlgItemMessageW(handle(), des::list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
        // As many sets as the model record counts modulators and demodulators, at most the image's four.
        const image& img = working();
        // The counts are read once, at initialisation. One modulator and two demodulators give
        // Tx1, Rx1 and Rx2, transmit sets first. The cap of four keeps a larger count from
        // producing offsets beyond the key tables.
        const std::size_t transmit = std::min<std::size_t>(img.u16(qx71::at::model + 2), des::image_sets);
        const std::size_t receive = std::min<std::size_t>(img.u16(qx71::at::model + 4), des::image_sets);
        for (std::size_t k = 0; k < transmit; ++k)
            m_sets.push_back({"Tx" + std::to_string(k + 1), m_transmit_at + k * des::set_size});
        for (std::size_t k = 0; k < receive; ++k)
            m_sets.push_back({"Rx" + std::to_string(k + 1), m_receive_at + k * des::set_size});
        // The item data carries the index into m_sets, which command uses to find the chosen set.
        for (std::size_t i = 0; i < m_sets.size(); ++i)
            add_item(des::sets, m_sets[i].label, static_cast<LPARAM>(i));
        select(des::sets, m_sets.empty() ? -1 : 0);
    }

    void load() override {
        HWND view = GetDlgItem(handle(), des::list);
        SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
        // A model record that counts neither modulators nor demodulators leaves no set to show.
        // Returning here keeps key() from being called, since it would throw on the empty vector,
        // and buttons() disables Modify and the arrows.
        if (m_sets.empty()) {
            buttons();
            return;
        }
        select(des::sets, static_cast<int>(m_current));
        for (int k = 0; k < 8; ++k) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = k;
            std::u16string label = krx::platform::from_ansi("Key" + std::to_string(k + 1));
            // The list control makes its own copy of the text during the message, so the local
            // string may go out of scope right after. The row must exist before write_row can set
            // its other columns.
            item.pszText = label.data();
            item.lParam = k;
            SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            write_row(k);
        }
        buttons();
    }

    // Returns the live bytes of key k of the current set, although the method is const: writing
    // through the span changes the working image. The offset is the set's start plus 24 per key.
    std::span<std::uint8_t> key(int k) const {
        return working().bytes(m_sets.at(m_current).at + static_cast<std::size_t>(k) * des::key_size,
                               des::key_size);
    }

    void write_row(int k) {
        HWND view = GetDlgItem(handle(), des::list);
        const auto bytes = key(k);
        for (int s = 0; s < 3; ++s) {
            std::u16string text = krx::platform::from_ansi(segment_text(bytes.subspan(8 * s, 8)));
            LVITEMW item{};
            // Column 0 is the key's name, so segment s goes to column s + 1.
            item.iSubItem = s + 1;
            item.pszText = text.data();
            SendMessageW(view, LVM_SETITEMTEXTW, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&item));
        }
    }

    // LVM_GETNEXTITEM starting from -1 searches from the first row and gives -1 when nothing is
    // selected; the callers test for a negative result. The list is single-selection, so there is
    // at most one answer.
    int selected_row() const {
        return static_cast<int>(SendDlgItemMessageW(handle(), des::list, LVM_GETNEXTITEM,
                                                    static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    // The state mask names the bits to change; without it the control would ignore the new state.
    // Focus moves along with the selection, so the arrow keys continue from this row.
    void select_row(int row) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendDlgItemMessageW(handle(), des::list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                            reinterpret_cast<LPARAM>(&state));
        buttons();
    }

    void buttons() {
        const bool selected = selected_row() >= 0;
        for (int id : {des::modify, des::up, des::down})
            enable(id, selected);
    }

    // The keys are already in the working image, so applying only empties the list; load builds it
    // again from the image.
    void read_back() override { SendDlgItemMessageW(handle(), des::list, LVM_DELETEALLITEMS, 0, 0); }

    // Also reached by a double click, which can land where there is no row, hence the test on the
    // selection. The dialog gets the live key, and after OK just the row's texts need refreshing.
    void modify() {
        const int r = selected_row();
        if (r < 0 || m_sets.empty())
            return;
        std::string caption = "Modify " + m_sets[m_current].label + " Key" + std::to_string(r + 1);
        caption.resize(std::min<std::size_t>(caption.size(), 20));
        key_entry dialog(key(r), caption);
        if (dialog.run(handle()))
            write_row(r);
    }

    // Exchanges the 24 bytes of two neighbouring keys in the image. The list does not wrap: the
    // first key cannot go up (other is -1), nor the eighth down (other is 8). With no selection r
    // is -1 and a step down would give 0, a valid row, so r needs its own test.
    void move(int delta) {
        const int r = selected_row();
        const int other = r + delta;
        if (r < 0 || other < 0 || other > 7)
            return;
        auto a = key(r), b = key(other);
        std::swap_ranges(a.begin(), a.end(), b.begin());
        // load deletes and refills the rows, which drops the selection. It is set again
        // afterwards, on the key's new row, so that repeated arrow clicks carry the same key
        // along.
        load();
        select_row(other);
    }

    bool command(int id, WORD code) override {
        // The drop-down list is handled before the button test because its notification code is
        // not BN_CLICKED. A new choice changes m_current first, since load and key() work on that
        // set.
        if (id == des::sets && code == CBN_SELCHANGE) {
            const int chosen = selection(des::sets);
            if (chosen >= 0)
                m_current = static_cast<std::size_t>(item_data(des::sets, chosen));
            load();
            return true;
        }
        if (code != BN_CLICKED)
            return false;
        switch (id) {
        case des::modify:
            modify();
            return true;
        case des::up:
            move(-1);
            return true;
        case des::down:
            move(1);
            return true;
        default:
            return false;
        }
    }

    bool notify(NMHDR* header) override {
        if (header->idFrom != static_cast<UINT_PTR>(des::list))
            return false;
        // Sent for selecting as well as deselecting a row, so the buttons follow the selection
        // both ways.
        if (header->code == LVN_ITEMCHANGED) {
            buttons();
            return true;
        }
        if (header->code == NM_DBLCLK) {
            modify();
            return true;
        }
        return false;
    }

    std::vector<key_set> m_sets;
    std::size_t m_current = 0;
    std::size_t m_transmit_at;
    std::size_t m_receive_at;
};

// ---- SNMP (252) ----

namespace sn {
constexpr int enable = 1293;
constexpr int authentication_trap = 1409;
constexpr int versions[] = {1351, 1352};
constexpr int destination = 1332;
constexpr int destination_2 = 1334;
constexpr int icon = 1552;
constexpr int icon_2 = 1556;
// The second switch is bit 0 of byte 669, a separate byte from the flags the other pages share.
constexpr ui::image_field switches[] = {
    {enable, flags_at, &ui::image_fields::flag, 3},
    {authentication_trap, 669, &ui::image_fields::flag, 0},
};
// After the trap version.
constexpr ui::image_field rows[] = {
    {destination, 660, &ui::image_fields::address}, {destination_2, 664, &ui::image_fields::address},
    {1410, 600, &ui::image_fields::text, 20},       {1414, 620, &ui::image_fields::text, 20},
    {1415, 640, &ui::image_fields::text, 20},       {1411, 670, &ui::image_fields::text, 128},
    {1412, 798, &ui::image_fields::text, 128},      {1413, 926, &ui::image_fields::text, 128},
};
} // namespace sn

constexpr control_template snmp_controls[] = {
    {control_kind::check_box, sn::enable, u"Enable SNMP for Modem Config", check_style, 7, 7, 150, 12},
    {control_kind::check_box, sn::authentication_trap, u"Enable Authentication Trap", check_style, 7, 21, 150,
     12},
    {control_kind::group_box, -1, u"Trap Version", 0, 160, 4, 72, 40},
    {control_kind::radio, sn::versions[0], u"SNMPv1", first_radio, 166, 16, 60, 10},
    {control_kind::radio, sn::versions[1], u"SNMPv2", radio, 166, 28, 60, 10},
    {control_kind::label, -1, u"Trap Destination Addresses:", 0, 7, 50, 100, 10},
    {control_kind::ip_address, sn::destination, u"", WS_TABSTOP, 110, 48, 80, 13},
    {control_kind::icon, sn::icon, u"", SS_ICON, 194, 49, 10, 10},
    {control_kind::ip_address, sn::destination_2, u"", WS_TABSTOP, 110, 64, 80, 13},
    {control_kind::icon, sn::icon_2, u"", SS_ICON, 194, 65, 10, 10},
    {control_kind::label, -1, u"Read Only Community:", 0, 7, 84, 100, 10},
    {control_kind::edit, 1410, u"", edit_style, 110, 82, 120, 13},
    {control_kind::label, -1, u"Read Write Community:", 0, 7, 100, 100, 10},
    {control_kind::edit, 1414, u"", edit_style, 110, 98, 120, 13},
    {control_kind::label, -1, u"Trap Community:", 0, 7, 116, 100, 10},
    {control_kind::edit, 1415, u"", edit_style, 110, 114, 120, 13},
    {control_kind::label, -1, u"System Contact:", 0, 7, 136, 100, 10},
    {control_kind::edit, 1411, u"", edit_style, 110, 134, 120, 13},
    {control_kind::label, -1, u"System Name:", 0, 7, 152, 100, 10},
    {control_kind::edit, 1412, u"", edit_style, 110, 150, 120, 13},
    {control_kind::label, -1, u"System Location:", 0, 7, 168, 100, 10},
    {control_kind::edit, 1413, u"", edit_style, 110, 166, 120, 13},
};
constexpr krx::ui::dialog_template snmp_dialog{u"", WS_CHILD, 0, 0, 240, 200, snmp_controls};

class snmp_page final : public ui::dialog_page {
public:
    snmp_page(ui::page_site& site, bool older)
        : dialog_page(site, snmp_dialog,
                      markers_of(older, {{sn::icon, sn::destination}, {sn::icon_2, sn::destination_2}})),
          m_older(older) {}

private:
    bool takes_part_in_warnings() const override { return !m_older; }
    void initialise() override {
        // The icons belong to the template both forms use, so the 5.4 form has to hide them.
        if (m_older)
            hide_icons(*this, std::array{sn::icon, sn::icon_2});
    }
    void load() override {
        load_fields(sn::switches);
        // A version byte of 2 selects SNMPv2 and any other value shows as SNMPv1. read_back stores
        // the radio's index plus one, so the byte is 1 or 2 afterwards; a stored 0 becomes 1 on
        // apply.
        const bool second = working().u8(668) == 2;
        set_check(sn::versions[0], !second);
        set_check(sn::versions[1], second);
        load_fields(sn::rows);
        // For text rows `param` is the size of the field in the image, which serves as the typing
        // limit too. Address rows have no such size and are skipped.
        for (const ui::image_field& t : sn::rows)
            if (t.kind == &ui::image_fields::text)
                limit(*this, t.id, static_cast<int>(t.param));
        show_markers();
    }
    void read_back() override {
        image& img = working();
        read_fields(sn::switches);
        img.set_u8(668, static_cast<std::uint8_t>(read_radio(sn::versions) + 1));
        read_fields(sn::rows);
        if (!m_older)
            return;
        for (const auto& [id, at] : {std::pair{sn::destination, 660}, std::pair{sn::destination_2, 664}}) {
            set_field(id);
            if (!acceptable_address(img.address(static_cast<std::size_t>(at))))
                throw generic_error(illegal_address);
        }
    }

    bool m_older;
};

// ---- SMTP (251) ----

namespace sm {
constexpr int server = 1041;
constexpr int domain = 1406;
constexpr int destination = 1407;
constexpr int icon = 1549;
constexpr ui::image_field rows[] = {
    {server, 280, &ui::image_fields::address},
    {domain, 284, &ui::image_fields::text, 128},
    {destination, 412, &ui::image_fields::text, 128},
};
} // namespace sm

// Without ES_AUTOHSCROLL a multi-line edit wraps long text, so a name of up to 128 characters
// stays visible. Without ES_WANTRETURN the Enter key goes to the dialog's default button instead
// of starting a new line.
constexpr DWORD multi_line = ES_MULTILINE | WS_TABSTOP;
constexpr control_template smtp_controls[] = {
    {control_kind::label, -1, u"Server IP Address:", 0, 7, 9, 70, 10},
    {control_kind::ip_address, sm::server, u"", WS_TABSTOP, 80, 7, 80, 13},
    {control_kind::icon, sm::icon, u"", SS_ICON, 164, 8, 10, 10},
    {control_kind::label, -1, u"Domain:", 0, 7, 28, 70, 10},
    {control_kind::edit, sm::domain, u"", multi_line, 80, 26, 150, 40},
    {control_kind::label, -1, u"Destination Name:", 0, 7, 74, 70, 10},
    {control_kind::edit, sm::destination, u"", multi_line, 80, 72, 150, 40},
};
constexpr krx::ui::dialog_template smtp_dialog{u"", WS_CHILD, 0, 0, 240, 200, smtp_controls};

class smtp_page final : public ui::dialog_page {
public:
    smtp_page(ui::page_site& site, bool older)
        : dialog_page(site, smtp_dialog, markers_of(older, {{sm::icon, sm::server}})), m_older(older) {}

private:
    bool takes_part_in_warnings() const override { return !m_older; }
    void initialise() override {
        if (m_older)
            show(sm::icon, false);
    }
    void load() override {
        load_fields(sm::rows);
        limit(*this, sm::domain, 128);
        limit(*this, sm::destination, 128);
        show_markers();
    }
    void read_back() override {
        read_fields(sm::rows);
        set_field(sm::server);
        if (m_older && !acceptable_address(working().address(280)))
            throw generic_error(illegal_address);
    }

    bool m_older;
};

// ---- Maintenance (253) ----

namespace mt {
constexpr int upgrade[] = {1418, 1419, 1420};
constexpr int redundancy = 1471;
constexpr int imagebeam = 1271;
constexpr int icon = 1549;
constexpr int control[] = {1557, 1558, 1560};
constexpr int logging = 1421;
constexpr int level[] = {1422, 1423, 1424};
constexpr int auto_save = 1504;
constexpr int base_group = 1501;
constexpr int base_image[] = {1428, 1429, 1430};
constexpr std::size_t base_image_at = 133;
constexpr ui::image_field rows[] = {
    {redundancy, flags_at, &ui::image_fields::flag, 6},
    {imagebeam, 252, &ui::image_fields::address},
    {auto_save, 81, &ui::image_fields::flag, 0},
};
// A route entry has 28 bytes, and the table has room for 280 of them. Within an entry this page
// uses the name at its start and the address at +14.
constexpr std::size_t route_size = 28;
constexpr std::size_t route_slots = 280;
} // namespace mt

// The rows both forms share, and the two forms: 7.1's with the modem control and its icon, 5.4's with the
// base modem image in its place.
constexpr std::array<control_template, 5> maintenance_head{{
    {control_kind::group_box, -1, u"Upgrade Image", 0, 7, 4, 100, 52},
    {control_kind::radio, mt::upgrade[0], u"Oldest", first_radio, 14, 16, 80, 10},
    {control_kind::radio, mt::upgrade[1], u"Image 1", radio, 14, 28, 80, 10},
    {control_kind::radio, mt::upgrade[2], u"Image 2", radio, 14, 40, 80, 10},
    {control_kind::check_box, mt::redundancy, u"Enable Redundancy", check_style | WS_GROUP, 7, 62, 100, 12},
}};
constexpr std::array<control_template, 7> modem_control_rows{{
    {control_kind::label, -1, u"Imagebeam Address:", 0, 7, 80, 70, 10},
    {control_kind::ip_address, mt::imagebeam, u"", WS_TABSTOP, 80, 78, 80, 13},
    {control_kind::icon, mt::icon, u"", SS_ICON, 164, 79, 10, 10},
    {control_kind::group_box, -1, u"Modem Control", 0, 122, 4, 110, 52},
    {control_kind::radio, mt::control[0], u"Local", first_radio, 128, 16, 96, 10},
    {control_kind::radio, mt::control[1], u"Remote-Serial", radio, 128, 28, 96, 10},
    {control_kind::radio, mt::control[2], u"Remote-Ethernet", radio, 128, 40, 96, 10},
}};
constexpr std::array<control_template, 6> base_image_rows{{
    {control_kind::label, -1, u"Imagebeam Address:", 0, 7, 80, 80, 10},
    {control_kind::ip_address, mt::imagebeam, u"", WS_TABSTOP, 88, 78, 80, 13},
    {control_kind::group_box, mt::base_group, u"Base Modem Image", 0, 122, 4, 110, 52},
    {control_kind::radio, mt::base_image[0], u"Latest", first_radio, 128, 16, 96, 10},
    {control_kind::radio, mt::base_image[1], u"Image 1", radio, 128, 28, 96, 10},
    {control_kind::radio, mt::base_image[2], u"Image 2", radio, 128, 40, 96, 10},
}};
constexpr std::array<control_template, 7> maintenance_tail{{
    {control_kind::group_box, -1, u"Event Logging", 0, 7, 98, 225, 60},
    {control_kind::check_box, mt::logging, u"Enable", check_style | WS_GROUP, 14, 110, 60, 12},
    {control_kind::group_box, -1, u"Level", 0, 80, 106, 145, 48},
    {control_kind::radio, mt::level[0], u"Errors Only", first_radio, 86, 116, 130, 10},
    {control_kind::radio, mt::level[1], u"Errors and Warnings", radio, 86, 128, 130, 10},
    {control_kind::radio, mt::level[2], u"All Information", radio, 86, 140, 130, 10},
    {control_kind::check_box, mt::auto_save, u"Automatically Save PARAM after CONFIG change",
     check_style | WS_GROUP, 7, 164, 220, 12},
}};

// Joins the three blocks into one array at compile time. The size comes from the arguments, 5 + 7
// + 7 = 19 controls for one form and 5 + 6 + 7 = 18 for the other, so rows can be added to a block
// without adjusting a count.
template <std::size_t A, std::size_t B, std::size_t C>
constexpr std::array<control_template, A + B + C> joined(const std::array<control_template, A>& a,
                                                         const std::array<control_template, B>& b,
                                                         const std::array<control_template, C>& c) {
    std::array<control_template, A + B + C> out{};
    auto at = std::copy(a.begin(), a.end(), out.begin());
    at = std::copy(b.begin(), b.end(), at);
    std::copy(c.begin(), c.end(), at);
    return out;
}

constexpr auto maintenance_controls = joined(maintenance_head, modem_control_rows, maintenance_tail);
constexpr auto older_maintenance_controls = joined(maintenance_head, base_image_rows, maintenance_tail);
constexpr krx::ui::dialog_template maintenance_dialog{u"", WS_CHILD, 0, 0, 240, 200, maintenance_controls};
constexpr krx::ui::dialog_template older_maintenance_dialog{
    u"", WS_CHILD, 0, 0, 240, 200, older_maintenance_controls};

// Group addresses that check_imagebeam refuses although they lie in the multicast range.
constexpr ipv4 igmp_reserved[] = {{224, 0, 0, 1}, {224, 0, 0, 2}, {224, 0, 0, 4}, {224, 0, 0, 5},
                                  {224, 0, 0, 6}, {224, 0, 0, 9}, {224, 0, 0, 13}};

// One class serves both forms, which differ in their middle block of controls, in the bytes behind
// it and in how the Imagebeam address is judged. The table offset doubles as the form's switch, so
// a 5.4 layout must give a non-zero routes_at or the 7.1 form opens.
class maintenance_page final : public ui::dialog_page {
public:
    // routes_at: the 5.4 form's route table; 0 for the 7.1 form.
    maintenance_page(ui::page_site& site, std::size_t routes_at)
        : dialog_page(site, routes_at ? older_maintenance_dialog : maintenance_dialog,
                      markers_of(routes_at != 0, {{mt::icon, mt::imagebeam}})),
          m_routes_at(routes_at) {
        // The model is looked at once, at construction. For models other than 52 and 53 the modem
        // control radios, or the base image group, are shown disabled.
        const unsigned model = site.parameter_image().working().u16(qx71::at::model);
        m_full = model == 52 || model == 53;
    }

private:
    bool older() const { return m_routes_at != 0; }
    bool takes_part_in_warnings() const override { return !older(); }
    void load() override {
        const image& img = working();
        const std::uint8_t slot = img.u8(132);
        // Byte 132 holds 1, 2 or 3 for Oldest, Image 1 and Image 2, and any other value shows as
        // Oldest. read_back writes the radio's index plus one. The level byte at 155 works the
        // same way, with Errors Only as its fallback.
        for (int i = 0; i < 3; ++i)
            set_check(mt::upgrade[i], slot == 2 ? i == 1 : slot == 3 ? i == 2 : i == 0);
        set_check(mt::logging, img.flag(156, 0));
        const std::uint8_t level = img.u8(155);
        for (int i = 0; i < 3; ++i)
            set_check(mt::level[i], level == 2 ? i == 1 : level == 3 ? i == 2 : i == 0);
        load_fields(mt::rows);
        // The box can be used only if redundancy was on when the page was loaded. It can thus be
        // switched off here, but once that is stored, the next load shows it disabled.
        enable(mt::redundancy, img.flag(flags_at, 6));
        if (older()) {
            const std::uint8_t base = img.u8(mt::base_image_at);
            // Unlike the upgrade byte, this one counts from zero: 0 Latest, 1 Image 1, 2 Image 2,
            // and other values show as Latest. read_back accordingly stores the radio's index
            // without adding one.
            for (int i = 0; i < 3; ++i)
                set_check(mt::base_image[i], base == 1 ? i == 1 : base == 2 ? i == 2 : i == 0);
            enable(mt::auto_save, img.u8(qx71::at::legacy_working_mode) != 4);
            enable(mt::base_group, m_full);
            // The radios are siblings of the group box, not its children, so disabling the box
            // alone would leave them usable.
            for (int id : mt::base_image)
                enable(id, m_full);
            return;
        }
        // Two values lead to each radio, for instance 1 and 5 to Remote-Serial. For other values,
        // and for models other than 52 and 53, no radio is set, which read_back relies on to leave
        // the byte untouched.
        if (m_full) {
            const std::uint8_t remote = img.u8(82);
            set_check(mt::control[0], remote == 0 || remote == 4);
            set_check(mt::control[1], remote == 1 || remote == 5);
            set_check(mt::control[2], remote == 3 || remote == 7);
        }
        const std::uint8_t mode = img.u8(qx71::at::working_mode);
        // Working modes 5 to 8 lock the auto-save box. Its state is still shown, and read_back
        // still stores it.
        enable(mt::auto_save, mode < 5 || mode > 8);
        for (int id : mt::control)
            enable(id, m_full);
        show_markers();
    }

    void read_back() override {
        image& img = working();
        img.set_u8(132, static_cast<std::uint8_t>(read_radio(mt::upgrade) + 1));
        if (older())
            img.set_u8(mt::base_image_at, static_cast<std::uint8_t>(read_radio(mt::base_image)));
        img.set_flag(156, 0, read_check(mt::logging));
        img.set_u8(155, static_cast<std::uint8_t>(read_radio(mt::level) + 1));
        read_fields(mt::rows);
        if (older()) {
            check_imagebeam(img.address(252));
            return;
        }
        // The codes are not consecutive, so the radio's index cannot be stored directly:
        // Remote-Ethernet is 3. With no radio set the loop writes nothing and byte 82 keeps its
        // value.
        static const std::uint8_t codes[] = {0, 1, 3};
        for (int i = 0; i < 3; ++i)
            if (checked(mt::control[i]))
                img.set_u8(82, codes[i]);
    }

    // A multicast address outside IGMP's own that no route in use (up to the first empty slot) goes to.
    void check_imagebeam(const ipv4& address) {
        set_field(mt::imagebeam);
        if (address == ipv4{})
            return;
        if (address[0] < 224 || address[0] > 239)
            throw generic_error("Not a valid multicast address.");
        if (std::find(std::begin(igmp_reserved), std::end(igmp_reserved), address) != std::end(igmp_reserved))
            throw generic_error("Address is reserved for IGMP.");
        const image& img = working();
        // Slot 2 starts at routes_at + 56 and has its address at routes_at + 70. A first byte of
        // zero marks an empty slot and ends the search, so entries beyond a gap are not compared.
        for (std::size_t slot = 0; slot < mt::route_slots; ++slot) {
            const std::size_t entry = m_routes_at + slot * mt::route_size;
            if (img.u8(entry) == 0)
                break;
            if (img.address(entry + 14) == address)
                throw text_error("Flowcast Address is the same as route " +
                                 std::string(fixed_text(img.bytes(entry, 13))));
        }
    }

    bool m_full = false;
    std::size_t m_routes_at;
};

// ---- Compression (244) ----

namespace cp {
constexpr int header = 1299;
constexpr int layer2 = 1516;
constexpr int payload = 1301;
// Couples an edit with the image offset of its 16-bit value and its allowed range. The four
// offsets are scattered, so load and read_back both go through this table.
struct rate_field {
    int id;
    std::size_t at;
    range limit;
};
constexpr rate_field rates[] = {
    {1341, 10, {"HDR_REFRESH_UDP_RTP1", 1, 600, shape::within, "1", "600"}},
    {1342, 128, {"HDR_REFRESH_UDPO", 1, 600, shape::within, "1", "600"}},
    {1343, 130, {"HDR_REFRESH_ALL_OTHERS", 1, 600, shape::within, "1", "600"}},
    {1344, 78, {"PAYLOAD_REFRESH", 1, 600, shape::within, "1", "600"}},
};
} // namespace cp

constexpr control_template compression_controls[] = {
    {control_kind::group_box, -1, u"Tx Header Compression", 0, 7, 4, 226, 100},
    {control_kind::check_box, cp::header, u"Enable Tx L3/L4/L5 Header Compression", check_style | WS_DISABLED,
     14, 16, 200, 12},
    {control_kind::check_box, cp::layer2, u"Enable Tx L2 Header Compression", check_style, 14, 30, 200, 12},
    {control_kind::label, -1, u"Refresh rate for UDP/RTP1 flows:", 0, 14, 48, 120, 10},
    {control_kind::edit, 1341, u"", edit_style, 140, 46, 80, 13},
    {control_kind::label, -1, u"Refresh rate for UDP flows:", 0, 14, 66, 120, 10},
    {control_kind::edit, 1342, u"", edit_style, 140, 64, 80, 13},
    {control_kind::label, -1, u"Refresh rate for all other flows:", 0, 14, 84, 120, 10},
    {control_kind::edit, 1343, u"", edit_style, 140, 82, 80, 13},
    {control_kind::group_box, -1, u"Tx Payload Compression", 0, 7, 110, 226, 50},
    {control_kind::check_box, cp::payload, u"Enable Payload Compression", check_style | WS_DISABLED, 14, 122,
     200, 12},
    {control_kind::label, -1, u"Refresh rate for all flows:", 0, 14, 140, 120, 10},
    {control_kind::edit, 1344, u"", edit_style, 140, 138, 80, 13},
};
constexpr krx::ui::dialog_template compression_dialog{u"", WS_CHILD, 0, 0, 240, 200, compression_controls};

// The header and payload boxes only display the image: the template disables them and read_back
// does not touch their bits. What can be changed here is the L2 flag and the four refresh rates.
class compression_page final : public ui::dialog_page {
public:
    explicit compression_page(ui::page_site& site) : dialog_page(site, compression_dialog) {}

private:
    void load() override {
        const image& img = working();
        // A two-bit field starting at bit 2 of byte 127; the payload field starts at bit 4. Just
        // the value 1 counts as enabled, so 0, 2 and 3 look the same on the page.
        set_check(cp::header, img.bits(127, 2, 2) == 1);
        set_check(cp::payload, img.bits(127, 4, 2) == 1);
        set_check(cp::layer2, img.flag(262, 0));
        for (const cp::rate_field& r : cp::rates)
            set_text(r.id, std::to_string(img.u16(r.at)) + " packet(s)");
    }
    void read_back() override {
        image& img = working();
        img.set_flag(262, 0, read_check(cp::layer2));
        for (const cp::rate_field& r : cp::rates) {
            // The bound of 65535 keeps the number within the 16 bits it is stored in; check_range
            // then narrows it to 1 to 600 packets. Rates are stored one by one, each after its own
            // check.
            const std::uint32_t packets = read_number(r.id, 65535);
            check_range(r.limit, packets);
            img.set_u16(r.at, static_cast<std::uint16_t>(packets));
        }
    }
};

} // namespace

std::unique_ptr<ui::dialog_page> make_admin_page(ui::page_site& site) {
    return std::make_unique<admin_page>(site, false);
}
std::unique_ptr<ui::dialog_page> make_access_page(ui::page_site& site) {
    return std::make_unique<access_page>(site, false);
}
// This page has no form switch, as it has no icons and takes no part in the warnings pass; the two
// key table offsets are enough to tell the builds apart.
std::unique_ptr<ui::dialog_page> make_des_page(ui::page_site& site) {
    return std::make_unique<des_page>(site, qx71::at::transmit_keys, qx71::at::receive_keys);
}
std::unique_ptr<ui::dialog_page> make_snmp_page(ui::page_site& site) {
    return std::make_unique<snmp_page>(site, false);
}
std::unique_ptr<ui::dialog_page> make_smtp_page(ui::page_site& site) {
    return std::make_unique<smtp_page>(site, false);
}
// The zero offset selects the 7.1 form.
std::unique_ptr<ui::dialog_page> make_maintenance_page(ui::page_site& site) {
    return std::make_unique<maintenance_page>(site, 0);
}
// The layout argument only chooses this overload; the page uses the same offsets for both builds.
// The same holds for Access, SNMP and SMTP below, while Triple DES and Maintenance take their
// table offsets from it.
std::unique_ptr<ui::dialog_page> make_admin_page(ui::page_site& site, const older_build&) {
    return std::make_unique<admin_page>(site, true);
}
std::unique_ptr<ui::dialog_page> make_access_page(ui::page_site& site, const older_build&) {
    return std::make_unique<access_page>(site, true);
}
std::unique_ptr<ui::dialog_page> make_des_page(ui::page_site& site, const older_build& layout) {
    return std::make_unique<des_page>(site, layout.transmit_keys_at, layout.receive_keys_at);
}
std::unique_ptr<ui::dialog_page> make_snmp_page(ui::page_site& site, const older_build&) {
    return std::make_unique<snmp_page>(site, true);
}
std::unique_ptr<ui::dialog_page> make_smtp_page(ui::page_site& site, const older_build&) {
    return std::make_unique<smtp_page>(site, true);
}
std::unique_ptr<ui::dialog_page> make_maintenance_page(ui::page_site& site, const older_build& layout) {
    return std::make_unique<maintenance_page>(site, layout.routes_at);
}
std::unique_ptr<ui::dialog_page> make_compression_page(ui::page_site& site) {
    return std::make_unique<compression_page>(site);
}

} // namespace tuneboard::qx71_editor
