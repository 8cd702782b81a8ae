// The tuneboard-codec program on configuration texts written to the test's scratch folder.
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

using krx::testing::program_result;
using krx::testing::run_program;
using krx::testing::scratch_dir;

namespace {

class TuneboardCodec : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& text) {
        std::string path = dir.path() + "/" + name;
        std::ofstream f(path, std::ios::binary);
        f << text;
        return path;
    }
    program_result codec(const std::vector<std::string>& args) {
        return run_program("tuneboard-codec", args);
    }

    scratch_dir dir;
};

const char* unit_text =
    "Param File\r\n"
    "PARAM_MODEL_NUM#0 = 52:1:1:QX4XX\r\n"
    "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub\r\n"
    "TARNWICK_ENABLE#0 = Enabled\r\n"
    "TW_UNIT_NAME#0 = hub-1\r\n"
    "TW_MGMT_IP_ADDR#0 = 10.0.0.1\r\n"
    "ADMIN_PWD#0 = chief/s3cret\r\n"
    "ACCESS_CLIENT#1 = 10.2.0.0/16\r\n"
    "ENCRYPT_KEY#3 = 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF\r\n"
    "SNMP_TRAP_VERSION#0 = SNMPv2\r\n"
    "TWHS_TX_FREQ#0 = 0950.0000\r\nTWHS_TX_DATA_RATE#0 = 0512.000\r\nTWHS_TX_POWER_LEVEL#0 = 10.5\r\n"
    "TWHS_TX_FEC_TYPE#0 = Turbo\r\nTWHS_TX_CODE_RATE#0 = 3/4\r\nTWHS_TX_MODULATION#0 = QPSK\r\n"
    "TWHS_RX_FREQ#0 = 1000.0000\r\nTWHS_RX_DATA_RATE#0 = 0256.000\r\nTWHS_RX_FEC_TYPE#0 = Turbo\r\n"
    "TWHS_RX_CODE_RATE#0 = 7/8\r\nTWHS_RX_MODULATION#0 = 8-PSK\r\n"
    "TW_DPC_MAX_CODE_RATE#0 = 1/2\r\nTW_DPC_MAX_MODULATION#0 = QPSK\r\nTW_DPC_MAX_FEC_TYPE#0 = Viterbi\r\n"
    "TIDAL_SLOT#0 =  150 mSec ( 4800 bytes)\r\n"
    "DUMP_INFO#0 = 1\r\n";

TEST_F(TuneboardCodec, HelpAndUsage) {
    program_result help = codec({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: tuneboard-codec"), std::string::npos);
    EXPECT_EQ(codec({}).exit_code, 2);
    EXPECT_EQ(codec({"frobnicate", "x"}).exit_code, 2);
    EXPECT_EQ(codec({"--build", "6.0", "read", "x"}).exit_code, 2);
    program_result missing = codec({"read", dir.path() + "/none"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

TEST_F(TuneboardCodec, ReadsWritesAndRoundTrips) {
    std::string path = file("unit.txt", unit_text);
    EXPECT_EQ(codec({"read", path}).exit_code, 0);
    program_result written = codec({"write", path});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out.rfind("Param File\n\n", 0), 0u);
    EXPECT_NE(written.out.find("ADMIN_PWD#0          = chief/s3cret\n"), std::string::npos);
    EXPECT_NE(written.out.find("TWHS_TX_POWER_LEVEL#0 = 10.5\n"), std::string::npos);
    EXPECT_NE(written.out.find("TIDAL_SLOT#0         =  150 mSec ( 4800 bytes)\n"), std::string::npos);
    const std::string kept = "\nDUMP_INFO#0 = 1\n";
    EXPECT_EQ(written.out.substr(written.out.size() - kept.size()), kept)
        << "kept lines follow the known keys";
    program_result round = codec({"roundtrip", path});
    EXPECT_EQ(round.exit_code, 0) << round.err;
    EXPECT_NE(round.out.find("images equal"), std::string::npos);
    // The written text is its own canonical form.
    std::string canonical = file("canonical.txt", written.out);
    EXPECT_EQ(codec({"write", canonical}).out, written.out);

    program_result factory = codec({"factory"});
    EXPECT_EQ(factory.exit_code, 0);
    EXPECT_EQ(codec({"write", file("header.txt", "Param File\n")}).out, factory.out);
}

TEST_F(TuneboardCodec, RefusalsAsTheTransferShowsThem) {
    std::string path =
        file("bad.txt", "Param File\r\nTELNET_TIMEOUT#0 = 5\r\nTARNWICK_ROLE#0 = Hubb\r\nQOSC#40 = x\r\n");
    program_result read = codec({"read", path});
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.err,
              "Hubb: Unrecognized option\nin data field for key TARNWICK_ROLE in Param File at line 3.\n");
    program_result lines = codec({"lines", path});
    EXPECT_EQ(lines.exit_code, 1);
    EXPECT_EQ(lines.out,
              "Hubb: Unrecognized option\nin data field for key TARNWICK_ROLE in Param File at line 3.\n"
              "Index out of range in Param File at line 4.\n");
}

// Every prefix of every line of a text, and lines of random bytes; the count of lines in count.
std::string noise_text(const char* unit, std::size_t& count) {
    std::ostringstream text;
    text << "Param File\n";
    std::istringstream in(unit);
    std::string line;
    std::getline(in, line);
    count = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (std::size_t n = 0; n <= line.size(); ++n, ++count)
            text << line.substr(0, n) << "\n";
    }
    std::mt19937 random(78);
    const std::string alphabet = "#= .:/-*0123456789ABCDEFabcdefxTW_ADMIN_PWD\t\r";
    for (int i = 0; i < 400; ++i, ++count) {
        std::string noise = i % 2 ? "TW_UNIT_NAME#0 = " : (i % 3 ? "Rt#" : "");
        std::size_t length = random() % 320;
        for (std::size_t k = 0; k < length; ++k)
            noise += i % 5 ? alphabet[random() % alphabet.size()] : static_cast<char>(1 + random() % 255);
        for (char& c : noise)
            if (c == '\n')
                c = ' ';
        text << noise << "\n";
    }
    return text.str();
}

// Each line of the noise text is accepted or refused with a message of the transfer's form; the program
// never fails otherwise.
void expect_clean_refusals(const program_result& result, std::size_t count) {
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.exit_code << result.err;
    EXPECT_EQ(result.err, "");
    std::istringstream out(result.out);
    std::size_t refused = 0;
    for (std::string message; std::getline(out, message);) {
        if (message.find(" in Param File at line ") == std::string::npos)
            continue; // the first line of a two-line message
        ++refused;
        EXPECT_EQ(message.back(), '.') << message;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, count);
}

TEST_F(TuneboardCodec, TruncatedAndRandomLinesAreRefusedCleanly) {
    std::size_t count = 0;
    std::string text = noise_text(unit_text, count);
    expect_clean_refusals(codec({"lines", file("noise.txt", text)}), count);
}

// A unit's text as units store it, without the lines the factory values stand for: the round trip lists
// the changes the writer makes by its rules (an option value no option has written as the list's fallback,
// an entry not written for this model, a reading mark, a key written from other fields) and exits 0; a
// line the writer does not write again the same is a loss, listed apart on standard error, with exit 1.
TEST_F(TuneboardCodec, RoundTripTellsTheWritersChangesFromALoss) {
    const struct {
        const char* name;
        const char* build;
        std::string text;
        int exit_code;
        std::vector<std::string> changed; // each on a line of standard output
        std::vector<std::string> lost;    // each on a line of standard error
    } cases[] = {
        {"7.1, trap version and home-state code rates 0",
         "7.1",
         "Param File\r\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\r\nSNMP_SYSLOCATION#0 = roof\r\n",
         0,
         {"SNMP_TRAP_VERSION#0: stored 0, which no option has, is written \"SNMPv1\" and reads back 1",
          "TWHS_TX_CODE_RATE#0: stored 0, which no option has, is written \"5/16\" and reads back 1",
          "TWHS_RX_CODE_RATE#0: stored 0, which no option has, is written \"5/16\" and reads back 1",
          "TW_DPC_MAX_CODE_RATE#0: stored 0, which no option has, is written \"5/16\" and reads back 1"},
         {}},
        {"7.1, a home-state key on a model the writer leaves it out for",
         "7.1",
         "Param File\nPARAM_MODEL_NUM#0 = 50:1:1:QX400\nSNMP_TRAP_VERSION#0 = SNMPv2\nTWHS_TX_FREQ#0 = "
         "0950.0000\n",
         0,
         {"TWHS_TX_FREQ#0: not written for this unit; \"0950.0000\" reads back \"0000.0000\""},
         {}},
        {"7.1, a mode key written from the working modes",
         "7.1",
         "Param File\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\nHDLC_ADDR_MODE#0 = Large Network Mode\n",
         0,
         {"image bytes 154 to 154 (a row or record): the written line reads back with other bytes and is "
          "written again the same"},
         {}},
        {"5.4, the home-state reading marks",
         "5.4",
         "Param File\r\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\r\nSNMP_SYSLOCATION#0 = roof\r\n",
         0,
         {"SNMP_TRAP_VERSION#0: stored 0, which no option has, is written \"SNMPv1\" and reads back 1",
          "TWHS_TX_CODE_RATE#0: stored 0, which no option has, is written \"5/16\" and reads back 1",
          "the transmit-keys-read flag (8936): 0000, set to 0001 by reading the lines written for its keys",
          "the receive-keys-read flag (8938): 0000, set to 0001 by reading the lines written for its keys"},
         {}},
        {"5.4, a route to WAN: written as POINT-TO-POINT, its HDLC address line is not written again",
         "5.4",
         "Param File\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\nSNMP_TRAP_VERSION#0 = SNMPv1\n"
         "Rt#0 = mcast         1.1.0.0/16 WAN l->s/s->l Off\n",
         1,
         {},
         {"ROUTE_HDLC_ADDR_SAVE#0: written \"ROUTE_HDLC_ADDR_SAVE#0 = mcast         0x0\", then \"\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_result round = codec({"--build", c.build, "roundtrip", file("unit.txt", c.text)});
        EXPECT_EQ(round.exit_code, c.exit_code) << round.out << round.err;
        for (const std::string& change : c.changed)
            EXPECT_NE(round.out.find("\n  changed: " + change + "\n"), std::string::npos) << round.out;
        if (c.lost.empty()) {
            EXPECT_EQ(round.err, "");
            EXPECT_NE(round.out.find(" changes by the writer's rules, 0 losses\n"), std::string::npos)
                << round.out;
        } else {
            EXPECT_EQ(round.err.rfind("the written text does not round-trip:\n", 0), 0u) << round.err;
            EXPECT_EQ(round.out.find("  changed: ROUTE_HDLC"), std::string::npos) << "a loss is no change";
        }
        for (const std::string& loss : c.lost)
            EXPECT_NE(round.err.find("\n  lost: " + loss + "\n"), std::string::npos) << round.err;
    }
    // A text written by the editor is its own canonical form: nothing to report.
    program_result factory = codec({"factory"});
    program_result round = codec({"roundtrip", file("factory.txt", factory.out)});
    EXPECT_EQ(round.exit_code, 0);
    EXPECT_NE(round.out.find("images equal"), std::string::npos) << round.out;
}

const char* qx54_text =
    "Param File\r\n"
    "PARAM_MODEL_NUM#0 = 40:1:2:QX4XX\r\n"
    "HDLC_ADDR_MODE#0 = Large Network Mode\r\n"
    "TW_UNIT_NAME#0 = remote-9\r\n"
    "EASYCON_GW_MODE#0 = 10.0.0.254 : WAN\r\n"
    "HDLCADDR_SAVE#0 = 1A 2B\r\n"
    "BASE_BOOT_IMAGE#0 = Image 1\r\n"
    "TW_DPC_MAX_POWER_ID#0 = -0.5\r\n"
    "TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Turbo 7/8 8-PSK   1000 256 Vit+RS 1/2 QPSK\r\n"
    "DIFFSSV#3 = 64 128\r\n"
    "Rt#5 = sat           10.2.0.0/24        0xABC           N/A       toSat\r\n"
    "SNMP_TRAP_VERSION#0 = SNMPv1\r\n" // the factory 0 is written as SNMPv1
    "DUMP_INFO#0 = 1\r\n";

TEST_F(TuneboardCodec, Qx54Build) {
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--build", "5.4"});
        return codec(args);
    };
    std::string path = file("qx54.txt", qx54_text);
    EXPECT_EQ(with({"read", path}).exit_code, 0);
    program_result written = with({"write", path});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out.rfind("Param File\n\nSYS_WORKING_MODE#0   = Router Mode\nEASYCON_MCAST_MODE#0 = "
                                "Disabled\nEASYCON_GW_MODE#0    = 10.0.0.254 : WAN\n",
                                0),
              0u);
    EXPECT_NE(written.out.find("\nTW_DPC_MAX_POWER_ID#0 = -0.5\n"), std::string::npos);
    EXPECT_NE(
        written.out.find("\nTWHS_SAVE_PARAMS#0   = 0950.0000 0512.000 Turbo 7/8 8-PSK   1000.0000 0256.000 "
                         "Vit+RS 1/2 QPSK\n"),
        std::string::npos);
    EXPECT_NE(written.out.find(
                  "\nRt#5                 = sat           10.2.0.0/24        0xABC           N/A       "
                  "toSat\n"),
              std::string::npos);
    EXPECT_NE(written.out.find("\nHDLCADDR_SAVE#0      = 1a 2b 0 0 0 0 0 0 \n"), std::string::npos);
    EXPECT_EQ(written.out.substr(written.out.size() - 17), "\nDUMP_INFO#0 = 1\n");
    program_result round = with({"roundtrip", path});
    EXPECT_EQ(round.exit_code, 0) << round.err;
    EXPECT_EQ(with({"write", file("canonical.txt", written.out)}).out, written.out);

    program_result factory = with({"factory"});
    EXPECT_EQ(factory.exit_code, 0);
    EXPECT_NE(factory.out.find("\nTW_DPC_MIN_POWER_ID#0 = -20.0\n"), std::string::npos);
    EXPECT_NE(factory.out.find("\nHDLC_ADDR_MODE#0     = Point-To-Point Mode\n"), std::string::npos);
    EXPECT_EQ(with({"write", file("header.txt", "Param File\n")}).out, factory.out);
    EXPECT_NE(factory.out, codec({"factory"}).out) << "not the 7.1 build";

    std::string bad =
        file("bad.txt", "Param File\nTW_NETWORK_ID#0 = 0\nSYS_WORKING_STREAMLINE_MODE#0 = Router\n"
                        "EASYCON_GW_MODE#0 = 10.0.0.1:WAN\nTW_NODE_ID#0 = 3\n");
    program_result read = with({"read", bad});
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.err, "The TW_NETWORK_ID must be within 1 and 255 in Param File at line 2.\n");
    program_result lines = with({"lines", bad});
    EXPECT_EQ(lines.exit_code, 1);
    EXPECT_EQ(lines.out, "The TW_NETWORK_ID must be within 1 and 255 in Param File at line 2.\n"
                         "SYS_WORKING_STREAMLINE_MODE: Unrecognized option in Param File at line 3.\n"
                         "Parse error in Param File at line 4.\n");
}

TEST_F(TuneboardCodec, Qx54TruncatedAndRandomLines) {
    std::size_t count = 0;
    std::string text = noise_text(qx54_text, count);
    expect_clean_refusals(codec({"--build", "5.4", "lines", file("noise.txt", text)}), count);
}

const char* rt3180a_text = "Param File\r\n"
                           "PARAM_MODEL_NUM#0 = 3180:1:1:RT3180A\r\n"
                           "SYS_WORKING_MODE#0 = Router Tarnwick Hub\r\n"
                           "TW_UNIT_NAME#0 = hub-1\r\n"
                           "ADMIN_PWD#0 = chief/s3cret\r\n"
                           "Encrypt_Enable#0 = 1\r\n"
                           "SNMP_TRAP_VERSION#0 = v2c \r\n"
                           "REMOTE#3 = site            10.0.0.9 411 64 128 2\r\n"
                           "Rt#0 = lan, 10.1.0.0/16, toLAN, 10.0.0.254,\r\n"
                           "ARP#0 = 10.0.0.1, 00:11:22:33:44:55,\r\n"
                           "TOS_TABLE#0 = voice            3 1 64000 30\r\n"
                           "PHB#2 = 3, AF21, 18, 256000, 10, 20, 30, 40,\r\n"
                           "ETHER_IP_SNET#0 = 10.0.0.1/24\r\n";

TEST_F(TuneboardCodec, Rt3180aBuild) {
    const std::vector<std::string> build = {"--build", "RT3180A-8.1"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), build.begin(), build.end());
        return codec(args);
    };
    std::string path = file("rt.txt", rt3180a_text);
    EXPECT_EQ(with({"read", path}).exit_code, 0);
    program_result written = with({"write", path});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out.rfind("Param File\r\nACCESS_ENFORCEMENT_ENABLE#0 = \n", 0), 0u);
    EXPECT_NE(
        written.out.find("\nREMOTE#3 =  site                            10.0.0.9  411    64  128    2\n"),
        std::string::npos);
    EXPECT_NE(written.out.find("\nSNMP_TRAP_VERSION#0 = v2c \n"), std::string::npos);
    const std::string kept = "\nWEB_ENABLE#0 = \nADMIN_PWD#0 = chief/s3cret\nEncrypt_Enable#0 = 1\n";
    EXPECT_EQ(written.out.substr(written.out.size() - kept.size()), kept);
    program_result round = with({"roundtrip", path});
    EXPECT_EQ(round.exit_code, 0) << round.err;
    EXPECT_EQ(with({"write", file("canonical.txt", written.out)}).out, written.out);

    program_result factory = with({"factory"});
    EXPECT_EQ(factory.exit_code, 0);
    EXPECT_NE(factory.out.find("\nTW_UNIT_NAME#0 = Standard Tarnwick\n"), std::string::npos);
    EXPECT_EQ(with({"write", file("header.txt", "Param File\n")}).out, factory.out);

    std::string bad = file("bad.txt", "unit 7\nTW_UNIT_NAME#0 = x\nDPC_ENABLE#0 = on\nARP#150 = 1.2.3.4, "
                                      "00:11:22:33:44:55\n");
    program_result read = with({"read", bad});
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.err,
              "on: Unrecognized option\nin data field for key DPC_ENABLE in file unit 7 at line 3.\n");
    program_result lines = with({"lines", bad});
    EXPECT_EQ(lines.exit_code, 1);
    EXPECT_EQ(lines.out,
              "on: Unrecognized option\nin data field for key DPC_ENABLE in file unit 7 at line 3.\n"
              "Index out of range in file unit 7 at line 4.\n");
}

// Prefixes of every line of an RT3180A text and random lines: each is accepted or refused with a message
// of the transfer's form.
TEST_F(TuneboardCodec, Rt3180aTruncatedAndRandomLines) {
    std::ostringstream text;
    text << "Param File\n";
    std::istringstream in(rt3180a_text);
    std::string line;
    std::getline(in, line);
    std::size_t count = 0;
    while (std::getline(in, line)) {
        line.pop_back();
        for (std::size_t n = 0; n <= line.size(); ++n, ++count)
            text << line.substr(0, n) << "\n";
    }
    std::mt19937 random(3180);
    const std::string alphabet = "#= ,.:/-0123456789ABCDEFabcdefRtoLANWPHBCS_REMOTE\t\r";
    const char* heads[] = {"REMOTE#1 = ",
                           "Rt#2 = ",
                           "ARP#3 = ",
                           "TOS_TABLE#4 = ",
                           "CS#0 = ",
                           "PHB#5 = ",
                           "PARAM_MODEL_NUM#0 = ",
                           "ETHER_IP_SNET#0 = ",
                           ""};
    for (int i = 0; i < 450; ++i, ++count) {
        std::string noise = heads[i % std::size(heads)];
        std::size_t length = random() % 300;
        for (std::size_t k = 0; k < length; ++k)
            noise += i % 5 ? alphabet[random() % alphabet.size()] : static_cast<char>(1 + random() % 255);
        for (char& c : noise)
            if (c == '\n')
                c = ' ';
        text << noise << "\n";
    }
    program_result result = codec({"--build", "RT3180A-8.1", "lines", file("noise.txt", text.str())});
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.exit_code << result.err;
    EXPECT_EQ(result.err, "");
    std::istringstream out(result.out);
    std::size_t refused = 0;
    for (std::string message; std::getline(out, message);) {
        if (message.find(" in file Param File at line ") == std::string::npos)
            continue;
        ++refused;
        EXPECT_EQ(message.back(), '.') << message;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, count);
}

} // namespace
