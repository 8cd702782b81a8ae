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

// Stands in for the rest of the editor around one page. It hands out the image, counts the
// requests to run the check and records what the page reports, so that a test can compare all
// three once the page has done its work.
class fake_site final : public ui::page_site {
public:
    // Throws, so a page that reached for the configuration instead of the image would end its test
    // with an exception.
    configuration& parameter_image() override { throw std::logic_error("no configuration"); }
    image& working_image() override { return img; }
    // The request is counted apart from its findings, because whether a page asks for the check at
    // all is part of what ApplyTable verifies. The findings go into check, the same object the
    // page was built with.
    void refresh_warnings() override {
        ++validated;
        check.validate(img, tree);
    }
    void working_mode_changed(int mode) override {
        // Reports are joined in the order they come: a stored 0 followed by the choices 4 and 7
        // gives "mode 0, mode 4, mode 7".
        told += (told.empty() ? "" : ", ") + ("mode " + std::to_string(mode));
    }
    void tidal_type_changed(int method) override {
        told += (told.empty() ? "" : ", ") + ("method " + std::to_string(method));
    }
    // Not recorded, so a report made here leaves told as it is.
    void qos_mode_changed(int, int) override {}

    // Must be declared before tree, which is built from it. 30000 bytes reach past the highest
    // offset the tests use, 21478.
    image img{30000};
    page_tree tree{img};
    configuration_check check;
    int validated = 0;
    std::string told;
};

// Two digits make a byte: E0000001 becomes E0 00 00 01. An odd last digit is dropped, and stoi
// throws on a pair that does not start with a hex digit.
std::vector<std::uint8_t> unhex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Written as i + 1 < size() so that an empty text gives no bytes; size() - 1 would wrap around
    // to a huge number.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// The reverse of unhex for readable text: cs6 becomes 637336. No terminating zero is added, so a
// row that wants one appends 00.
std::string text_hex(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned char, since a negative char would give a negative index into digits.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A run of bytes laid into the image from one offset on, as long as the number of digit pairs.
// Numbers have their highest byte first, the way the pages keep them: 00000BB8 at 7356 is shown as
// 3000.
struct bytes_at {
    std::size_t at;
    std::string hex;
};

// type: an edit's or address's text; click: a check box or radio; choose: a list item (-1 none).
struct act {
    // Decides which of the fields below counts: text for type, index for choose, neither for
    // click.
    enum { type, click, choose } kind;
    int id;
    // A view and not a copy, so the text must outlive the act; the string literals in the tables
    // do.
    std::u16string_view text = {};
    // Counts from 0. Choosing -1 takes the selection away, which is how rows reach the refusals
    // for a list with nothing chosen.
    int index = 0;
};
// Typing replaces the control's whole text and does not add to it: a stored "Unit" is gone after
// the 24 letters are typed.
act typed(int id, std::u16string_view text) {
    return {act::type, id, text};
}
act clicked(int id) {
    return {act::click, id};
}
// The empty braces fill text, so that index lands in its own field.
act chosen(int id, int index) {
    return {act::choose, id, {}, index};
}

void perform(krx::ui::testing::fake_backend& ui, HWND window, const act& a) {
    if (a.kind == act::type)
        ui.type(window, a.id, a.text);
    else if (a.kind == act::click)
        ui.click(window, a.id);
    else
        ui.choose(window, a.id, a.index);
}

// What a control shows after the acts: "=text", "on"/"off" (enabled), "[x]"/"[ ]" (checked),
// "hidden"/"shown",
// "#n" (the list's selection).
struct look {
    int id;
    // Serves twice: its first character tells seen() what to read, and the whole string is what
    // the answer must equal.
    std::string what;
};

// Returns the control's state in the notation of look, so a mismatch prints both sides in the same
// form.
std::string seen(krx::ui::testing::fake_backend& ui, HWND window, const look& l) {
    HWND control = GetDlgItem(window, l.id);
    // One character is enough, because the notations start differently. hidden and shown ask the
    // same question and share a branch, while on and off both start with o and end in the default.
    switch (l.what[0]) {
    case '=':
        return "=" + krx::platform::to_ansi(ui.text(window, l.id));
    case '[':
        return ui.check(window, l.id) == BST_CHECKED ? "[x]" : "[ ]";
    case 'h':
    case 's':
        return ui.visible(control) ? "shown" : "hidden";
    case '#':
        return "#" + std::to_string(ui.selection(window, l.id));
    default:
        return ui.enabled(control) ? "on" : "off";
    }
}

// One visit to one page. The image starts from before, the page is filled, the acts are played,
// looks and told are compared, and only then is the page applied; after and refusal describe what
// comes of that.
struct row {
    const char* name;
    page p;
    // Fields not named here hold the test's byte pattern, and the page reads those too. The hub
    // row without bytes of its own shows it: byte 200 is 200 * 7 + 3 = 1403, kept as 123, which is
    // no known method, and the page reports method 0.
    std::vector<bytes_at> before;
    // Their order can matter. In the row with the 12-character digest the click on 1582 cuts the
    // key to 8 characters, and the click on 1583 after it cannot bring the rest back.
    std::vector<act> acts;
    // Compared after the last act and before apply, so what apply does to the controls is not
    // covered here.
    std::vector<look> looks;
    // Includes the report of the stored value, so even the hub row without acts expects one. The
    // reported value need not be the stored one: a stored method of 9 is reported as 0, but a
    // stored mode of 9 as 9.
    std::string told;
    // Bytes that keep their starting value need no entry. With a refusal, the fields stored ahead
    // of it belong here too. A removal timeout of 0 is refused only after it was written, so its
    // row expects 00000000 at 302.
    std::vector<bytes_at> after;
    std::string refusal = {}; // "<control>: <text>"
};

// A 24-byte text field, NUL-padded.
std::string field24(std::string_view text) {
    // Two digits for each of the 24 bytes: "auth" gives 8 digits and 40 zeros. The text may have
    // 24 characters at most; with more, the unsigned subtraction would wrap around and the string
    // constructor would throw.
    return text_hex(text) + std::string(2 * (24 - text.size()), '0');
}

// Fills a 24-byte field to its last byte, with no room for a terminating zero, and must still be
// accepted and shown whole.
const std::string name24 = text_hex("ABCDEFGHIJKLMNOPQRSTUVWX");
// The 50-character lines of a group command.
const std::string line_a(50, 'a'), line_b(50, 'b'), line_c(50, 'c'), line_d(50, 'd');
// The two key fields at 21430 and 21454 lie next to each other, so these 48 zero bytes laid at
// 21430 empty both.
const std::string no_keys = field24("") + field24("");

// Apply reads the controls in an order of its own, whatever the order of the acts, and stops at
// the first refusal with the earlier fields already stored. In the row with 25 characters the acts
// type into 1001, 1002 and 1000: the address from 1001 is stored, the name in 1002 is refused, and
// the 7 in 1000 does not reach the image. The refusal rows therefore pin down the order in which a
// page stores its fields.
TEST(Rt3180aSettingPages, ApplyTable) {
    // The first hub row, traced: byte 200 holds 0 and item 2 is chosen, so 2 is stored. 1192 is
    // greyed under that method, so the 99 typed there is not read and the 20 at 232 (00000014)
    // stays. The 7 from 1194 goes to 236 and the 50 from 1014 to 240 as 00000032. Decibel values
    // are kept in tenths, cut and not rounded: -12.35 dBm is stored as -123 (FFFFFF85) and 2.55 as
    // 25 (00000019).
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
        // ---- Home State ----
        {"home state: a 30-character group command is one line; only the enable bit is stored",
         page::home_state,
         {{6600, "FE"}, {7000, text_hex(std::string(30, 'g')) + "00"}},
         {clicked(1007)},
         {{1035, "=" + std::string(30, 'g')}, {1007, "[x]"}},
         "",
         {{6600, "FF"}}},
        {"home state: 200 characters in four lines; the command is never read back",
         page::home_state,
         {{6600, "81"}, {7000, text_hex(line_a + line_b + line_c + line_d)}},
         {clicked(1007)},
         {{1035, "=" + line_a + "\r\n" + line_b + "\r\n" + line_c + "\r\n" + line_d}},
         "",
         {{6600, "80"}}},
        {"home state: 120 characters in three lines, the last one short",
         page::home_state,
         {{6600, "00"}, {7000, text_hex(line_a + line_b + std::string(20, 'z')) + "00"}},
         {},
         {{1035, "=" + line_a + "\r\n" + line_b + "\r\n" + std::string(20, 'z')}},
         "",
         {}},
        // ---- Modulator and Demodulator Home State ----
        {"modulator: values in their units; a modulation of 7 shows BPSK and a carrier of 5 checked, stored "
         "as 0 and 1",
         page::modulator,
         {{6700, "3B9ACA00"},
          {6704, "0007D000"},
          {6708, "00000002"},
          {6712, "00000007"},
          {6716, "00000007"},
          {6720, "FFFFFF9C"},
          {6724, "00000005"}},
         {},
         {{1371, "=1 GHz"},
          {1259, "=512 Kbps"},
          {1447, "#0"},
          {1447, "=BPSK"},
          {1448, "=Turbo"},
          {1449, "=5/16"},
          {1377, "=-10 dBm"},
          {1451, "[x]"},
          {1591, "hidden"}},
         "",
         {{6716, "00000000"}, {6724, "00000001"}}},
        {"modulator: typed in the page's order; a unit by its unique prefix, a fraction of a tenth dropped",
         page::modulator,
         {{6708, "00000000"}, {6712, "00000000"}, {6716, "00000000"}, {6724, "00000000"}},
         {clicked(1451), typed(1377, u"-12.35 dBm"), typed(1371, u"1.2 g"), typed(1259, u"64kbps"),
          chosen(1447, 4), chosen(1448, 3), chosen(1449, 8)},
         {{1448, "=Sequential"}, {1449, "=17/18"}, {1447, "=16-QAM"}},
         "",
         {{6724, "00000001"},
          {6720, "FFFFFF85"},
          {6700, "47868C00"},
          {6704, "0000FA00"},
          {6716, "00000004"},
          {6708, "00000003"},
          {6712, "00000008"}}},
        {"modulator: a frequency without its unit refused after carrier and power were stored",
         page::modulator,
         {{6724, "00000000"}},
         {clicked(1451), typed(1377, u"-5"), typed(1371, u"950")},
         {},
         "",
         {{6724, "00000001"}, {6720, "FFFFFFCE"}},
         "1371: expected a unit specifier"},
        {"modulator: no modulation selected is refused after frequency and rate were stored",
         page::modulator,
         {{6724, "00000000"}, {6720, "00000000"}},
         {typed(1371, u"70 MHz"), typed(1259, u"9.6 Kbps"), chosen(1447, -1)},
         {},
         "",
         {{6700, "042C1D80"}, {6704, "00002580"}},
         "1447: UNDEFINED"},
        {"demodulator: no power or carrier; \" M\" already means Mbps",
         page::demodulator,
         {{6900, "05F5E100"}, {6904, "00000000"}, {6908, "00000001"}, {6912, "00000002"}, {6916, "00000001"}},
         {typed(1259, u"2 M"), chosen(1448, 2), chosen(1449, 7)},
         {{1371, "=100 MHz"}, {1447, "=QPSK"}},
         "",
         {{6904, "001E8480"}, {6908, "00000002"}, {6912, "00000007"}}},
        {"demodulator: a rate with an unknown unit refused after the frequency",
         page::demodulator,
         {},
         {typed(1371, u"1 KHz"), typed(1259, u"5 xbps")},
         {},
         "",
         {{6900, "000003E8"}},
         "1259: expected a unit specifier"},
        // ---- Wide Area Network ----
        {"wan: the enable bit alone and the internal address",
         page::wan,
         {{21100, "FE"}, {4418, "E0000005"}},
         {clicked(1016), typed(1102, u"239.9.9.9")},
         {{1016, "[x]"}, {1550, "hidden"}},
         "",
         {{21100, "FF"}, {4418, "EF090909"}}},
        {"wan: the stored address shown",
         page::wan,
         {{21100, "01"}, {4418, "E0000005"}},
         {},
         {{1102, "=224.0.0.5"}, {1016, "[x]"}},
         "",
         {}},
        // ---- Differentiated Services (CS6 first) ----
        {"diff serv: CS6 shows rate and depth, three N/A; only depth and code point stored",
         page::diff_serv,
         {{19004, "00001000"},
          {19020, "00000800"},
          {19100, text_hex("Expedited") + "00"},
          {19200, text_hex("cs6") + "00"}},
         {typed(1061, u"4000")},
         {{1100, "[x]"},
          {1054, "=4096"},
          {1054, "off"},
          {1056, "=N/A"},
          {1058, "=N/A"},
          {1059, "off"},
          {1061, "on"},
          {1057, "=1"},
          {1096, "=Expedited"},
          {1060, "=cs6"}},
         "",
         {{19020, "00000FA0"}, {19200, text_hex("cs6") + std::string(2 * 97, '0')}}},
        {"diff serv: a bad queue depth refused after the code point was stored",
         page::diff_serv,
         {{19200, text_hex("cs6") + "00"}},
         {typed(1061, u"-1")},
         {},
         "",
         {{19200, text_hex("cs6") + std::string(2 * 97, '0')}},
         "1061: negative not allowed"},
        // ---- Local Area Network ----
        {"lan: the stored fields; Secure Shell checks the security feature; only bit 0 of each flag",
         page::lan,
         {{7400, "0A000001"},
          {7404, "0018"},
          {7406, "C0A80101"},
          {7410, "0010"},
          {7412, "01"},
          {7414, "00"},
          {7416, "1F40"},
          {7418, "FE"},
          {7419, "01"},
          {7420, "00"},
          {7422, "0003"},
          {7424, "00000064"},
          {7428, "00"}},
         {clicked(1588), clicked(1553)},
         {{1082, "[x]"},
          {1081, "[ ]"},
          {1083, "[x]"},
          {1588, "[x]"},
          {1024, "=10.0.0.1"},
          {1045, "=24"},
          {1025, "=192.168.1.1"},
          {1046, "=16"},
          {1098, "=8000"},
          {1574, "=3"},
          {1575, "=100"},
          {1554, "[x]"}},
         "",
         {{7418, "FF"}, {7414, "01"}, {7428, "01"}}},
        {"lan: unchecking the security feature unchecks Secure Shell; a mode of 5 shows Single, stored 0; "
         "subnet bits 32 and 0 accepted",
         page::lan,
         {{7412, "05"}, {7414, "FF"}, {7428, "FF"}},
         {clicked(1083), typed(1045, u"32"), typed(1046, u"0")},
         {{1081, "[x]"}, {1588, "[ ]"}, {1083, "[ ]"}},
         "",
         {{7412, "00"}, {7414, "FE"}, {7428, "FE"}, {7404, "0020"}, {7410, "0000"}}},
        {"lan: subnet bits 31 refused after the port base was stored",
         page::lan,
         {{7412, "00"}},
         {typed(1098, u"9000"), typed(1045, u"31")},
         {},
         "",
         {{7416, "2328"}},
         "1045: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {"lan: a port base above 65535 refused",
         page::lan,
         {{7412, "00"}},
         {typed(1098, u"65536")},
         {},
         "",
         {},
         "1098: integer overflow"},
        {"lan: a VLAN id above 32 bits refused before the security feature",
         page::lan,
         {{7414, "00"}},
         {clicked(1083), typed(1575, u"4294967296")},
         {},
         "",
         {},
         "1575: integer overflow"},
        // ---- Open Shortest Path First ----
        {"ospf: both keys set open with Message Digest; apply keeps only it; a hub's Star stored 2",
         page::ospf,
         {{100, "00"},
          {21400, "FE"},
          {21401, "0A"},
          {21402, "0005"},
          {21404, "0A000000"},
          {21408, "0008"},
          {21410, "00000001"},
          {21414, "00000005"},
          {21418, "00000001"},
          {21422, "0000000A"},
          {21426, "00000028"},
          {21430, field24("auth")},
          {21454, field24("digestkey12")},
          {21478, "02"}},
         {clicked(1016)},
         {{1583, "[x]"},
          {1582, "[ ]"},
          {1584, "=digestkey12"},
          {1581, "[x]"},
          {1585, "shown"},
          {1580, "shown"},
          {1568, "=10.0.0.0"},
          {1569, "=8"},
          {1570, "=1"},
          {1572, "=5"},
          {1057, "=10"},
          {1575, "=10"},
          {1579, "=40"},
          {1578, "=1"},
          {1574, "=5"},
          {1587, "hidden"}},
         "",
         {{21400, "FF"}, {21430, field24("")}}},
        {"ospf: a 12-character digest cut to 8 by Authentication, not restored by Message Digest; "
         "a topology of 7 shows Mesh, stored 1",
         page::ospf,
         {{100, "04"},
          {21408, "0000"},
          {21430, field24("")},
          {21454, field24("ABCDEFGHIJKL")},
          {21478, "07"}},
         {clicked(1582), clicked(1583)},
         {{1584, "=ABCDEFGH"}, {1583, "[x]"}, {1582, "[ ]"}, {1580, "[x]"}},
         "",
         {{21454, field24("ABCDEFGH")}, {21478, "01"}}},
        {"ospf: an authentication key shown as such; deleting it unchecks both and clears both keys",
         page::ospf,
         {{100, "00"}, {21408, "0018"}, {21430, field24("secret")}, {21454, field24("")}, {21478, "01"}},
         {typed(1584, u"")},
         {{1582, "[ ]"}, {1583, "[ ]"}},
         "",
         {{21430, field24("")}}},
        {"ospf: a key typed with no kind chosen becomes a message digest key",
         page::ospf,
         {{100, "00"}, {21408, "0018"}, {21430, no_keys}, {21478, "01"}},
         {typed(1584, u"newkey")},
         {{1583, "[x]"}, {1582, "[ ]"}},
         "",
         {{21454, field24("newkey")}}},
        {"ospf: typing stops at the kind's limit: 8 for Authentication, 16 for Message Digest",
         page::ospf,
         {{100, "00"}, {21408, "0018"}, {21430, field24("old") + field24("")}, {21478, "01"}},
         {typed(1584, u"ABCDEFGHIJ")},
         {{1584, "=ABCDEFGH"}, {1582, "[x]"}},
         "",
         {{21430, field24("ABCDEFGH")}}},
        {"ospf: a 20-character digest key stored is kept; typing past 16 is cut",
         page::ospf,
         {{100, "00"},
          {21408, "0018"},
          {21430, field24("") + field24("ABCDEFGHIJKLMNOPQRST")},
          {21478, "01"}},
         {clicked(1583), typed(1584, u"0123456789abcdefXYZ")},
         {{1584, "=0123456789abcdef"}, {1583, "[x]"}},
         "",
         {{21454, field24("0123456789abcdef")}}},
        {"ospf: a stored 20-character digest key is shown and kept whole",
         page::ospf,
         {{100, "00"},
          {21408, "0018"},
          {21430, field24("") + field24("ABCDEFGHIJKLMNOPQRST")},
          {21478, "01"}},
         {},
         {{1584, "=ABCDEFGHIJKLMNOPQRST"}},
         "",
         {}},
        {"ospf: an authentication key stays one when retyped",
         page::ospf,
         {{100, "00"}, {21408, "0018"}, {21430, field24("old") + field24("")}, {21478, "01"}},
         {typed(1584, u"new")},
         {{1582, "[x]"}},
         "",
         {{21430, field24("new")}}},
        {"ospf: a remote's topology hidden and a stored 0 kept",
         page::ospf,
         {{100, "02"}, {21408, "0018"}, {21430, no_keys}, {21478, "00"}},
         {},
         {{1585, "hidden"}, {1580, "hidden"}, {1581, "hidden"}},
         "",
         {}},
        {"ospf: a zero cost accepted, a priority of 256 refused after it",
         page::ospf,
         {{100, "00"}, {21408, "0018"}, {21430, no_keys}, {21478, "02"}},
         {typed(1572, u"0"), typed(1057, u"256")},
         {},
         "",
         {{21402, "0000"}},
         "1057: integer overflow"},
        {"ospf: subnet bits 7 refused after the network address",
         page::ospf,
         {{100, "00"}, {21430, no_keys}},
         {typed(1568, u"172.16.0.0"), typed(1569, u"7")},
         {},
         "",
         {{21404, "AC100000"}},
         "1569: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {"ospf: a key of 25 characters pasted with no kind chosen (no limit yet) refused at the key",
         page::ospf,
         {{100, "00"}, {21408, "0018"}, {21430, no_keys}, {21478, "01"}},
         {typed(1584, u"ABCDEFGHIJKLMNOPQRSTUVWXY")},
         {{1583, "[x]"}},
         "",
         {},
         "1584: Text string exceeds maximum field width by 1 character(s)."},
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
        // The backend and the site are declared before the page and so destroyed after it, which
        // the page needs because it is built on both. New ones for each row keep windows, reports
        // and bytes from carrying over.
        krx::ui::testing::fake_backend ui;
        fake_site site;
        // Gives neighbouring bytes different values: 3, 10, 17 and on to 255 at offset 36, then 6
        // at 37. As 7 is odd, 256 offsets in a row hold 256 different values, so a byte cleared or
        // written at a wrong offset is unlikely to go unnoticed.
        for (std::size_t i = 0; i < site.img.size(); ++i)
            site.img.set_u8(i, static_cast<std::uint8_t>(i * 7 + 3));
        // The fields a page touches start from the row's bytes; others keep the pattern.
        auto put = [&](const std::vector<bytes_at>& patch, image& img) {
            // Laid in the order listed, so where two entries overlap the later one wins.
            for (const bytes_at& b : patch) {
                const auto bytes = unhex(b.hex);
                // The part of the image asked for is exactly as long as the patch, so the bytes
                // behind it keep their values.
                std::copy(bytes.begin(), bytes.end(), img.bytes(b.at, bytes.size()).begin());
            }
        };
        // Has to come before the copy below: expected starts from the same bytes and then differs
        // from them by r.after alone.
        put(r.before, site.img);
        // Copied before the page exists, so a byte changed while the page is created, filled or
        // typed into is found as well, not only one changed by apply.
        image expected = site.img;
        put(r.after, expected);

        // From here on, page alone means this variable and hides the type of the same name.
        // page::tarnwick further down still finds the type, because a name in front of :: is
        // looked up among types and namespaces only.
        std::unique_ptr<ui::page> page = make_setting_page(r.p, site, site.check);
        ASSERT_NE(page, nullptr);
        // The cast is needed for field() below; being a cast to a reference, it throws if the page
        // is of another kind.
        auto& dialog = dynamic_cast<ui::dialog_page&>(*page);
        // The acts and looks find their controls through this window, so it has to be created
        // before anything is filled or typed.
        HWND window = page->create(nullptr, RECT{});
        ASSERT_NE(window, nullptr);
        page->fill();
        for (const act& a : r.acts)
            perform(ui, window, a);
        for (const look& l : r.looks)
            EXPECT_EQ(seen(ui, window, l), l.what) << "control " << l.id;
        // Compared before apply, so it covers the reports made up to the last act and none that
        // apply might add.
        EXPECT_EQ(site.told, r.told);

        // Counted beforehand, so that popups raised by the acts are not taken for one raised by
        // apply.
        const std::size_t popups = ui.help.size();
        const bool applied = page->apply();
        // An empty refusal means that the row expects apply to succeed.
        EXPECT_EQ(applied, r.refusal.empty());
        if (applied) {
            EXPECT_EQ(ui.help.size(), popups);
        } else {
            // A refusal raises one popup, not one for each bad field. This is an ASSERT because
            // back() must not be called on an empty list.
            ASSERT_EQ(ui.help.size(), popups + 1);
            // Built from the control that has the focus, so the comparison proves both the text
            // and that the user is taken to the refused control.
            EXPECT_EQ(std::to_string(GetDlgCtrlID(ui.focus())) + ": " +
                          krx::platform::to_ansi(ui.help.back().text),
                      r.refusal);
            // The page's own record of the refused field has to name the same control as the
            // focus.
            EXPECT_EQ(dialog.field(), GetDlgCtrlID(ui.focus()));
        }
        // Runs after a refused apply too, since what was stored ahead of the refusal stays in the
        // image. It also catches a flag byte written as a whole: where FE has to become FF, a
        // plain 01 would fail.
        for (std::size_t i = 0; i < site.img.size(); ++i) {
            if (site.img.u8(i) != expected.u8(i)) {
                // The braces make an int of the byte, which the stream prints as a number and not
                // as a character.
                ADD_FAILURE() << "image byte " << i << " is " << int{site.img.u8(i)} << ", expected "
                              << int{expected.u8(i)};
                // The first difference is enough; a field written in the wrong place would
                // otherwise give a message for every byte.
                break;
            }
        }
        // Only the examined pages run the check, and only after a successful apply.
        const bool examined = r.p == page::tarnwick || r.p == page::tidal_hub || r.p == page::tidal_remote ||
                              r.p == page::switching_hub || r.p == page::switching_remote ||
                              r.p == page::modulator || r.p == page::demodulator || r.p == page::wan ||
                              r.p == page::ospf;
        // && binds tighter than ?:, so 1 is expected only when both hold. The count covers the
        // page's whole life, so the 0 of the other rows also shows that filling and typing do not
        // ask for the check.
        EXPECT_EQ(site.validated, applied && examined ? 1 : 0);
    }
}

// Differentiated Services shows one class at a time: choosing another stores the one being left first, a
// refused field keeps its class chosen, and a later visit shows the class chosen last.
TEST(Rt3180aSettingPages, DiffServClasses) {
    // One page object lasts through the whole test, because the subject is what it remembers
    // between clicks, applies and fills.
    krx::ui::testing::fake_backend ui;
    fake_site site;
    // Records of 300 bytes from 19000 on: class 3 starts at 19900. The radio button of a class is
    // control 1100 plus its number.
    auto record = [](int c) { return std::size_t{19000} + 300 * static_cast<std::size_t>(c); };
    // Each value ends in the number of its class: class 3 holds 1003, 13, 23, 33 and 5003, so a
    // value taken from a neighbour's record shows at once.
    for (int c = 0; c < 7; ++c) {
        const std::size_t at = record(c);
        // Cleared first so that the bytes behind each text are zero. The page stores a code point
        // padded with zeros, and other bytes there would make the image comparisons fail.
        for (std::size_t i = 0; i < 300; ++i)
            site.img.set_u8(at + i, 0);
        // The numbers at 4, 8, 12, 16 and 20 of a record are shown in 1054, 1056, 1058, 1059 and
        // 1061, the texts at 100 and 200 in 1096 and 1060.
        site.img.set_u32(at + 4, 1000 + c);
        site.img.set_u32(at + 8, 10 + c);
        site.img.set_u32(at + 12, 20 + c);
        site.img.set_u32(at + 16, 30 + c);
        site.img.set_u32(at + 20, 5000 + c);
        site.img.set_text(at + 100, 100, "behaviour " + std::to_string(c));
        site.img.set_text(at + 200, 100, "point " + std::to_string(c));
    }
    // Kept up to date by hand through the test: each store that should change a byte is repeated
    // here before the next comparison.
    image expected = site.img;
    std::unique_ptr<ui::page> page = make_setting_page(page::diff_serv, site, site.check);
    HWND window = page->create(nullptr, RECT{});
    page->fill();
    auto shows = [&](const std::vector<look>& looks) {
        for (const look& l : looks)
            EXPECT_EQ(seen(ui, window, l), l.what) << "control " << l.id;
    };
    // A new page starts on class 0. 1057 shows 1 here and 3, 3 and 4 for the later classes,
    // numbers that none of their records hold, so they come from the class and not from the image.
    shows({{1100, "[x]"}, {1057, "=1"}, {1061, "=5000"}, {1096, "=behaviour 0"}});

    // AFC2: every field of the record, each editable.
    ui.click(window, 1103);
    // Leaving class 0 stored it with the values it already had; the image comparison after the
    // refusal below shows that this changed nothing.
    shows({{1103, "[x]"},
           {1100, "[ ]"},
           {1057, "=3"},
           {1054, "=1003"},
           {1056, "=13"},
           {1058, "=23"},
           {1059, "=33"},
           {1061, "=5003"},
           {1054, "on"},
           {1058, "on"},
           {1059, "on"},
           {1061, "on"},
           {1096, "=behaviour 3"},
           {1060, "=point 3"}});

    // Letters in Medium Drop: EF is refused at the field and AFC2 stays, nothing stored after it.
    ui.type(window, 1054, u"9000");
    // 1054 is stored before 1058, so the 9000 still reaches the image and abc is what stops the
    // store.
    ui.type(window, 1058, u"abc");
    // Asks for class 1, which first has to store class 3. That fails, so class 1 is not shown.
    ui.click(window, 1101);
    ASSERT_FALSE(ui.help.empty());
    EXPECT_EQ(krx::platform::to_ansi(ui.help.back().text), "integer expected");
    EXPECT_EQ(GetDlgCtrlID(ui.focus()), 1058);
    // The check mark is back on class 3 although 1101 was clicked, and the typed abc is still
    // there to be corrected.
    shows({{1103, "[x]"}, {1101, "[ ]"}, {1058, "=abc"}, {1057, "=3"}});
    // Offset 4 of class 3 was stored ahead of the refused field and is not taken back.
    expected.set_u32(record(3) + 4, 9000);
    EXPECT_TRUE(site.img == expected);

    // Mended, AFC4 is shown: nothing editable there.
    ui.type(window, 1058, u"25");
    ui.type(window, 1059, u"35");
    ui.click(window, 1105);
    // The 9000 has been in the image since the refused attempt, so only the two values typed since
    // then are new.
    expected.set_u32(record(3) + 12, 25);
    expected.set_u32(record(3) + 16, 35);
    EXPECT_TRUE(site.img == expected);
    // Class 5 shows words where its record holds 1005, 15, 25, 35 and 5005. Of the controls
    // compared here only 1060 takes its text from the record.
    shows({{1105, "[x]"},
           {1103, "[ ]"},
           {1054, "=Best Effort"},
           {1056, "=N/A"},
           {1058, "=N/A"},
           {1059, "=N/A"},
           {1061, "=Default"},
           {1054, "off"},
           {1058, "off"},
           {1059, "off"},
           {1061, "off"},
           {1057, "=3"},
           {1060, "=point 5"}});

    // The page's own apply stores AFC4's code point as shown, and a later visit shows AFC4 again.
    ASSERT_TRUE(page->apply());
    // Words such as Best Effort are not read back as numbers: the record of class 5 still holds
    // what the loop above put there.
    EXPECT_TRUE(site.img == expected);
    // A second fill stands for coming back to the page. The choice of class 5 has to outlast it
    // without help from the image, which has not changed.
    page->fill();
    shows({{1105, "[x]"}, {1100, "[ ]"}, {1054, "=Best Effort"}});
    ui.click(window, 1106);
    shows({{1106, "[x]"}, {1057, "=4"}, {1061, "=Default"}, {1060, "=point 6"}});
    ASSERT_TRUE(page->apply());
    EXPECT_TRUE(site.img == expected);
    // Neither the two applies nor the stores made when changing class ask for the check.
    EXPECT_EQ(site.validated, 0);
}

// A page's warning icon follows the check that its own apply runs: a bad value shows it, a click on it
// pops its text up under its field, and a mended value hides it again.
TEST(Rt3180aSettingPages, WarningIconsFollowTheCheck) {
    // One warning of one page: the bytes it starts with, the act that brings the warning up, the
    // popup's text and the act that clears it.
    struct icon_case {
        page p;
        std::vector<bytes_at> before;
        // Each warning of a page has an icon control of its own, such as 1550 and 1552 on the hub
        // page.
        int icon;
        // The control under which the popup is placed; on the carrier pages this is the icon
        // itself.
        int field;
        // A value that apply accepts and stores but the check objects to, unlike the refused
        // values of ApplyTable.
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
        {page::wan,
         {{4418, "E0000001"}},
         1550,
         1102,
         typed(1102, u"10.0.0.1"),
         "Not a valid multicast address.",
         typed(1102, u"0.0.0.0")},
        {page::ospf,
         {{100, "00"}, {21400, "01"}, {21408, "0018"}, {21422, "0000000A"}, {21430, no_keys}},
         1587,
         1575,
         typed(1575, u"0"),
         "Hello interval must be at least 1 sec.",
         typed(1575, u"10")},
        {page::ospf,
         {{100, "02"}, {21400, "01"}, {21402, "0001"}, {21408, "0018"}, {21430, no_keys}},
         1586,
         1572,
         typed(1572, u"0"),
         "Cost must be at least 1 sec.",
         typed(1572, u"1")},
        // The carrier pages' texts pop up under the icons themselves.
        {page::modulator,
         {{6700, "3B9ACA00"},
          {6704, "0007D000"},
          {6708, "00000002"},
          {6712, "00000002"},
          {6716, "00000001"},
          {6720, "00000000"}},
         1591,
         1591,
         chosen(1447, 3),
         "Unsupported modulation",
         chosen(1447, 0)},
        {page::demodulator,
         {{6900, "3B9ACA00"}, {6904, "0007D000"}, {6908, "00000002"}, {6912, "00000002"}, {6916, "00000001"}},
         1592,
         1592,
         chosen(1448, 1),
         "Unsupported FEC type",
         chosen(1448, 2)},
        {page::demodulator,
         {{6900, "3B9ACA00"}, {6904, "0007D000"}, {6908, "00000002"}, {6912, "00000002"}, {6916, "00000001"}},
         1593,
         1593,
         chosen(1449, 0),
         "Unsupported code rate",
         chosen(1449, 7)},
    };
    for (const icon_case& c : cases) {
        // The icon's number is part of the trace because several cases share a page.
        SCOPED_TRACE(std::string(label_of(c.p)) + " " + std::to_string(c.icon));
        krx::ui::testing::fake_backend ui;
        fake_site site;
        // No byte pattern is laid here as in ApplyTable. The fields a page reads must hold
        // something that apply accepts, or the check would not run.
        for (const bytes_at& b : c.before) {
            const auto bytes = unhex(b.hex);
            std::copy(bytes.begin(), bytes.end(), site.img.bytes(b.at, bytes.size()).begin());
        }
        std::unique_ptr<ui::page> page = make_setting_page(c.p, site, site.check);
        HWND window = page->create(nullptr, RECT{});
        page->fill();
        HWND icon = GetDlgItem(window, c.icon);
        // No apply has run yet, so there is no finding to show.
        EXPECT_FALSE(ui.visible(icon));

        perform(ui, window, c.bad);
        // A warning does not hold the page back: apply succeeds with the bad value, and the check
        // it then asks for brings up the icon.
        ASSERT_TRUE(page->apply());
        EXPECT_TRUE(ui.visible(icon));
        ui.click(window, c.icon);
        ASSERT_FALSE(ui.help.empty());
        EXPECT_EQ(krx::platform::to_ansi(ui.help.back().text), c.text);
        RECT under{};
        // The popup is centred under the field, 4 pixels below its lower edge: a field from 10 to
        // 110 with its bottom at 40 gives the point 60, 44.
        GetWindowRect(GetDlgItem(window, c.field), &under);
        EXPECT_EQ(ui.help.back().popup.pt.x, (under.left + under.right) / 2);
        EXPECT_EQ(ui.help.back().popup.pt.y, under.bottom + 4);
        // Shown again on the next visit.
        page->fill();
        // No apply has run since the first one, so the icon comes from the findings of that check.
        EXPECT_TRUE(ui.visible(icon));

        // Page, window and check are the same as before, so this also proves that a new check
        // drops the finding of the last one.
        perform(ui, window, c.mended);
        ASSERT_TRUE(page->apply());
        EXPECT_FALSE(ui.visible(icon));
        // The earlier popup is still in the list, so a click on the hidden icon is judged by the
        // count and not by the list being empty.
        const std::size_t popups = ui.help.size();
        ui.click(window, c.icon);
        EXPECT_EQ(ui.help.size(), popups);
    }
}

} // namespace
} // namespace tuneboard::rt3180a_editor::setting_pages_test
