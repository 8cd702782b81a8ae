// The console's command line: the switch rule over the whole line, the program's path included.
#include <tarnview/command_line.h>

#include <gtest/gtest.h>

namespace {

using tarnview::action;

TEST(command_line, the_whole_remainder_after_a_switch_character_decides) {
    struct row {
        const char* line;
        action expected;
    };
    const row rows[] = {
        {"/opt/krx/bin/tarnview -RegServer", action::register_server},
        {"/opt/krx/bin/tarnview /regserver", action::register_server},
        {"/opt/krx/bin/tarnview -UNREGSERVER", action::unregister_server},
        {"/opt/krx/bin/tarnview /unregserver", action::unregister_server},
        // The remainder must be the switch alone: a further switch or trailing blanks hide it.
        {"/opt/krx/bin/tarnview -RegServer -Embedding", action::serve},
        {"/opt/krx/bin/tarnview -RegServer ", action::serve},
        {"/opt/krx/bin/tarnview -Embedding", action::serve},
        {"/opt/krx/bin/tarnview", action::serve},
        // A "-" or "/" earlier in the path does not hide a later switch.
        {"/opt/krx-3/bin/tarnview -regserver", action::register_server},
        {"/tmp/a-RegServer-b/tarnview", action::serve},
        // The path itself may end in the switch.
        {"/srv/x-RegServer", action::register_server},
        {"/srv/x/unregserver", action::unregister_server},
        {"tarnview --RegServer", action::register_server},
        {"tarnview RegServer", action::serve},
        {"", action::serve},
    };
    for (const row& r : rows)
        EXPECT_EQ(tarnview::switch_of(r.line), r.expected) << '"' << r.line << '"';
}

TEST(command_line, words_are_joined_and_help_is_a_word_of_its_own) {
    EXPECT_EQ(tarnview::parse_command_line({"/usr/bin/tarnview", "-RegServer"}), action::register_server);
    EXPECT_EQ(tarnview::parse_command_line({"/usr/bin/tarnview", "-RegServer", "-Embedding"}), action::serve);
    EXPECT_EQ(tarnview::parse_command_line({"/usr/bin/tarnview", "--help"}), action::help);
    EXPECT_EQ(tarnview::parse_command_line({"/usr/bin/tarnview", "-h"}), action::help);
    EXPECT_EQ(tarnview::parse_command_line({"/usr/bin/tarnview"}), action::serve);
    EXPECT_EQ(std::string(tarnview::usage_text).rfind("Usage: tarnview", 0), 0u);
}

} // namespace
