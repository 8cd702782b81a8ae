// Filling the unit template: every placeholder replaced, '%' doubled, values a unit line cannot carry
// refused.
#include "service_unit.h"

#include <gtest/gtest.h>

namespace ryn::program {
namespace {

// The space in root is accepted: the first test expects it in the unit as it stands, neither
// quoted nor escaped.
const ryn::program::unit_settings plain{"/opt/krx/bin/ryn", "/srv/krx root", "krx", "krxadm"};

TEST(ryn_unit_template, replaces_every_placeholder) {
    // The last line holds what must pass through unchanged: an unknown placeholder, a bare @@ and
    // a '%' of the template itself, since only inserted values have theirs doubled.
    const std::string text = "ExecStart=\"@RYN_PROGRAM@\"\nEnvironment=\"KRX_ROOT=@KRX_ROOT@\"\n"
                             "WorkingDirectory=@KRX_ROOT@\nUser=@USER@\nGroup=@GROUP@\n@UNKNOWN@ @@ 50%\n";
    std::string unit;
    std::string refused;
    ASSERT_TRUE(fill_unit_template(text, plain, unit, refused));
    EXPECT_EQ(unit, "ExecStart=\"/opt/krx/bin/ryn\"\nEnvironment=\"KRX_ROOT=/srv/krx root\"\n"
                    "WorkingDirectory=/srv/krx root\nUser=krx\nGroup=krxadm\n@UNKNOWN@ @@ 50%\n");

    // systemd reads '%' as the start of a specifier, so "%h" in a path must arrive as "%%h" to
    // stay literal.
    unit_settings percent = plain;
    percent.root = "/srv/100%/%h";
    ASSERT_TRUE(fill_unit_template("Dir=@KRX_ROOT@", percent, unit, refused));
    EXPECT_EQ(unit, "Dir=/srv/100%%/%%h");
}

TEST(ryn_unit_template, refuses_values_a_unit_line_cannot_carry) {
    struct row {
        std::string unit_settings::*field;
        std::string value;
        std::string refused;
    };
    // A line break in a value would begin a second directive, here ExecStartPre. The expected
    // refusal is the placeholder's name without its @ signs, then the raw value in single quotes.
    const row rows[] = {
        {&unit_settings::root, "/srv/a\nExecStartPre=/bin/false",
         "KRX_ROOT '/srv/a\nExecStartPre=/bin/false'"},
        {&unit_settings::program, "/opt/\"q\"/ryn", "RYN_PROGRAM '/opt/\"q\"/ryn'"},
        {&unit_settings::root, "/srv/a\\b", "KRX_ROOT '/srv/a\\b'"},
        {&unit_settings::user, "", "USER ''"},
        {&unit_settings::group, std::string("adm\tx"), "GROUP 'adm\tx'"},
    };
    for (const row& r : rows) {
        unit_settings settings = plain;
        settings.*r.field = r.value;
        std::string unit = "untouched";
        std::string refused;
        // The template uses only KRX_ROOT, so the program, user and group rows pass only if unused
        // settings are checked too.
        EXPECT_FALSE(fill_unit_template("X=@KRX_ROOT@", settings, unit, refused)) << r.value;
        EXPECT_EQ(refused, r.refused);
    }
}

} // namespace
} // namespace ryn::program
