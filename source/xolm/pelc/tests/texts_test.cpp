// The help file's path from the install path, read again until it can be had and refused when too long;
// texts copied into callers' buffers.
#include "texts.h"

#include <win/error.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <string>

namespace {

void set_install_path(const std::u16string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The byte count takes in the terminating zero: nine characters are stored as (9 + 1) * 2 = 20
    // bytes.
    ASSERT_EQ(RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(pelc_texts, help_file_read_again_until_the_install_path_is_there) {
    // The steps build on each other: the first path found is kept for the rest of the process, so
    // both empty answers have to come before deep is set.
    EXPECT_EQ(pelc::help_file(), u"") << "no install path yet";
    set_install_path(std::u16string(40000, u'p') + u"\\");
    EXPECT_EQ(pelc::help_file(), u"") << "too long for a file name: refused, not cut";
    const std::u16string deep = u"C:\\" + std::u16string(300, u'd') + u"\\";
    set_install_path(deep);
    // 3 + 300 + 1 characters of path and 13 of file name make 317.
    EXPECT_EQ(pelc::help_file(), deep + u"help\\pelc.chm") << "longer than 260 characters, in full";
    set_install_path(u"C:\\Other\\");
    EXPECT_EQ(pelc::help_file(), deep + u"help\\pelc.chm") << "computed once";
}

TEST(pelc_texts, copy_to_buffer_refuses_an_empty_buffer_and_cuts_to_its_length) {
    WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(pelc::copy_to_buffer(u"abc", buffer, 0), E_INVALIDARG);
    EXPECT_EQ(buffer[0], u'#') << "nothing written";
    EXPECT_EQ(pelc::copy_to_buffer(u"abc", nullptr, 4), E_POINTER);
    // A length of 3 holds two characters and the terminator, so the mark in the fourth place
    // stays.
    EXPECT_EQ(pelc::copy_to_buffer(u"abcdef", buffer, 3), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    EXPECT_EQ(buffer[3], u'#');
    // Three characters and the terminator fill the buffer exactly; nothing is cut.
    EXPECT_EQ(pelc::copy_to_buffer(u"xyz", buffer, 4), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"xyz");
}

} // namespace
