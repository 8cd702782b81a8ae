#include <modulekit/kept_items.h>

#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <win/objidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using krx::registry::_key;
using krx::registry::kept_items;

namespace kept_items_testing {

constexpr const WCHAR* test_root = u"Software\\Tarnwick\\KRX\\KeptTest";

class kept_items_test : public ::testing::Test {
protected:
    void SetUp() override { m_root.create(HKEY_LOCAL_MACHINE, test_root); }
    void TearDown() override {
        m_root.close();
        _key parent;
        parent.open(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX", KEY_ALL_ACCESS);
        parent.delete_key(u"KeptTest", false);
    }

    std::u16string text(const WCHAR* path, const WCHAR* name) {
        _key key;
        key.open(m_root.get(), path, KEY_READ);
        std::u16string value;
        key.query_value(name, value);
        return value;
    }

    bool exists(const WCHAR* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(m_root.get(), path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    _key m_root;
};

krx::com::com_ptr<IStream> memory_stream() {
    krx::com::com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    return stream;
}

void rewind(IStream* stream) {
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
}

// The owner's items go back while it is written; the others go.
TEST_F(kept_items_test, unknown_values_and_keys_are_kept_and_written_back_below_their_owners_only) {
    _key entry;
    entry.create(m_root.get(), u"List\\a");
    entry.set_value(u"Name", u"known");
    entry.set_value(u"Remark", u"by hand");
    entry.create(m_root.get(), u"List\\a\\Items");
    entry.create(m_root.get(), u"List\\a\\notes\\deeper");
    entry.set_value(u"Text", u"kept");
    entry.create(m_root.get(), u"List\\bad");
    entry.set_value(u"Name", u"does not load");
    entry.close();
    _key a;
    a.open(m_root.get(), u"List\\a", KEY_READ);
    _key list;
    list.open(m_root.get(), u"List", KEY_READ);

    kept_items kept;
    std::vector<std::u16string> told;
    auto tell = [&](const std::u16string& what) { told.push_back(what); };
    kept.keep_unknown(
        a.get(), u"List\\a", u"a", [](std::u16string_view name) { return name == u"Name"; }, {u"ITEMS"},
        tell);
    kept.keep_key(list.get(), u"List", u"bad", u"", tell);
    EXPECT_EQ(told, (std::vector<std::u16string>{u"the value 'Remark' of 'List\\a'",
                                                 u"the key 'List\\a\\notes'", u"the key 'List\\bad'"}));
    EXPECT_TRUE(kept.holds_key(u"list", u"BAD"));
    a.close();
    list.close();

    // Carried by a stream, between other bytes, onto a store that never held them.
    auto stream = memory_stream();
    com::stream_write_u32(stream.get(), 0x11111111);
    kept.write_section(stream.get());
    com::stream_write_u32(stream.get(), 0x22222222);
    rewind(stream.get());
    EXPECT_EQ(com::stream_read_u32(stream.get()), 0x11111111u);
    kept_items carried;
    ASSERT_TRUE(carried.read_section(stream.get()));
    EXPECT_EQ(com::stream_read_u32(stream.get()), 0x22222222u);
    _key delete_list;
    delete_list.open(m_root.get(), nullptr, KEY_ALL_ACCESS);
    delete_list.delete_key(u"List", false);

    carried.write_back(m_root.get(),
                       [](const std::u16string& owner) { return owner.empty() || owner == u"a"; });
    EXPECT_EQ(text(u"List\\a", u"Remark"), u"by hand");
    EXPECT_EQ(text(u"List\\a\\notes\\deeper", u"Text"), u"kept");
    EXPECT_EQ(text(u"List\\bad", u"Name"), u"does not load");
    EXPECT_EQ(carried.items().size(), 3u);

    // Once a's record is gone, its items go with it.
    delete_list.delete_key(u"List", false);
    carried.write_back(m_root.get(), [](const std::u16string& owner) { return owner.empty(); });
    EXPECT_FALSE(exists(u"List\\a"));
    EXPECT_TRUE(exists(u"List\\bad"));
    EXPECT_EQ(carried.items().size(), 1u);
}

// A stream without the section is left where it was; a damaged section fails.
TEST_F(kept_items_test, a_stream_without_a_section_stays_where_it_was_and_a_damaged_one_fails) {
    for (std::uint32_t after : {0u, 4u, 32u}) {
        SCOPED_TRACE(after);
        auto stream = memory_stream();
        for (std::uint32_t i = 0; i < after / 4; ++i)
            com::stream_write_u32(stream.get(), 0xA0000000u + i);
        rewind(stream.get());
        kept_items kept;
        EXPECT_FALSE(kept.read_section(stream.get()));
        if (after)
            EXPECT_EQ(com::stream_read_u32(stream.get()), 0xA0000000u);
    }

    kept_items kept;
    _key key;
    key.create(m_root.get(), u"Entry");
    key.set_value(u"Remark", u"by hand");
    kept.keep_unknown(
        key.get(), u"Entry", u"", [](std::u16string_view) { return false; }, {}, nullptr);
    auto whole = memory_stream();
    kept.write_section(whole.get());
    ULARGE_INTEGER size{};
    LARGE_INTEGER none{};
    ASSERT_EQ(whole->Seek(none, STREAM_SEEK_CUR, &size), S_OK);
    // The stored form: the mark, the count, then owner, path and tree in the key tree stream form.
    std::vector<BYTE> expected = {0x4B, 0x45, 0x50, 0x54, 0x9E, 0x21, 0x4C, 0x0D,
                                  0xB3, 0x57, 0xA1, 0x6F, 0xC8, 0x02, 0xE4, 0x7A};
    auto u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            expected.push_back(static_cast<BYTE>(value >> shift));
    };
    auto units = [&](std::u16string_view text, bool counted) {
        if (counted)
            u32(static_cast<std::uint32_t>(text.size()));
        for (char16_t unit : text) {
            expected.push_back(static_cast<BYTE>(unit));
            expected.push_back(static_cast<BYTE>(unit >> 8));
        }
    };
    u32(1);
    units(u"", true);
    units(u"Entry", true);
    u32(1);
    units(u"Remark", true);
    u32(REG_SZ);
    u32(16);
    units(std::u16string(u"by hand") + u'\0', false);
    u32(0);
    ASSERT_EQ(size.QuadPart, expected.size());
    rewind(whole.get());
    std::vector<BYTE> written(expected.size());
    ASSERT_EQ(com::stream_read(whole.get(), written.data(), static_cast<ULONG>(written.size())),
              written.size());
    EXPECT_EQ(written, expected);
    // Cut anywhere after its mark, the section does not read.
    for (ULONGLONG cut = 16; cut < size.QuadPart; cut += 3) {
        SCOPED_TRACE(cut);
        rewind(whole.get());
        std::vector<BYTE> bytes(static_cast<std::size_t>(cut));
        ASSERT_EQ(com::stream_read(whole.get(), bytes.data(), static_cast<ULONG>(cut)), cut);
        auto cut_stream = memory_stream();
        com::stream_write_exact(cut_stream.get(), bytes.data(), static_cast<ULONG>(cut));
        rewind(cut_stream.get());
        kept_items read;
        EXPECT_THROW(read.read_section(cut_stream.get()), error);
    }
    // Nothing kept writes nothing.
    auto empty = memory_stream();
    kept_items().write_section(empty.get());
    ASSERT_EQ(empty->Seek(none, STREAM_SEEK_CUR, &size), S_OK);
    EXPECT_EQ(size.QuadPart, 0u);
}

} // namespace kept_items_testing
