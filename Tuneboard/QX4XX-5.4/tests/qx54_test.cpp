/*
 * Checks how parameter text and the binary image of this build turn into each other: lines are
 * read into a configuration and the bytes they leave are compared as hex, or bytes are set and the
 * written line is compared. A fixture supplies two configurations reset to factory values, one to
 * change and one to compare with. The row tables that read lines run on an image reset before each
 * row, as a line can leave bytes behind even when it is refused. The last test sends a full text
 * both ways and expects the same image and the same text again.
 */
#include <tuneboard/qx54.h>
#include <tuneboard/qx71.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tuneboard {
namespace {

// Turns a refusal into its text, and success into "". Only tuneboard's own error is caught;
// another exception passes through and fails the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const error& e) {
        return e.text();
    }
    return "";
}

// Two upper-case digits a byte, high half first, so 0x2E gives "2E" and a leading zero is kept.
// The expected strings in the tables are compared with this form.
std::string hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A key line as the writer lays it out.
std::string laid_out(std::string_view head, std::string_view value) {
    // Pads the head with spaces to 21 characters before the "= ": SAT_ID#0 gets thirteen. A head
    // of 21 characters or more gets a single space, as in "HDR_REFRESH_UDP_RTP1#0 = 50". An empty
    // value leaves the line ending in "= ", with its trailing space.
    std::string out(head);
    out += ' ';
    while (out.size() < 21)
        out += ' ';
    return out + "= " + std::string(value);
}

// Splits at LF and leaves the LF out. Text behind the last LF is dropped, which loses nothing as
// long as the text ends with one, and a CR would stay in its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (std::size_t lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1)
        out.push_back(text.substr(pos, lf - pos));
    return out;
}

std::vector<std::string> heads_of(const std::string& text) {
    std::vector<std::string> out;
    auto all = lines_of(text);
    // Starts at the third line, behind "Param File" and the empty line that follows it. A head
    // ends at the first space, so "LOGGING FEATURE#0" and "LOGGING LEVEL#0" both come out as
    // "LOGGING".
    for (std::size_t i = 2; i < all.size(); ++i)
        out.push_back(all[i].substr(0, all[i].find(' ')));
    return out;
}

// Index of the first line with this head, or -1 if it was not written. The order tests compare
// these indices and use -1 for lines that must be absent.
std::ptrdiff_t position(const std::vector<std::string>& heads, const std::string& head) {
    auto it = std::find(heads.begin(), heads.end(), head);
    return it == heads.end() ? -1 : it - heads.begin();
}

class TuneboardQx54 : public ::testing::Test {
protected:
    // Both are reset, so they start out equal; a test can then prove that nothing was stored by
    // comparing the two.
    TuneboardQx54() : config(qx54::definition()), factory(qx54::definition()) {
        config.reset();
        factory.reset();
    }
    // Gives "" for an accepted line. A refusal does not promise an unchanged image: some keys
    // store part of their value or a flag first.
    std::string read(std::string_view line) {
        return error_of([&] { read_line(config, line); });
    }
    std::string bytes(std::size_t offset, std::size_t length) const {
        return hex(config.working().bytes(offset, length));
    }
    // The line of a key#element head in the written text, or "".
    std::string line_of(std::string_view head) const {
        // Writes the whole configuration anew on each call, so it shows the bytes as they are now.
        // The character behind the head must be a space or "=", or "Rt#7" would also match
        // "Rt#70".
        for (const std::string& l : lines_of(write_text(config)))
            if (l.starts_with(std::string(head) + " ") || l.starts_with(std::string(head) + "="))
                return l;
        return "";
    }
    // The image that read fills and write_text prints; tests set bytes through it that no single
    // line could set.
    image& img() { return config.working(); }

    configuration config;
    // Not changed by the tests, so it stays the factory image to compare with.
    configuration factory;
};

TEST_F(TuneboardQx54, CatalogueEndsAtTheNodeId) {
    const build& b = qx54::definition();
    // 185 keys are numbered 0 to 184. Index 185 is the first one outside and gives a fixed text
    // instead of reading past the list.
    EXPECT_EQ(b.names.size(), 185u);
    EXPECT_EQ(key_name(b.names, 184), "TW_NODE_ID");
    EXPECT_EQ(key_name(b.names, 185), "INVALID KEY TYPE");
    // Every key behind it in the newer catalogue is unknown here, its text as written.
    const auto newer = qx71::definition().names;
    // The size is asserted first because the loop below takes the names from 185 to 205 as those
    // this build lacks.
    ASSERT_EQ(newer.size(), 206u);
    for (std::size_t k = 185; k < newer.size(); ++k)
        EXPECT_EQ(read(std::string(newer[k]) + "#0 = 1"), std::string(newer[k]) + ": Unrecognized option.");
    // The key comes back in the spelling of the line, not in upper case.
    EXPECT_EQ(read("Sys_Working_Streamline_Mode#0 = Router"),
              "Sys_Working_Streamline_Mode: Unrecognized option.");
    // Has to come before the next read, which does store something: up to here all lines were
    // refused and the image must be untouched.
    EXPECT_EQ(config, factory);
    // Lower case is accepted, so keys are matched without regard to case.
    EXPECT_EQ(read("tw_node_id#0 = 7"), "");
    EXPECT_EQ(bytes(268, 4), "00000007");
}

TEST_F(TuneboardQx54, KeysReadAndIgnored) {
    // Accepted and stored nowhere (kept for the writer); the rest of the catalogue has a place.
    const std::set<std::string> ignored = {"WAN_TX_FRAMING_MODE",
                                           "WAN_RX_FRAMING_MODE",
                                           "TW_MOD_LBAND_CENTER_FREQ",
                                           "TW_DEMOD_LBAND_CENTER_FREQ",
                                           "TW_PLDM_ENABLE",
                                           "DUMP_INFO",
                                           "TW_DPC_DEFAULT_POWER_ID",
                                           "TW_DPC_CAL_DR_ID",
                                           "TW_DPC_MAX_SDOWN_POWER_ID",
                                           "TW_DPC_MAX_SUP_POWER_ID",
                                           "WAN_FRAMING_MODE",
                                           "INTERNAL_TELNET_TIMEOUT",
                                           "AUTO_WAN_SCALING_CLIENT",
                                           "AUTO_WAN_SCALING_ENABLE",
                                           "AUTO_WAN_SCALING_DATA_RATE_OPTION",
                                           "DYNBUF_MAX_QUIET",
                                           "DYNBUF_MAX_LOAD",
                                           "DYNBUF_TIME_WINDOW",
                                           "BFAT_LINK_QUALITY",
                                           "DYNBUF_ENABLE"};
    const build& b = qx54::definition();
    std::set<std::string> found;
    // names and specs run in parallel: entry k of one describes entry k of the other.
    for (std::size_t k = 0; k < b.names.size(); ++k) {
        const key_spec& spec = b.specs[k];
        if (spec.kind == form::ignored) {
            found.insert(std::string(b.names[k]));
            continue;
        }
        // Offset of the last element: the first one plus count - 1 strides. For a count of 0 or 1
        // it is the offset itself, which also keeps 0 - 1 from wrapping. A table of 100 rows of 36
        // bytes, for example, has its last row 3,564 bytes behind the first.
        std::size_t last = spec.offset + (spec.count > 1 ? (spec.count - 1u) * spec.stride : 0u);
        EXPECT_LT(last, qx54::image_size) << b.names[k];
    }
    // Compared as whole sets, so the test fails both for a key that stops being stored and for an
    // ignored one that gains a place.
    EXPECT_EQ(found, ignored);
}

// Lines written by hand, each with the bytes it leaves at one field of a factory image: every moved block
// and every kind of this build's own.
TEST_F(TuneboardQx54, StoresEachKeyAtItsPlace) {
    // offset and length pick the bytes to look at, and bytes must hold twice length digits. A row
    // can look at more than the line sets, to show that the neighbouring bytes stay.
    struct row {
        const char* line;
        std::size_t offset;
        std::size_t length;
        const char* bytes;
    };
    // Levels are kept in tenths, so -12.5 is -125 or FFFFFF83. Frequencies are kept in steps of
    // 100 Hz, so 1000 MHz is 10,000,000 or 00989680, and rates in bit/s, so 512 is 512,000 or
    // 0007D000. VOICE_SWITCH_DETECTION and LOAD_SWITCH_ENABLE are bits 01 and 04 of one byte. A
    // third number in a DIFFSSV line is not read: element 1 keeps 0 and 99999.
    const row rows[] = {
        {"TW_NETWORK_ID#0 = 255", 124, 1, "FF"},
        {"TW_BWGROUP_ID#0 = 1", 124, 1, "01"},
        {"BASE_BOOT_IMAGE#0 = image 2", 133, 1, "02"},
        {"BASE_BOOT_IMAGE#0 = Image 1", 133, 1, "01"},
        {"CTS_ENABLE#0 = Enabled", 251, 1, "01"},
        {"EASYCON_GW_MODE#0 = 10.1.2.3 : WAN", 256, 5, "0A01020303"},
        {"EASYCON_GW_MODE#0 = 10.1.2.3 : eth", 256, 5, "0A01020301"},
        {"EASYCON_GW_MODE#0 = 10.1.2.3 :wan", 256, 5, "0A01020303"},
        {"EASYCON_GW_MODE#0 = 0.0.0.0 : WAN", 256, 5, "0000000003"},
        {"HDLCADDR_SAVE#9 = 1A 2b", 164, 6, "001A002B0000"},
        {"HDLCADDR_SAVE#0 = ffff", 164, 2, "FFFF"},
        {"SNMP_SYSLOCATION#0 = rack 4", 926, 7, "7261636B203400"},
        {"DYNBUF_LATENCY#0 = 300", 3212, 2, "012C"},
        {"DYNBUF_MIN_BUFFER#0 = 5000", 3216, 4, "00001388"},
        {"DYNBUF_DEBUG#0 = Yes", 3220, 1, "01"},
        {"IGMP_MRP#0 = 7", 3232, 1, "07"},
        {"IGMP_QUERIES#0 = Yes", 3233, 1, "01"},
        {"IGMP_QRYP#0 = 100", 3234, 2, "0064"},
        {"IGMP_URI#0 = 10", 3238, 2, "000A"},
        {"VOICE_SWITCH_DETECTION#0 = Enabled", 3240, 1, "01"},
        {"LOAD_SWITCH_ENABLE#0 = Enabled", 3240, 1, "04"},
        {"LS_EXCESS_CAPACITY#0 = 50%", 3241, 1, "32"},
        {"LS_SWITCH_DELAY#0 = 20 seconds", 3244, 2, "0014"},
        {"HITLESS_MOD_DELAY#0 = 7", 3304, 4, "00000007"},
        {"HITLESS_512k_LOCK#0 = 9", 3324, 4, "00000009"},
        {"TIDAL_TYPE#0 = GIR", 3328, 1, "03"},
        {"TIDAL_GROUP_ID#0 = 9", 3330, 2, "0009"},
        {"TIDAL_SLOT#0 = 20", 3338, 2, "0014"},
        {"RetryCycles#0 = 3", 3344, 2, "0003"},
        {"TIDAL_MCAST_IP#0 = 239.1.2.3", 3346, 4, "EF010203"},
        {"DPC_OUT_IP#0 = 10.0.0.9", 3350, 4, "0A000009"},
        {"TIDAL_BFAT_ENABLE#0 = Enabled", 3354, 1, "01"},
        {"TIDAL_TEST_BURST_COUNT#0 = 100", 3356, 4, "00000064"},
        {"MDESC_TIDAL_QOS_BURST_ADJUST#0 = 5", 3364, 4, "00000005"},
        {"Remote#99 = far-end            10.9.0.4            0013 (U  C F )", 6932, 22,
         "6661722D656E642020202020202020000A0900041300"},
        {"TidalPolicies#99 = far-end          256      512", 6932 + 22, 8, "0000010000000200"},
        {"TW_DPC_MAX_POWER_ID#0 = -12.5", 6968, 4, "FFFFFF83"},
        {"TW_DPC_MAX_POWER_ID#0 = -0.5", 6968, 4, "FFFFFFFB"},
        {"TW_DPC_MAX_POWER_ID#0 = 0", 6968, 4, "00000000"},
        {"TW_DPC_MIN_POWER_ID#0 = -40 dBm", 6972, 4, "FFFFFE70"},
        {"TW_DPC_TARGET_EBN0_ID#0 = 12.5", 6976, 4, "0000007D"},
        {"TW_DPC_TARGET_RANGE_ID#0 = 5.0", 6980, 4, "00000032"},
        {"TW_DPC_SPEEDUP_EBN0_ID#0 = 3.5", 6984, 4, "00000023"},
        {"DPC_IP_ADDR4#0 = 10.0.0.4", 7000, 4, "0A000004"},
        {"QOSMODE#0 = DiffServ Mode", 7016, 1, "03"},
        {"QOSC#32 = 10.1.0.0/16       10.2.0.0/24        TCP  1000   2000   80     80     512    64     8 Y "
         "N",
         7056 + 32 * 38, 5, "0A01000010"},
        {"DIFFSSV#11 = 64 128", 8310 + 88, 8, "0000004000000080"},
        {"DIFFSSV#0 = 1 2 3", 8310, 16, "0000000100000002000000000001869F"},
        {"QOSVC#31 =  5              20000     Y", 8406 + 31 * 8, 8, "0101000500004E20"},
        {"TWHS_TX_FREQ#0 = 1000", 8662, 4, "00989680"},
        {"TWHS_TX_POWER_LEVEL#0 = 12.5", 8678, 4, "FFFFFF83"},
        {"TWHS_TX_ENABLE#0 = ON", 8676, 1, "01"},
        {"TWHS_RX_FREQ#0 = 950", 8822, 4, "0090F560"},
        {"TWHS_RX_DATA_RATE#0 = 512", 8826, 4, "0007D000"},
        {"TWHS_RX_CODE_RATE#0 = 7/8", 8830, 2, "0006"},
        {"TWHS_RX_MODULATION#0 = 8-PSK", 8832, 2, "0004"},
        {"TWHS_RX_FEC_TYPE#0 = Turbo", 8834, 2, "0006"},
        {"TWHS_TIDAL_STATE#0 = Disabled", 8934, 1, "00"},
        {"ENCRYPT_KEY#31 = 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF", 8940 + 31, 1, "2E"},
        {"ENCRYPT_KEY#31 = 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF", 9004 + 31 * 24, 4,
         "01234567"},
        {"DES_KEYS_SAVE#0 = 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF", 8972, 1, "7F"},
        {"DECRYPT_KEY#1 = 0123456789ABCDEF 0123456789ABCDEF FEDCBA9876543210", 9772 + 24 + 20, 4, "76543210"},
        {"VLAN#31 = 4094 users tagged 3", 10540 + 31 * 24, 4, "0FFE7573"},
        {"TOSparm#0 = voice                63     64       100       10", 11308 + 63 * 24, 5, "766F696365"},
        {"Rt#279 = last          10.2.0.0/24        0x1F            N/A       toSat", 12844 + 279 * 28, 4,
         "6C617374"},
        {"ROUTE_HDLC_ADDR_SAVE#279 = last          0xABC", 12844 + 279 * 28 + 20, 2, "0ABC"},
        {"MGC_SAVE#0 = 1 2 3", 20684, 6, "312032203300"},
        {"OGC_SAVE#3 = 9", 20684 + 7 * 256, 2, "3900"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        // Without the reset a row would see the bytes of the rows before it; several keys share a
        // field, such as the switch bits at 3240.
        config.reset();
        ASSERT_EQ(read(r.line), "");
        EXPECT_EQ(bytes(r.offset, r.length), r.bytes);
    }
    // The gains are stored in their own block far behind the strings, so a gains line must leave
    // the system location empty.
    config.reset();
    ASSERT_EQ(read("MGC_SAVE#0 = 1 2 3"), "");
    EXPECT_EQ(config.working().text(qx54::at::system_location, 128), "") << "the system location is its own";
}

// Lines refused with the words of their field; the image stays as it was.
TEST_F(TuneboardQx54, RefusesWithTheWordsOfTheField) {
    struct row {
        const char* line;
        const char* error;
    };
    // In EASYCON_GW_MODE a space has to stand between the address and the colon, while none is
    // needed behind it. At most four characters of the interface word are read, so ETHERNET is
    // refused as "ETHE". A number too big for its field is an overflow (256 in one byte), one that
    // fits but lies outside the limits gets the sentence with the range.
    const row rows[] = {
        {"TW_NETWORK_ID#0 = 0", "The TW_NETWORK_ID must be within 1 and 255."},
        {"TW_BWGROUP_ID#0 = 256", "integer overflow"},
        {"TW_DPC_MAX_POWER_ID#0 = 0.1", "The TW_DPC_MAX_POWER_ID must be within -40.0dBm and 0dBm."},
        {"TW_DPC_MAX_POWER_ID#0 = -40.1", "The TW_DPC_MAX_POWER_ID must be within -40.0dBm and 0dBm."},
        {"TW_DPC_MIN_POWER_ID#0 = 5", "The TW_DPC_MIN_POWER_ID must be within -40.0dBm and 0dBm."},
        {"TW_DPC_TARGET_RANGE_ID#0 = 5.1", "The TW_DPC_TARGET_RANGE_ID must be less than or equal to 5.0dB."},
        {"TW_DPC_MAX_POWER_ID#0 = INVALID", "decimal expected"},
        {"EASYCON_GW_MODE#0 = 10.1.2.3:WAN", "Parse error."},
        {"EASYCON_GW_MODE#0 = 10.1.2.3: WAN", "Parse error."},
        {"EASYCON_GW_MODE#0 = 10.1.2.3 WAN", "Parse error."},
        {"EASYCON_GW_MODE#0 = 10.1.2.3 :", "Parse error."},
        {"EASYCON_GW_MODE#0 = 10.1.2.3 : LAN", "LAN: Unrecognized option."},
        {"EASYCON_GW_MODE#0 = 10.1.2.3 : WANT", "WANT: Unrecognized option."},
        {"EASYCON_GW_MODE#0 = 10.1.2.3 : ETHERNET", "ETHE: Unrecognized option."},
        {"EASYCON_GW_MODE#0 = 10.1.2 : WAN", "Invalid IP address format."},
        {"EASYCON_GW_MODE#1 = 10.1.2.3 : WAN", "Index out of range."},
        {"HDLCADDR_SAVE#0 = -1", "negative not allowed"},
        {"HDLCADDR_SAVE#0 = 10000", "integer overflow"},
        {"HDLCADDR_SAVE#0 = 0x1A", "integer expected"},
        {"BASE_BOOT_IMAGE#0 = Image 3",
         "Image 3: Unrecognized option\nin data field for key BASE_BOOT_IMAGE."},
        {"BASE_BOOT_IMAGE#1 = Latest", "Index out of range."},
        {"CTS_ENABLE#0 = On", "On: Unrecognized option\nin data field for key CTS_ENABLE."},
        {"DIFFSSV#0 = 5", "Rule parse error."},
        {"DIFFSSV#0 = 100000 5", "The Minimum Bandwidth must be less than or equal to 99.999Mbps."},
        {"DIFFSSV#0 = 5 100000", "The Maximum Bandwidth must be less than or equal to 99.999Mbps."},
        {"DIFFSSV#12 = 1 2", "Index out of range."},
        {"RX_HDR_COMPRESSION_ENABLE#8 = Enabled", "Index out of range."},
        {"TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Turbo 7/8 LAN", "LAN: Unrecognized option."},
        {"TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Turbo 9/8 8-PSK", "9/8: Unrecognized option."},
        {"TWHS_SAVE_PARAMS#0 = 2000 0512.000 Turbo 7/8 8-PSK",
         "The TWHS_RX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        config.reset();
        EXPECT_EQ(read(r.line), r.error);
        if (std::string_view(r.line).starts_with("TWHS_SAVE_PARAMS"))
            continue; // stores its count first
        EXPECT_EQ(config, factory);
    }
}

TEST_F(TuneboardQx54, PartialValuesStoreWhatTheyRead) {
    ASSERT_EQ(read("HDLCADDR_SAVE#0 = 1 2 3 4"), "");
    // A shorter list over a longer one: two addresses are replaced, and 3 and 4 stay in the places
    // behind them.
    ASSERT_EQ(read("HDLCADDR_SAVE#0 = 1A 2B"), "");
    EXPECT_EQ(bytes(164, 8), "001A002B00030004") << "the addresses behind the last one read stay";
    // The numbers are stored one by one as they are read, so 5 is in place when x is refused, and
    // 2B from the line before is still there.
    EXPECT_EQ(read("HDLCADDR_SAVE#0 = 5 x"), "integer expected");
    EXPECT_EQ(bytes(164, 4), "0005002B") << "what was stored before the refusal stays";
    std::string many;
    // The numbers 1 to 33 are written in decimal but read as hex, so the 32nd, "32", is stored as
    // 0x32 at 164 + 62.
    for (int k = 1; k <= 33; ++k)
        many += std::to_string(k) + " ";
    ASSERT_EQ(read("HDLCADDR_SAVE#0 = " + many), "");
    EXPECT_EQ(img().u16(164 + 62), 0x32) << "32 addresses at most; the 33rd number is not read";

    // The reader flags: a home-state key sets its flag even when its value is refused.
    config.reset();
    EXPECT_EQ(read("TWHS_TX_FREQ#0 = 10"),
              "The TWHS_TX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz.");
    // Two 16-bit flags side by side: the transmit keys' flag first, then the receive keys' flag.
    // The refused frequency has set the first.
    EXPECT_EQ(bytes(qx54::at::transmit_keys_read, 4), "00010000");
    EXPECT_EQ(read("TWHS_RX_FEC_TYPE#0 = Turbo"), "");
    // The receive key sets the second flag and leaves the first as it was.
    EXPECT_EQ(bytes(qx54::at::transmit_keys_read, 4), "00010001");
    config.reset();
    // The same through read_text: a receive key alone leaves the transmit flag at 0.
    ASSERT_FALSE(read_text(config, "Param File\nTWHS_RX_FREQ#0 = 950\n").has_value());
    EXPECT_EQ(bytes(qx54::at::transmit_keys_read, 4), "00000001");

    // TWHS_SAVE_PARAMS: the count of complete groups (at most 8) in the second flag.
    struct row {
        // Words in the value. Five make a group, so 14 words are two groups with four words left
        // over, which are not stored.
        int words;
        std::uint16_t count;
    };
    for (row r : {row{0, 0}, row{4, 0}, row{5, 1}, row{14, 2}, row{40, 8}, row{45, 8}}) {
        SCOPED_TRACE(r.words);
        config.reset();
        // Set to 9 beforehand, so that the rows expecting 0 prove the count is written and not
        // just left alone.
        img().set_u16(qx54::at::receive_keys_read, 9);
        std::string value;
        // The word's place in its group decides what it is: frequency, rate, error correction,
        // code rate, modulation, then the next frequency.
        for (int w = 0; w < r.words; ++w)
            value += std::string(w % 5 == 0   ? "0950"
                                 : w % 5 == 1 ? "512"
                                 : w % 5 == 2 ? "Vit+RS"
                                 : w % 5 == 3 ? "2/3"
                                              : "16-QAM") +
                     " ";
        ASSERT_EQ(read("TWHS_SAVE_PARAMS#0 = " + value), "");
        // A value holds at most 35 words: 40 or 45 read seven groups.
        std::uint16_t expected = std::min<std::uint16_t>(r.count, 7);
        EXPECT_EQ(img().u16(qx54::at::receive_keys_read), expected);
        // Looks at all eight records of 14 bytes: those behind the last complete group must still
        // be zero from the reset. A stored one starts with 0090F560 for 950 MHz and 0007D000 for
        // 512 Kbps.
        for (std::size_t g = 0; g < 8; ++g) {
            std::size_t at = qx54::at::receive_records + 14 * g;
            EXPECT_EQ(hex(img().bytes(at, 14)),
                      g < expected ? "0090F5600007D000000400050002" : "0000000000000000000000000000")
                << "record " << g;
        }
    }
}

TEST_F(TuneboardQx54, FactoryValuesOfThisBuild) {
    const image& f = factory.working();
    // Mode 3 is point-to-point, so the unit does not count as being in Tarnwick addressing.
    EXPECT_EQ(f.u8(qx54::at::addressing_mode), 3);
    EXPECT_FALSE(qx54::tarnwick_addressing(f));
    // Tenths of a dBm: -50 is the maximum of -5.0 and -200 the minimum of -20.0 that the factory
    // text shows.
    EXPECT_EQ(f.s32(qx54::at::dpc), -50);
    EXPECT_EQ(f.s32(qx54::at::dpc + 4), -200);
    // Behind the two power limits come 100, 2 and 50, written as 10.0, 0.2 and 5.0, then the four
    // DPC addresses, all zero, and eight more zero bytes.
    EXPECT_EQ(hex(f.bytes(qx54::at::dpc + 8, 36)), "00000064"
                                                   "00000002"
                                                   "00000032"
                                                   "00000000000000000000000000000000"
                                                   "0000000000000000");
    EXPECT_EQ(hex(f.bytes(260, 6)), "010000000000") << "ETH, and no TOSglobalMax";
    // Byte by byte: 00 no switch bits, 0x55 = 85% excess capacity, 0x14 = 20% step down, 0x4B =
    // 75% step up, then 000F = 15 seconds of delay and two zero bytes.
    EXPECT_EQ(hex(f.bytes(qx54::at::switching, 8)), "0055144B000F0000") << "no LS_STEPDOWN_DELAY";
    // Two elements of minimum 0 and maximum 99999 (0x1869F). The maximum is not 0, so the defaults
    // cannot come from merely clearing the block.
    EXPECT_EQ(hex(f.bytes(qx54::at::diffserv, 16)), "000000000001869F000000000001869F");
    EXPECT_EQ(hex(f.bytes(qx54::at::qos_vlan_rules, 8)), "000000000001869F");
    EXPECT_EQ(hex(f.bytes(qx54::at::tidal_state, 6)), "010000000000");
    // The lock times start at -1, written as such in the text, while the two delays before them
    // start at 0.
    EXPECT_EQ(hex(f.bytes(qx54::at::hitless + 8, 4)), "FFFFFFFF");

    factory_settings settings;
    settings.admin_user = "chief";
    settings.admin_password = "s3cret";
    settings.des_key[23] = 0x28;
    configuration own(qx54::definition(), settings);
    // The reset puts the given settings into the working image; the checks below need it to have
    // run.
    own.reset();
    EXPECT_EQ(own.working().text(12, 11), "chief");
    EXPECT_EQ(own.working().text(23, 11), "s3cret");
    EXPECT_EQ(own.working().u8(qx54::at::transmit_keys + 23), 0x28);
    // Byte 23, the last of a 24-byte key, is looked at in the first transmit slot and in the last
    // receive slot. Between them lie the other slots, 32 for each direction.
    EXPECT_EQ(own.working().u8(qx54::at::receive_keys + 24 * 31 + 23), 0x28) << "all 64 slots";
    // The byte right behind the last key slot: were one slot too many filled, the key would run
    // into the VLAN table.
    EXPECT_EQ(own.working().u8(qx54::at::vlans), 0) << "the key slots end where the VLAN table starts";
}

// A header-only text writes every factory line in this build's order.
TEST_F(TuneboardQx54, HeaderOnlyTextWritesTheFactoryText) {
    // Tables without entries print nothing, while keys with one element for each demodulator still
    // print element 0 at a count of 0. The TIDAL times show 0 bytes because the receive rate they
    // are computed from is 0.
    const std::string expected = "Param File\n\n"
                                 "SYS_WORKING_MODE#0   = Router Mode\n"
                                 "EASYCON_MCAST_MODE#0 = Disabled\n"
                                 "EASYCON_GW_MODE#0    = 0.0.0.0 : ETH\n"
                                 "HDR_REFRESH_UDP_RTP1#0 = 50\n"
                                 "HDR_REFRESH_UDPO#0   = 50\n"
                                 "HDR_REFRESH_ALL_OTHERS#0 = 50\n"
                                 "PAYLOAD_REFRESH#0    = 50\n"
                                 "TELNET_TIMEOUT#0     = 5\n"
                                 "QOSMODE#0            = Rule-Max/Pri Mode\n"
                                 "DYNBUF_LATENCY#0     = 2000\n"
                                 "QOSSARENABLE#0       = Disabled\n"
                                 "DHCP_RELAY_IP_ADDR#0 = NOT-DEFINED\n"
                                 "TARNWICK_ROLE#0      = Remote\n"
                                 "TARNWICK_EXPANSION#0 = No\n"
                                 "TW_NETWORK_ID#0      = 1\n"
                                 "TW_UNIT_NAME#0       = tekkgro\n"
                                 "MCAST_KRX_MGMT_IP_ADDR#0 = NOT-DEFINED\n"
                                 "TW_HEARTBEAT_ENABLE#0 = Disabled\n"
                                 "TW_UDP_PORT_BASE#0   = 49152 [0xC000]\n"
                                 "TW_NODE_ID#0         = 0\n"
                                 "BASE_BOOT_IMAGE#0    = Latest\n"
                                 "UPGRADE_SLOT#0       = Oldest\n"
                                 "BLINDLOAD_MCAST_ADDR#0 = NOT-DEFINED\n"
                                 "ADMIN_PWD#0          = tekkgro/bramble\n"
                                 "READWRITE_PWD#2      = inwlcvfu/8529\n"
                                 "READONLY_PWD#1       = ykvrerb/8529\n"
                                 "ACCESS_CLIENT#0      = NOT-DEFINED/NA\n"
                                 "ACCESS_CLIENT#1      = NOT-DEFINED/NA\n"
                                 "ACCESS_CLIENT#2      = NOT-DEFINED/NA\n"
                                 "ACCESS_CLIENT#3      = NOT-DEFINED/NA\n"
                                 "ACCESS_ENFORCEMENT_ENABLE#0 = Disabled\n"
                                 "PING_REPLY_ENABLE#0  = Enabled\n"
                                 "TELNETD_ENABLE#0     = Enabled\n"
                                 "SNMP_ENABLE#0        = Disabled\n"
                                 "IGMP_ENABLE#0        = Unavailable\n"
                                 "GENERIC_DOWNLINK_MCAST#0 = Disabled\n"
                                 "QOS_ENABLE#0         = Unavailable\n"
                                 "TRANS_DES_ENABLE#0   = Unavailable\n"
                                 "TX_HDR_COMPRESSION_ENABLE#0 = Unavailable\n"
                                 "RX_HDR_COMPRESSION_ENABLE#0 = Unavailable\n"
                                 "TX_L2_HDR_COMPRESSION_ENABLE#0 = Disabled\n"
                                 "RX_L2_HDR_COMPRESSION_ENABLE#0 = Disabled\n"
                                 "TX_PYLDCOMP_ENABLE#0 = Unavailable\n"
                                 "PARAM_DB_VERSION#0   = \n"
                                 "PARAM_MODEL_NUM#0    = 0:0:0:\n"
                                 "TARNWICK_ENABLE#0    = Unavailable\n"
                                 "TIDAL_ENABLE#0       = Disabled\n"
                                 "AUTO_SWITCH_ENABLE#0 = Disabled\n"
                                 "TFS_ENABLE#0         = Unavailable\n"
                                 "SMTP_SERVER_IP_ADDRESS#0 = NOT-DEFINED\n"
                                 "SMTP_DOMAIN#0        = \n"
                                 "SMTP_DESTNAME#0      = \n"
                                 "SNMP_READ_COMMUNITY#0 = \n"
                                 "SNMP_WRITE_COMMUNITY#0 = \n"
                                 "SNMP_TRAP_COMMUNITY#0 = \n"
                                 "SNMP_TRAP_DEST#0     = NOT-DEFINED\n"
                                 "SNMP_TRAP_DEST_2#0   = NOT-DEFINED\n"
                                 "SNMP_TRAP_VERSION#0  = SNMPv1\n"
                                 "SNMP_TRAP_ENABLE_AUTHEN_TRAP#0 = Disabled\n"
                                 "SNMP_SYSCONTACT#0    = \n"
                                 "SNMP_SYSNAME#0       = \n"
                                 "SNMP_SYSLOCATION#0   = \n"
                                 "ETHER_MAC#0          = 00-00-00-00-00-00\n"
                                 "ETHER_SPEED_MODE#0   = Auto\n"
                                 "ETHER_IP_SNET#0      = 0.0.0.0/0\n"
                                 "ETHER_LINK_STATUS#0  = \n"
                                 "MANAGED_SWITCH_MAC_LEARNING#0 = Disabled\n"
                                 "VLAN_ENABLE_DISABLE#0 = Disabled\n"
                                 "HDLC_ADDR_MODE#0     = Point-To-Point Mode\n"
                                 "DIFFSSV#0            = 0          99999      \n"
                                 "DIFFSSV#1            = 0          99999      \n"
                                 "DIFFSSV#2            = 0          99999      \n"
                                 "DIFFSSV#3            = 0          99999      \n"
                                 "DIFFSSV#4            = 0          99999      \n"
                                 "DIFFSSV#5            = 0          99999      \n"
                                 "DIFFSSV#6            = 0          99999      \n"
                                 "DIFFSSV#7            = 0          99999      \n"
                                 "DIFFSSV#8            = 0          99999      \n"
                                 "DIFFSSV#9            = 0          99999      \n"
                                 "DIFFSSV#10           = 0          99999      \n"
                                 "DIFFSSV#11           = 0          99999      \n"
                                 "IGMP_QRYP#0          = 30\n"
                                 "IGMP_MXRT#0          = 28\n"
                                 "IGMP_MRP#0           = 5\n"
                                 "IGMP_QUERIES#0       = No\n"
                                 "IGMP_ROUTERALERT_OPT#0 = No\n"
                                 "IGMP_VERSION2#0      = V1\n"
                                 "IGMP_URI#0           = 25\n"
                                 "TIDAL_TYPE#0         = Fixed\n"
                                 "TIDAL_GROUP_ID#0     = 1\n"
                                 "TIDAL_POWER_HUNT#0   = Disabled\n"
                                 "TIDAL_BFAT_ENABLE#0  = Disabled\n"
                                 "TIDAL_MCAST_IP#0     = NOT-DEFINED\n"
                                 "DPC_OUT_IP#0         = NOT-DEFINED\n"
                                 "TIDAL_CYCLES_PER_MAP#0 = 5\n"
                                 "TIDAL_GUARDBAND#0    =   50 mSec (    0 bytes)\n"
                                 "TIDAL_PREAMBLE#0     =  300 mSec (    0 bytes)\n"
                                 "TIDAL_SLOT#0         =  150 mSec (    0 bytes)\n"
                                 "TIDAL_MIN_SLOT#0     =   50 mSec (    0 bytes)\n"
                                 "VOICE_SWITCH_DETECTION#0 = Disabled\n"
                                 "VIDEO_SWITCH_DETECTION#0 = Disabled\n"
                                 "TOS_SWITCH_DETECTION#0 = Disabled\n"
                                 "QOS_SWITCH_DETECTION#0 = Disabled\n"
                                 "CTS_ENABLE#0         = Disabled\n"
                                 "LOAD_SWITCH_ENABLE#0 = Disabled\n"
                                 "LS_STEPUP_THRESHOLD#0 = 75%\n"
                                 "LS_STEPDOWN_THRESHOLD#0 = 20%\n"
                                 "LS_SWITCH_DELAY#0    = 15 seconds\n"
                                 "LS_EXCESS_CAPACITY#0 = 85%\n"
                                 "CARRIER_INHIBIT_TIME#0 = 0\n"
                                 "SAT_ID#0             = 0\n"
                                 "SOTM_UPDATE_ENABLE#0 = Disabled\n"
                                 "TW_DPC_ENABLE_ID#0   = Disabled\n"
                                 "TW_DPC_MAX_POWER_ID#0 = -5.0\n"
                                 "TW_DPC_MIN_POWER_ID#0 = -20.0\n"
                                 "TW_DPC_TARGET_EBN0_ID#0 = 10.0\n"
                                 "TW_DPC_TARGET_RANGE_ID#0 =  0.2\n"
                                 "TW_DPC_SPEEDUP_EBN0_ID#0 =  5.0\n"
                                 "DPC_IP_ADDR1#0       = NOT-DEFINED\n"
                                 "DPC_IP_ADDR2#0       = NOT-DEFINED\n"
                                 "DPC_IP_ADDR3#0       = NOT-DEFINED\n"
                                 "DPC_IP_ADDR4#0       = NOT-DEFINED\n"
                                 "TWHS_TIDAL_STATE#0   = Enabled\n"
                                 "TWHS_RX_FREQ#0       = 0000.0000\n"
                                 "TWHS_RX_DATA_RATE#0  = 0000.000\n"
                                 "TWHS_RX_FEC_TYPE#0   = Uncoded\n"
                                 "TWHS_RX_CODE_RATE#0  = 5/16\n"
                                 "TWHS_RX_MODULATION#0 = BPSK\n"
                                 "TWHS_SAVE_PARAMS#0   = \n"
                                 "MGC_SAVE#0           = \n"
                                 "OGC_SAVE#0           = \n"
                                 "LOGGING FEATURE#0    = Enabled\n"
                                 "LOGGING LEVEL#0      = All Information\n"
                                 "AUTO_SAVE_PARAM#0    = No\n"
                                 "HDLCADDR_SAVE#0      = \n"
                                 "RemoveCycles#0       = 0\n"
                                 "RetryCycles#0        = 0\n"
                                 "TIDAL_STATS_ACC_WINDOW#0 = 10\n"
                                 "HITLESS_MOD_DELAY#0  = 0\n"
                                 "HITLESS_DEMOD_DELAY#0 = 0\n"
                                 "HITLESS_64k_LOCK#0   = -1\n"
                                 "HITLESS_128k_LOCK#0  = -1\n"
                                 "HITLESS_256k_LOCK#0  = -1\n"
                                 "HITLESS_512k_LOCK#0  = -1\n";
    // A local configuration that hides the fixture's read. It is not reset here: read_text has to
    // bring in the factory values by itself, as the comparison with factory shows.
    configuration read(qx54::definition());
    ASSERT_FALSE(read_text(read, "Param File\n").has_value());
    EXPECT_EQ(write_text(read), expected);
    EXPECT_EQ(read, factory);
}

TEST_F(TuneboardQx54, DerivedAndOwnValuesAsWritten) {
    // mode is the addressing mode and tarnwick the byte at 231. Three lines of the text are
    // derived from these two bytes.
    struct row {
        std::uint8_t mode;
        std::uint8_t tarnwick;
        const char* working;
        const char* enable;
        const char* hdlc;
    };
    // TARNWICK_ENABLE is Enabled for mode 4 with byte 2 and for no other pair here: 3 with 2 gives
    // Disabled, and a byte of 0 gives Unavailable even in mode 4. Mode 5 alone changes the working
    // mode. The unknown mode 9 is written like mode 1.
    const row modes[] = {
        {5, 1, "Easy Connect Mode", "Disabled", "Point-To-Point Mode"},
        {4, 2, "Router Mode", "Enabled", "Point-To-Point Mode"},
        {4, 0, "Router Mode", "Unavailable", "Point-To-Point Mode"},
        {3, 2, "Router Mode", "Disabled", "Point-To-Point Mode"},
        {2, 1, "Router Mode", "Disabled", "Large Network Mode"},
        {1, 1, "Router Mode", "Disabled", "Small Network Mode"},
        {9, 1, "Router Mode", "Disabled", "Small Network Mode"},
    };
    for (const row& r : modes) {
        SCOPED_TRACE(int(r.mode));
        img().set_u8(qx54::at::addressing_mode, r.mode);
        img().set_u8(231, r.tarnwick);
        EXPECT_EQ(line_of("SYS_WORKING_MODE#0"), laid_out("SYS_WORKING_MODE#0", r.working));
        EXPECT_EQ(line_of("TARNWICK_ENABLE#0"), laid_out("TARNWICK_ENABLE#0", r.enable));
        EXPECT_EQ(line_of("HDLC_ADDR_MODE#0"), laid_out("HDLC_ADDR_MODE#0", r.hdlc));
    }

    struct power {
        std::int32_t tenths;
        const char* text;
    };
    // Values between -1.0 and 0 need care: -5 / 10 is 0 in integer arithmetic and would lose its
    // sign, yet the text must be "-0.5". A value of 0 or more is written with a space in the place
    // of the sign, as in " 0.0".
    for (power p : {power{-5, "-0.5"}, power{-9, "-0.9"}, power{-50, "-5.0"}, power{-105, "-10.5"},
                    power{-125, "-12.5"}, power{-400, "-40.0"}, power{0, " 0.0"}, power{-10, "-1.0"}}) {
        SCOPED_TRACE(p.tenths);
        img().set_s32(qx54::at::dpc, p.tenths);
        img().set_s32(qx54::at::dpc + 4, p.tenths);
        EXPECT_EQ(line_of("TW_DPC_MAX_POWER_ID#0"), laid_out("TW_DPC_MAX_POWER_ID#0", p.text));
        EXPECT_EQ(line_of("TW_DPC_MIN_POWER_ID#0"), laid_out("TW_DPC_MIN_POWER_ID#0", p.text));
        // Reads the whole written text into a second configuration, so the number has to survive
        // both directions: -105 becomes "-10.5" and then -105 again.
        configuration back(qx54::definition());
        ASSERT_FALSE(read_text(back, write_text(config)).has_value());
        EXPECT_EQ(back.working().s32(qx54::at::dpc), p.tenths) << "reads back as written";
    }

    img().set_address(qx54::at::gateway, {10, 1, 2, 3});
    // Code 3 is WAN and 1 is ETH. An unknown code such as 7 is written as ETH, so the line can be
    // read again.
    for (auto [code, text] : {std::pair{3, "10.1.2.3 : WAN"}, {1, "10.1.2.3 : ETH"}, {7, "10.1.2.3 : ETH"}}) {
        img().set_u8(qx54::at::gateway_interface, static_cast<std::uint8_t>(code));
        EXPECT_EQ(line_of("EASYCON_GW_MODE#0"), laid_out("EASYCON_GW_MODE#0", text));
    }
    // An unknown image number falls back to "Latest", the name of code 0.
    for (auto [code, text] : {std::pair{0, "Latest"}, {2, "Image 2"}, {7, "Latest"}}) {
        img().set_u8(qx54::at::base_boot_image, static_cast<std::uint8_t>(code));
        EXPECT_EQ(line_of("BASE_BOOT_IMAGE#0"), laid_out("BASE_BOOT_IMAGE#0", text));
    }

    // The HDLC list: four addresses a demodulator, 32 at most.
    for (std::size_t k = 0; k < 32; ++k)
        img().set_u16(qx54::at::hdlc_addresses + 2 * k, static_cast<std::uint16_t>(k == 0   ? 0x1A
                                                                                   : k == 1 ? 0xFFFF
                                                                                            : k));
    // Sets the number of demodulators, the 16-bit number four bytes into the model block, and
    // returns the list line written for it.
    auto hdlc = [&](std::uint16_t demods) {
        img().set_u16(qx54::at::model + 4, demods);
        return line_of("HDLCADDR_SAVE#0");
    };
    // No demodulators, no addresses, although the image holds 32 of them.
    EXPECT_EQ(hdlc(0), laid_out("HDLCADDR_SAVE#0", ""));
    // Two demodulators give eight addresses, in lower-case hex without leading zeros and with a
    // space behind each one, the last included.
    EXPECT_EQ(hdlc(2), laid_out("HDLCADDR_SAVE#0", "1a ffff 2 3 4 5 6 7 "));
    // Nine would ask for 36 addresses; the list ends at the 32nd, 1f, because the image holds no
    // more.
    EXPECT_EQ(hdlc(9),
              laid_out("HDLCADDR_SAVE#0", "1a ffff 2 3 4 5 6 7 8 9 a b c d e f 10 11 12 13 14 15 16 17 "
                                          "18 19 1a 1b 1c 1d 1e 1f "));
}

TEST_F(TuneboardQx54, RowsAndRecordsOfThisImage) {
    // The number of demodulators decides how many receive records TWHS_SAVE_PARAMS prints, here
    // the two filled in below.
    img().set_u16(qx54::at::model + 4, 2); // two demodulators
    std::size_t record = qx54::at::receive_records;
    // 9,500,000 steps of 100 Hz are 950 MHz, written with four digits on each side of the point;
    // the 512,000 bit/s below become "0512.000".
    img().set_u32(record, 9500000);
    img().set_u32(record + 4, 512000);
    img().set_u16(record + 8, 2);
    img().set_u16(record + 10, 6);
    img().set_u16(record + 12, 5);
    // The second record starts 14 bytes behind the first.
    img().set_u32(record + 14, 14000000);
    img().set_u32(record + 18, 64000);
    img().set_u16(record + 22, 0); // outside the lists: the first name
    img().set_u16(record + 24, 9);
    img().set_u16(record + 26, 4);
    EXPECT_EQ(line_of("TWHS_SAVE_PARAMS#0"),
              laid_out("TWHS_SAVE_PARAMS#0",
                       "0950.0000 0512.000 TCM+RS 21/44 8-QAM   1400.0000 0064.000 Uncoded 5/16 BPSK"));
    // 150 msec at 512,000 bit/s are 76,800 bits or 9,600 bytes. The number is worked out for the
    // text and not read from the image.
    EXPECT_EQ(line_of("TIDAL_SLOT#0"), laid_out("TIDAL_SLOT#0", " 150 mSec ( 9600 bytes)"))
        << "the byte count at receive record 0's rate";

    img().set_u32(qx54::at::diffserv + 8 * 11, 64);
    img().set_u32(qx54::at::diffserv + 8 * 11 + 4, 128);
    // Both numbers are padded to 11 characters, so the line ends in spaces.
    EXPECT_EQ(line_of("DIFFSSV#11"), laid_out("DIFFSSV#11", "64         128        "));

    // Route 7 of a table with 28 bytes a row: name, address at 14, prefix length at 18, HDLC
    // address at 20.
    std::size_t route = qx54::at::routes + 28 * 7;
    img().set_text(route, 13, "sat");
    img().set_u8(route + 13, 1);
    img().set_address(route + 14, {10, 2, 0, 0});
    img().set_u8(route + 18, 24);
    img().set_u16(route + 20, 0xABC);
    struct hop {
        std::uint8_t mode;
        const char* text;
    };
    // The next-hop column depends on the addressing mode: the HDLC address in modes 1 and 2, a
    // fixed word in the others. The route itself stays the same throughout.
    for (hop h : {hop{1, "0xABC"}, hop{2, "0xABC"}, hop{3, "POINT-TO-POINT"}, hop{4, "WAN"},
                  hop{5, "POINT-TO-POINT"}}) {
        img().set_u8(qx54::at::addressing_mode, h.mode);
        // The column is 16 characters wide, so shorter texts are filled up with spaces before
        // "N/A".
        EXPECT_EQ(line_of("Rt#7"),
                  laid_out("Rt#7", "sat           10.2.0.0/24        " + std::string(h.text) +
                                       std::string(16 - std::string_view(h.text).size(), ' ') +
                                       "N/A       toSat"));
    }
    // The mode is 5 by now and the route line shows POINT-TO-POINT in place of the address. This
    // line of its own still carries 0xABC, so a text read back does not lose it.
    EXPECT_EQ(line_of("ROUTE_HDLC_ADDR_SAVE#7"), laid_out("ROUTE_HDLC_ADDR_SAVE#7", "sat           0xABC"));

    // Remote 4 of a table with 36 bytes a row: the name first, the address at 16, the flags at 20
    // and 21.
    std::size_t remote = qx54::at::remotes + 36 * 4;
    img().set_text(remote, 15, "station-4");
    img().set_address(remote + 16, {10, 9, 0, 4});
    img().set_u8(remote + 20, 0x3F);
    img().set_u8(remote + 21, 0x0A); // S and the newer build's H
    // The flags are written high byte first, so 0x3F at 20 and 0x0A at 21 give 0A3F. The letters
    // behind them repeat the bits for the operator.
    EXPECT_EQ(line_of("Remote#4"),
              laid_out("Remote#4", "station-4          10.9.0.4            0A3F (UDSCFBR)"));
    // Type 3 is GIR. The policy line takes its two numbers from the remote's own row, at 22 and
    // 26; the second was never set and prints as 0.
    img().set_u8(qx54::at::tidal, 3);
    img().set_u32(remote + 22, 256);
    EXPECT_EQ(line_of("TidalPolicies#4"), laid_out("TidalPolicies#4", "station-4         256        0"));

    // One 256-byte text for each unit: four for the modulators, then those for the demodulators,
    // which is why the two names have separate offsets.
    img().set_text(qx54::at::modulator_gains + 256 * 3, 256, "m3");
    img().set_text(qx54::at::demodulator_gains, 256, "d0");
    EXPECT_EQ(line_of("MGC_SAVE#3"), laid_out("MGC_SAVE#3", "m3"));
    EXPECT_EQ(line_of("OGC_SAVE#0"), laid_out("OGC_SAVE#0", "d0"));
}

TEST_F(TuneboardQx54, OrderFollowsModelAndDemodulators) {
    // Reads a small text with the given model code and number of demodulators and returns the
    // heads in the order written. The management address is there because its line is left out
    // while undefined.
    auto heads = [&](std::uint16_t code, std::uint16_t demods) {
        configuration unit(qx54::definition());
        std::string text = "Param File\nPARAM_MODEL_NUM#0 = " + std::to_string(code) +
                           ":1:" + std::to_string(demods) + ":QX\nTW_MGMT_IP_ADDR#0 = 10.0.0.1\n";
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return one.
        EXPECT_FALSE(read_text(unit, text).has_value());
        return heads_of(write_text(unit));
    };
    auto three = heads(40, 3);
    auto from = three.begin() + position(three, "RX_HDR_COMPRESSION_ENABLE#0");
    // Makes sure that seven lines follow before they are copied out.
    ASSERT_LE(from + 7, three.end());
    const std::vector<std::string> tail(from, from + 7);
    // The elements of one key stay together: three for the first key, then three for the second,
    // not in turns by demodulator.
    EXPECT_EQ(tail, (std::vector<std::string>{"RX_HDR_COMPRESSION_ENABLE#0", "RX_HDR_COMPRESSION_ENABLE#1",
                                              "RX_HDR_COMPRESSION_ENABLE#2", "RX_L2_HDR_COMPRESSION_ENABLE#0",
                                              "RX_L2_HDR_COMPRESSION_ENABLE#1",
                                              "RX_L2_HDR_COMPRESSION_ENABLE#2", "HDLCADDR_SAVE#0"}));
    EXPECT_LT(position(three, "AUTO_SAVE_PARAM#0"), position(three, "RX_HDR_COMPRESSION_ENABLE#0"));
    EXPECT_LT(position(three, "TW_UNIT_NAME#0"), position(three, "TW_MGMT_IP_ADDR#0"));
    EXPECT_LT(position(three, "TW_MGMT_IP_ADDR#0"), position(three, "TW_HEARTBEAT_ENABLE#0"));
    // Model code 40 writes neither the redundancy line nor the TWHS_TX lines, but it does write
    // the saved receive parameters; code 52 below is the other way round.
    EXPECT_EQ(position(three, "REDUNDANCY_ACTIVE#0"), -1);
    EXPECT_EQ(position(three, "TWHS_TX_FREQ#0"), -1);
    EXPECT_GE(position(three, "TWHS_SAVE_PARAMS#0"), 0);
    // The modulator gains come as four lines in a row, 0 to 3, although the unit has three
    // demodulators.
    EXPECT_EQ(position(three, "MGC_SAVE#3"), position(three, "MGC_SAVE#0") + 3);

    // Twelve demodulators are more than the tables for them hold, so the number of lines has to be
    // cut.
    auto full = heads(52, 12);
    EXPECT_EQ(position(full, "REDUNDANCY_ACTIVE#0"), position(full, "TW_NODE_ID#0") + 1);
    EXPECT_EQ(position(full, "TWHS_TX_FREQ#0"), position(full, "TWHS_TIDAL_STATE#0") + 1);
    EXPECT_EQ(position(full, "TWHS_SAVE_PARAMS#0"), -1);
    EXPECT_GE(position(full, "RX_L2_HDR_COMPRESSION_ENABLE#7"), 0);
    EXPECT_EQ(position(full, "RX_L2_HDR_COMPRESSION_ENABLE#8"), -1) << "the 8 elements the image holds";
}

// Lines that reading accepts and the writer does not emit come back as read, behind the known lines.
TEST_F(TuneboardQx54, LinesTheWriterDoesNotOwnAreKept) {
    // The second line has unusual spacing and the last an undefined value, so the test also shows
    // that kept lines come back character for character.
    const std::string text = "Param File\n"
                             "DUMP_INFO#0 = 1\n"
                             "DYNBUF_MIN_BUFFER#0   =   5000\n"
                             "TW_DPC_CAL_DR_ID#0 = x\n"
                             "TIDAL_TEST_NUM_TESTS#0 = 4\n"
                             "DYNBUF_ENABLE#0 = UNDEFINED\n";
    auto failure = read_text(config, text);
    ASSERT_FALSE(failure.has_value()) << failure->message;
    auto all = lines_of(write_text(config));
    // The five kept lines must be the last ones, in the order in which they were read.
    const std::vector<std::string> last(all.end() - 5, all.end());
    EXPECT_EQ(last, (std::vector<std::string>{"DUMP_INFO#0 = 1", "DYNBUF_MIN_BUFFER#0   =   5000",
                                              "TW_DPC_CAL_DR_ID#0 = x", "TIDAL_TEST_NUM_TESTS#0 = 4",
                                              "DYNBUF_ENABLE#0 = UNDEFINED"}));
    // Keeping the line does not replace storing it: the number is in the image as well.
    EXPECT_EQ(img().u32(3216), 5000u);
}

// CR LF ends, upper-case hex and single spaces, which the writer replaces by its own form. Model
// code 52 makes the TWHS_TX lines appear, and two demodulators cover the eight HDLC addresses and
// element 1 of the RX keys. With fewer demodulators those values would be missing from the written
// text and the comparison of bytes would fail.
const char full_text[] =
    "Param File\r\n"
    "PARAM_MODEL_NUM#0 = 52:2:2:QX4XX\r\n"
    "HDLC_ADDR_MODE#0 = Large Network Mode\r\n"
    "TARNWICK_ENABLE#0 = Disabled\r\n"
    "TW_MGMT_IP_ADDR#0 = 10.0.0.1\r\n"
    "EASYCON_GW_MODE#0 = 192.168.7.254 : WAN\r\n"
    "BASE_BOOT_IMAGE#0 = Image 2\r\n"
    "CTS_ENABLE#0 = Enabled\r\n"
    "HDLCADDR_SAVE#0 = 1A 2b 3c 4d 5e 6f 70 81\r\n"
    "TW_NETWORK_ID#0 = 42\r\n"
    "TW_UNIT_NAME#0 = hub-north\r\n"
    "TW_NODE_ID#0 = 77\r\n"
    "ETHER_IP_SNET#0 = 192.168.7.1/24\r\n"
    "SNMP_SYSLOCATION#0 = rack 4, shelf 2\r\n"
    "MGC_SAVE#0 = 1 2 3 4\r\nMGC_SAVE#3 = 9 9\r\nOGC_SAVE#1 = 5 6\r\n"
    "ACCESS_CLIENT#2 = 10.9.0.0/16\r\n"
    "ENCRYPT_KEY#3 = 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF\r\n"
    "DES_KEYS_SAVE#31 = 4444444444444444 5555555555555555 6666666666666666\r\n"
    "DECRYPT_KEY#0 = 1111111111111111 2222222222222222 3333333333333333\r\n"
    "RX_HDR_COMPRESSION_ENABLE#1 = Enabled\r\n"
    "RX_L2_HDR_COMPRESSION_ENABLE#1 = Enabled\r\n"
    "TRANS_DES_ENABLE#0 = Per Route\r\nTX_HDR_COMPRESSION_ENABLE#0 = Per Route\r\n"
    "Rt#2 = gw            10.1.0.0/16        10.0.0.9        N/A       toEth\r\n"
    "Rt#3 = mc            239.1.0.0/16       0x1F            L->S/S->L Off\r\n"
    "Rt#279 = sat           10.2.0.0/24        0xABC           N/A       toSat\r\n"
    "BW#279 = sat                Y       Y            Y     Key3\r\n"
    "QOSMODE#0 = Rule-Min/Max Mode\r\n"
    "QOSC#0 = 10.1.0.0/16        ***/*              UDP  0      65535  0      65535  512    64     8 N Y\r\n"
    "QOSC#32 = 10.1.0.0/16       10.2.0.0/24        TCP  1000   2000   80     80     512    64     8 Y N\r\n"
    "QOSCDEFR#0 = ***/*              ***/*              ALL  ***    ***    ***   ***   99999 0 3 Y N\r\n"
    "QoS_SR#0 =   UDP         10.2.0.0         0 65535      65     512     30\r\n"
    "QOSVC#3 =  5              20000     Y\r\n"
    "DIFFSSV#11 = 64 128\r\n"
    "VLAN#0 =    1 management           management        N/A\r\n"
    "VLAN#1 =   20 users                tagged                   3\r\n"
    "TIDAL_TYPE#0 = GIR\r\n"
    "Remote#4 = station-4          10.9.0.4            0013 (U  C F )\r\n"
    "Remote#99 = far-end           10.9.0.99           0201 (U S    )\r\n"
    "TidalPolicies#4 = station-4         256      512\r\n"
    "TOSparm#0 = voice                12     64       100       10\r\n"
    "TOSparm#1 = video                63     65       200       20\r\n"
    "TW_DPC_MAX_POWER_ID#0 = -0.5\r\nTW_DPC_MIN_POWER_ID#0 = -33.3\r\nTW_DPC_TARGET_RANGE_ID#0 = 1.5\r\n"
    "DPC_IP_ADDR2#0 = 10.7.0.2\r\n"
    "TWHS_TX_FREQ#0 = 1450\r\nTWHS_TX_POWER_LEVEL#0 = 7.5\r\nTWHS_TX_ENABLE#0 = ON\r\nTWHS_TX_DATA_RATE#0 = "
    "256\r\n"
    "TWHS_TX_CODE_RATE#0 = 3/4\r\nTWHS_TX_MODULATION#0 = QPSK\r\nTWHS_TX_FEC_TYPE#0 = Turbo\r\n"
    "TWHS_RX_FREQ#0 = 0950.0000\r\nTWHS_RX_DATA_RATE#0 = 0512.000\r\nTWHS_RX_FEC_TYPE#0 = Turbo\r\n"
    "TWHS_RX_CODE_RATE#0 = 7/8\r\nTWHS_RX_MODULATION#0 = 8-PSK\r\n"
    "DYNBUF_LATENCY#0 = 500\r\nIGMP_QRYP#0 = 60\r\nLS_SWITCH_DELAY#0 = 5 seconds\r\nHITLESS_64k_LOCK#0 "
    "= 9\r\n"
    "SNMP_TRAP_VERSION#0 = SNMPv2\r\n"
    "DUMP_INFO#0 = 1\r\nDYNBUF_MIN_BUFFER#0 = 4000\r\n";

TEST_F(TuneboardQx54, FullTextWritesCanonicallyAndThenRoundTrips) {
    configuration first(qx54::definition());
    auto failure = read_text(first, full_text);
    ASSERT_FALSE(failure.has_value()) << failure->message;
    std::string canonical = write_text(first);
    // Reading takes the CR off, also from the lines that are kept as they came.
    EXPECT_EQ(canonical.find('\r'), std::string::npos);
    EXPECT_NE(canonical.find(laid_out("EASYCON_GW_MODE#0", "192.168.7.254 : WAN") + "\n"), std::string::npos);
    // 2 demodulators with four addresses each print all eight; "1A" from the input comes back as
    // "1a".
    EXPECT_NE(canonical.find(laid_out("HDLCADDR_SAVE#0", "1a 2b 3c 4d 5e 6f 70 81 ") + "\n"),
              std::string::npos);
    EXPECT_NE(canonical.find(laid_out("TW_DPC_MIN_POWER_ID#0", "-33.3") + "\n"), std::string::npos);
    // Route 279 is the last one the table holds. Its next hop prints as an address because
    // HDLC_ADDR_MODE selects the large network mode.
    EXPECT_NE(
        canonical.find(
            laid_out("Rt#279", "sat           10.2.0.0/24        0xABC           N/A       toSat") + "\n"),
        std::string::npos);

    configuration second(qx54::definition());
    ASSERT_FALSE(read_text(second, canonical).has_value());
    // Goes byte by byte instead of comparing the two configurations, so that a failure names the
    // first offset that differs. A byte that reading sets and the writer neither prints nor keeps
    // as a line would show up here.
    for (std::size_t i = 0; i < first.working().size(); ++i)
        ASSERT_EQ(second.working().u8(i), first.working().u8(i))
            << "the canonical text carries every byte; offset " << i;
    // The written form is stable: reading it and writing again gives the same text, kept lines
    // included.
    EXPECT_EQ(write_text(second), canonical);
}

} // namespace
} // namespace tuneboard
