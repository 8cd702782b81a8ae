// The console tool's options into the engine's settings.
#include "command_line.h"

#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zeph::parse_outcome;

struct expected {
    parse_outcome outcome = parse_outcome::run;
    std::string argument;
    std::string server = "localhost";
    std::string path;
    std::uint16_t days = 1;
    bool days_given = false;
    std::uint32_t session = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool filter_home = false, group_break = false, transaction_id = false, localize = false, echo = true,
         trace = false;
};

TEST(ZephCommandLine, OptionsIntoSettings) {
    struct row {
        std::vector<std::string> arguments;
        expected e;
    };
    auto with = [](auto change) {
        expected e;
        change(e);
        return e;
    };
    const std::string long_path(260, 'p');
    const std::vector<row> rows = {
        {{"-b"}, with([](expected& e) { e.filter_home = true; })},
        {{"b"}, with([](expected& e) { e.filter_home = true; })},
        {{"-bgil"}, with([](expected& e) { e.filter_home = true; })},
        {{"-g", "-i", "-l", "-q", "-x"}, with([](expected& e) {
             e.group_break = e.transaction_id = e.localize = e.trace = true;
             e.echo = false;
         })},
        {{"-r", "3"}, with([](expected& e) {
             e.days = 3;
             e.days_given = true;
         })},
        {{"-r", "0"}, with([](expected& e) { e.days = 0; })},
        {{"-r", "65539"}, with([](expected& e) {
             e.days = 3;
             e.days_given = true;
         })},
        // Not a number: the days stay 1, and -r still asks for past days.
        {{"-r", "many"}, with([](expected& e) { e.days_given = true; })},
        {{"-s", "7"}, with([](expected& e) { e.session = 7; })},
        {{"-s", "x", "-s", "12abc"}, with([](expected& e) { e.session = 12; })},
        {{"-v", "hub.example"}, with([](expected& e) { e.server = "hub.example"; })},
        {{"-v"}, with([](expected&) {})},
        {{"-y", "1cb011d60ce4000", "-z", "0"}, with([](expected& e) { e.start = 0x1cb011d60ce4000; })},
        {{"-z", "0x10", "-y", "zz"}, with([](expected& e) { e.end = 16; })},
        {{"-o", "bill.log"}, with([](expected& e) { e.path = "bill.log"; })},
        {{"-o", "bill.log tail"}, with([](expected& e) { e.path = "bill.log"; })},
        {{"-o"}, with([](expected& e) { e.path = "2806-042.LOG"; })},
        {{"-o", "-q"}, with([](expected& e) {
             e.path = "2806-042.LOG";
             e.echo = false;
         })},
        {{"-h"}, with([](expected& e) {
             e.outcome = parse_outcome::unknown_option;
             e.argument = "-h";
         })},
        {{"/b"}, with([](expected& e) {
             e.outcome = parse_outcome::unknown_option;
             e.argument = "/b";
         })},
        {{"-"}, with([](expected& e) {
             e.outcome = parse_outcome::unknown_option;
             e.argument = "-";
         })},
        {{"-b", "-r"}, with([](expected& e) {
             e.outcome = parse_outcome::missing_value;
             e.argument = "-r";
             e.filter_home = true;
         })},
        {{"-s"}, with([](expected& e) {
             e.outcome = parse_outcome::missing_value;
             e.argument = "-s";
         })},
        {{"-y"}, with([](expected& e) {
             e.outcome = parse_outcome::missing_value;
             e.argument = "-y";
         })},
        {{"-z"}, with([](expected& e) {
             e.outcome = parse_outcome::missing_value;
             e.argument = "-z";
         })},
        {{"-o", long_path}, with([&](expected& e) {
             e.outcome = parse_outcome::path_too_long;
             e.argument = long_path;
         })},
        {{"-o", long_path.substr(1)}, with([&](expected& e) { e.path = long_path.substr(1); })},
    };
    for (const row& r : rows) {
        std::string joined;
        std::vector<std::u16string> arguments = {u"zeph"};
        for (const std::string& a : r.arguments) {
            arguments.push_back(krx::platform::to_utf16(a));
            joined += a.substr(0, 20) + " ";
        }
        SCOPED_TRACE(joined);
        zeph::billing_settings s;
        s.session = 99; // reset by the parser
        const zeph::parse_result result = zeph::parse_command_line(arguments, s, u"2806-042.LOG");
        const expected& e = r.e;
        EXPECT_EQ(result.outcome, e.outcome);
        EXPECT_EQ(krx::platform::to_utf8(result.argument), e.argument);
        if (e.outcome != parse_outcome::run && e.outcome != parse_outcome::missing_value)
            continue;
        ASSERT_TRUE(s.server.has_value());
        EXPECT_EQ(krx::platform::to_utf8(*s.server), e.server);
        EXPECT_EQ(krx::platform::to_utf8(s.path), e.path);
        EXPECT_EQ(s.days, e.days);
        EXPECT_EQ(s.days_given, e.days_given);
        EXPECT_EQ(s.session, e.session);
        EXPECT_EQ(s.start, e.start);
        EXPECT_EQ(s.end, e.end);
        EXPECT_EQ(s.filter_home, e.filter_home);
        EXPECT_EQ(s.group_break, e.group_break);
        EXPECT_EQ(s.transaction_id, e.transaction_id);
        EXPECT_EQ(s.localize, e.localize);
        EXPECT_EQ(s.echo, e.echo);
        EXPECT_EQ(s.trace, e.trace);
    }
}

TEST(ZephCommandLine, MadeFileName) {
    const std::vector<std::pair<SYSTEMTIME, std::string>> cases = {
        {{2010, 6, 1, 28, 0, 0, 0, 42}, "2806-042.LOG"},
        {{2026, 12, 0, 3, 23, 59, 59, 999}, "0312-999.LOG"},
        {{2026, 1, 0, 1, 0, 0, 0, 0}, "0101-000.LOG"},
    };
    for (const auto& [time, name] : cases)
        EXPECT_EQ(krx::platform::to_utf8(zeph::made_file_name(time)), name);
}

} // namespace
