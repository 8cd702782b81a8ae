// The upgrader's texts, and the real program on stores in old forms imported with krxreg.
#include "upgrade_text.h"

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using krx::testing::program_result;
using krx::testing::run_program;

namespace {

// The directory of old.reg and upgraded.reg, set by the build.
const std::string data_dir = KRX_DBMIGRATE_DATA;
const std::string product_key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0";
const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";

// Binary mode keeps the line ends as they are, because the content is compared with an export
// character by character. A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

program_result krxreg(const std::vector<std::string>& args, const std::string& input = {}) {
    return run_program("krxreg", args, input);
}

// The "-" makes krxreg read the text from its input. The ASSERT leaves only this helper when it
// fails; the calling test goes on.
void import_text(const std::string& reg) {
    program_result r = krxreg({"import", "-"}, "Windows Registry Editor Version 5.00\n\n" + reg);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::string export_product() {
    program_result r = krxreg({"export", product_key});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Returns krxreg's whole output, not the bare value, so the tests search in it. Any failure of the
// query gives "<missing>", which stands for an absent value in the comparisons.
std::string query(const std::string& key, const std::string& value) {
    program_result r = krxreg({"query", product_key + "\\" + key, value});
    return r.exit_code == 0 ? r.out : "<missing>";
}

TEST(dbmigrate_text, monikers) {
    struct row {
        std::u16string text;
        std::optional<std::array<int, 6>> numbers;
    };
    // The accepted rows show that leading zeros and signs are read as plain numbers. The refused
    // ones cover a missing or empty number, a wrong separator, trailing text, a prefix in another
    // case and a number too large for int.
    const row rows[] = {
        {u"pel:rt3180-10.0.0.5,2,1", std::array<int, 6>{10, 0, 0, 5, 2, 1}},
        {u"pel:rt3180-010.0.0.5,1,1", std::array<int, 6>{10, 0, 0, 5, 1, 1}},
        {u"pel:rt3180-10.0.0.5,-2,+7", std::array<int, 6>{10, 0, 0, 5, -2, 7}},
        {u"pel:rt3180-10.0.0.5,2", std::nullopt},
        {u"pel:rt3180-10.0.0.5,2,1 spare", std::nullopt},
        {u"pel:rt3180-10.0.0.5,2,", std::nullopt},
        {u"pel:rt3180-10.0..5,2,1", std::nullopt},
        {u"pel:rt3180-10.0.0.5;2,1", std::nullopt},
        {u"PEL:rt3180-10.0.0.5,2,1", std::nullopt},
        {u"pel:rt3180-99999999999.0.0.5,2,1", std::nullopt},
        {u"qos:10.0.0.5", std::nullopt},
        {u"", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        EXPECT_EQ(krx::dbmigrate::parse_moniker(r.text), r.numbers);
    }
    EXPECT_EQ(krx::dbmigrate::format_moniker({10, 0, 0, 5, 1, -3}), u"pel:rt3180-10.0.0.5,1,-3");
    // The smallest int is written as a difference because 2147483648 by itself does not fit int.
    // It checks that format_moniker can drop the sign of a number with no positive counterpart.
    EXPECT_EQ(krx::dbmigrate::format_moniker({2147483647, 0, 0, -2147483647 - 1, 1, 0}),
              u"pel:rt3180-2147483647.0.0.-2147483648,1,0");
}

TEST(dbmigrate_text, policy_applications) {
    struct row {
        std::u16string text;
        std::optional<std::u16string> reformatted;
    };
    // "TRUE" and "true " stay as they are, since only the exact words are replaced. Four commas
    // alone are five empty fields and pass, while an empty text is a single field and does not.
    // The row that is already in the new form must come back unchanged, or a second run would
    // write again.
    const row rows[] = {
        {u"a,true,c,d,e", u"a, Enabled, c, d, e"},
        {u"a, false,  c, d, e", u"a, Disabled, c, d, e"},
        {u"a,TRUE,c,d,e", u"a, TRUE, c, d, e"},
        {u"a, Enabled, c, d, e", u"a, Enabled, c, d, e"},
        {u"a,true ,c,d,e", u"a, true , c, d, e"},
        {u",,,,", u", , , , "},
        {u"a,true,c,d", std::nullopt},
        {u"a,true,c,d,e,f", std::nullopt},
        {u"", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        EXPECT_EQ(krx::dbmigrate::reformat_policy_application(r.text), r.reformatted);
    }
}

TEST(dbmigrate_program, command_lines) {
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out_has;
        std::string err_has;
    };
    const row rows[] = {
        {{"--help"}, 0, "Usage: dbmigrate", ""},
        {{"-h"}, 0, "Usage: dbmigrate", ""},
        {{"-x"}, 2, "", "unexpected argument '-x'"},
        {{"now"}, 2, "", "unexpected argument 'now'"},
        {{"--help", "more"}, 2, "", "unexpected argument '--help'"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.front());
        program_result result = run_program("dbmigrate", r.args);
        EXPECT_EQ(result.exit_code, r.status);
        // An empty expected text is found in any output, so these two checks say nothing for the
        // rows that leave it empty. The check below makes up for that by requiring that wrong
        // usage prints nothing on standard output.
        EXPECT_NE(result.out.find(r.out_has), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(r.err_has), std::string::npos) << result.err;
        if (r.status != 0) {
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST(dbmigrate_program, an_empty_store_stays_empty) {
    // The product key exists but has neither a Subnet nor a Bandwidth key, so both walks end at
    // their first open. The one value makes the export non-empty and shows that the program leaves
    // other settings alone.
    import_text("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0]\n\"EnterpriseNumber\"=dword:00007ed9\n");
    const std::string before = export_product();
    program_result r = run_program("dbmigrate", {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(export_product(), before);
}

// The old store of tests/data: every step's change, then nothing more on a second run.
TEST(dbmigrate_program, upgrades_an_old_store_once) {
    ASSERT_EQ(krxreg({"import", data_dir + "/old.reg"}).exit_code, 0);
    const std::string expected = read_file(data_dir + "/upgraded.reg");
    // read_file does not report a missing file; without this check that would show up below as a
    // puzzling difference in the export.
    ASSERT_FALSE(expected.empty());
    const std::string notice =
        "dbmigrate: policy application '3' of subnet '10.1.0.0:255.255.0.0' left as it "
        "was: it does not hold five fields\n";

    // Both runs must give the same export and the same notice. The notice comes back on the second
    // run because the application was left in its old form and still fails to split into five
    // fields.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        program_result r = run_program("dbmigrate", {});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, notice);
        EXPECT_EQ(export_product(), expected);
    }
}

// A converter named by the operator after an upgrade keeps that name on the next one.
TEST(dbmigrate_program, keeps_converter_names) {
    // Importing the bare keys creates the whole path with no values in it, so both converters
    // start without a name.
    import_text("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Bandwidth\\Satellites\\S\\Antennas\\A\\"
                "UpConverters\\U]\n\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Bandwidth\\Satellites\\S\\Antennas\\A\\"
                "DownConverters\\D]\n");
    const std::string up = "Bandwidth\\Satellites\\S\\Antennas\\A\\UpConverters\\U";
    const std::string down = "Bandwidth\\Satellites\\S\\Antennas\\A\\DownConverters\\D";
    // The first run has to supply the default names, otherwise the second half would not show that
    // step 4 respects a value that is already there.
    ASSERT_EQ(run_program("dbmigrate", {}).exit_code, 0);
    EXPECT_NE(query(up, "Name").find("Up Converter"), std::string::npos);
    EXPECT_NE(query(down, "Name").find("Down Converter"), std::string::npos);

    ASSERT_EQ(krxreg({"set", product_key + "\\" + up, "Name", "REG_SZ", "Uplink east"}).exit_code, 0);
    ASSERT_EQ(krxreg({"set", product_key + "\\" + down, "Name", "REG_SZ", "Downlink west"}).exit_code, 0);
    ASSERT_EQ(run_program("dbmigrate", {}).exit_code, 0);
    EXPECT_NE(query(up, "Name").find("Uplink east"), std::string::npos);
    EXPECT_NE(query(down, "Name").find("Downlink west"), std::string::npos);
}

// A failure stops at once with the key wrapper's text and status 255; earlier steps stay applied, later
// ones never run.
TEST(dbmigrate_program, failures_stop_with_the_registry_error) {
    // The key texts are left without their closing bracket so that the rows can append a deeper
    // path before closing it.
    const std::string subnet =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Subnet\\10.2.0.0:255.255.0.0";
    const std::string satellite =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Bandwidth\\Satellites\\S";
    // Holds one thing for step 2 to change, the old gain name, and one for step 4, a converter
    // without a name. Together they show how far a run got.
    const std::string old_satellite = satellite + "\\Transponders\\T]\n\"GainVariation\"=\"3dBm\"\n\n" +
                                      satellite + "\\Antennas\\A\\UpConverters\\U]\n\n";
    struct row {
        const char* name;
        std::string store;
        std::string message;
    };
    // Both stores fail in step 3, at different points. In the first, Modulator is changed from
    // kind 2 to 1 and then Home-Demodulator is not found; in the second, Modulator itself is a
    // number and cannot be read as text.
    const row rows[] = {
        {"no home demodulator",
         subnet +
             "\\Extensions\\Tarnwick.Onchannel.Subnet.1]\n\"Modulator\"=\"pel:rt3180-10.0.0.5,2,1\"\n"
             "\"Current-Primary-Demodulator\"=\"pel:rt3180-10.0.0.6,1,1\"\n\n" +
             subnet +
             "\\Extensions\\Tarnwick.Onchannel.Subnet.1\\Policy-Applications]\n\"0\"=\"a,true,c,d,e\"\n\n" +
             old_satellite,
         "Upgrade Database failed: Could not query value 'Home-Demodulator', because it was not found.\n"},
        {"a moniker of another type",
         subnet + "\\Extensions\\Tarnwick.Onchannel.Subnet.1]\n\"Modulator\"=dword:00000001\n\n" + subnet +
             "\\Extensions\\Tarnwick.Onchannel.Subnet.1\\Policy-Applications]\n\"0\"=\"a,true,c,d,e\"\n\n" +
             old_satellite,
         "Upgrade Database failed: The value 'Modulator' had a bad value type.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The leading "[-key]" deletes the product's whole tree before the row's store is added,
        // so nothing that the previous row's run upgraded can satisfy the checks below.
        import_text("[-" + product_key + "]\n\n" + r.store);
        program_result result = run_program("dbmigrate", {});
        EXPECT_EQ(result.exit_code, 255);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, r.message);
        // Steps 1 and 2 stay applied; step 3 stopped before the modulator, step 4 never named a converter.
        const std::string extension = "Subnet\\10.2.0.0:255.255.0.0\\Extensions\\Tarnwick.Onchannel.Subnet.1";
        EXPECT_NE(query(extension + "\\Policy-Applications", "0").find("a, Enabled, c, d, e"),
                  std::string::npos);
        EXPECT_NE(query("Bandwidth\\Satellites\\S\\Transponders\\T", "GainAttenuation").find("3dBm"),
                  std::string::npos);
        // Together with the check before it, this shows that the gain was moved and not copied.
        EXPECT_EQ(query("Bandwidth\\Satellites\\S\\Transponders\\T", "GainVariation"), "<missing>");
        EXPECT_EQ(query("Bandwidth\\Satellites\\S\\Antennas\\A\\UpConverters\\U", "Name"), "<missing>");
    }
}

// A policy application that is not text stops step 1 before the satellites are touched.
TEST(dbmigrate_program, a_policy_application_of_another_type_stops_step_one) {
    // The lower-case "count" is not skipped by step 1, which looks for "Count" exactly, so its
    // number is read as an application and raises.
    import_text(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Subnet\\N\\Extensions\\"
        "Tarnwick.Onchannel.Subnet.1\\Policy-Applications]\n\"count\"=dword:00000001\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Bandwidth\\Satellites\\S\\Transponders\\T]\n");
    program_result r = run_program("dbmigrate", {});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.err, "Upgrade Database failed: The value 'count' had a bad value type.\n");
    // Step 1 would have given the transponder its Translation after the subnets, so its absence
    // shows that the error ended the step itself and not just the subnet.
    EXPECT_EQ(query("Bandwidth\\Satellites\\S\\Transponders\\T", "Translation"), "<missing>");
}

// A reformatted text that would pass 259 characters stays as it was and is named.
TEST(dbmigrate_program, leaves_a_policy_application_too_long_to_reformat) {
    const std::string fields(62, 'f');
    // The old text fits within the limit and the new one does not: four fields of 62 make 248,
    // "Enabled" adds 7 and four ", " add 8, which is 263.
    const std::string text = fields + ",true," + fields + "," + fields + "," + fields; // 255 characters
    // The three moniker values have to be there because step 3 raises on a missing one. Their
    // texts lack the moniker prefix, so step 3 leaves them alone and the run can end with 0.
    import_text("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Subnet\\N\\Extensions\\"
                "Tarnwick.Onchannel.Subnet.1]\n\"Modulator\"=\"m\"\n\"Home-Demodulator\"=\"h\"\n"
                "\"Current-Primary-Demodulator\"=\"c\"\n\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Subnet\\N\\Extensions\\"
                "Tarnwick.Onchannel.Subnet.1\\Policy-Applications]\n\"long\"=\"" +
                text + "\"\n");
    program_result r = run_program("dbmigrate", {});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "dbmigrate: policy application 'long' of subnet 'N' left as it was: its new form would "
                     "pass 259 characters\n");
    // Finding the old text whole shows that it was neither cut to fit nor partly reformatted.
    EXPECT_NE(
        query("Subnet\\N\\Extensions\\Tarnwick.Onchannel.Subnet.1\\Policy-Applications", "long").find(text),
        std::string::npos);
}

} // namespace
