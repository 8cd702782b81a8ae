// The manager in this process with a stand-in site and the tests' own unit: settings and modems in the
// module key (defaults, broken entries, the save as one transaction), the backup stream byte for byte and
// cut short, declaration and binding, the settings record, and the life-cycle steps.
#include "test_unit.h"

#include <errors.h>
#include <manager.h>

#include <krx/com/ptr.h>
#include <modulekit/module_path.h>
#include <modulekit/pending_work.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/atlfactory.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/threadpool.h>
#include <krx/testing/standard_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mibdevice;
using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using krx::registry::_key;
using mibdevice::testing::CTestUnit;
using mibdevice::testing::test_unit;
using bytes = std::vector<std::uint8_t>;

// SetUp deletes QX520L below krx::registry::system_key_path, so a test starts from an empty store
// only while that path and this one lead to the same key.
constexpr const WCHAR* module_key = u"Software\\Tarnwick\\KRX\\3.0\\QX520L";

// What the manager asked of the scheduler and trap parts, in order.
struct recording_hooks : manager_hooks {
    // The hooks append to a vector they do not own. The fixture passes its calls member, so a test
    // reads the order of the calls there without asking the module.
    explicit recording_hooks(std::vector<std::string>& calls) : log(calls) {}
    void join_scheduler() override { log.push_back("join"); }
    void open_traps(CManager&) override { log.push_back("open traps"); }
    void close_traps(CManager&) override { log.push_back("close traps"); }
    // on_leave runs inside the leave step itself, after the log entry. A test can set it to make
    // something happen in the middle of Stop; left empty, the step is only logged.
    void leave_scheduler() override {
        log.push_back("leave");
        if (on_leave)
            on_leave();
    }
    void arm_status_poll(CUnitBase& unit, long milliseconds) override {
        log.push_back("arm " + std::to_string(unit.m_address) + " in " + std::to_string(milliseconds));
    }
    void cancel_polls(CUnitBase& unit) override { log.push_back("cancel " + std::to_string(unit.m_address)); }

    std::vector<std::string>& log;
    std::function<void()> on_leave;
};

// TRUE makes the stream own its memory block and free it with the last release. attach is handed
// the one reference that CreateStreamOnHGlobal returned, so nothing here releases raw.
com_ptr<IStream> memory_stream(const bytes& content = {}) {
    IStream* raw = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    if (!content.empty())
        raw->Write(content.data(), static_cast<ULONG>(content.size()), nullptr);
    // Write leaves the position behind the content. Without the seek back to the start, a Restore
    // from this stream would find no bytes and report a cut stream.
    LARGE_INTEGER start{};
    raw->Seek(start, STREAM_SEEK_SET, nullptr);
    return com_ptr<IStream>::attach(raw);
}

// Gives the whole content whatever the stream's position was, since it takes the size from Stat
// and rewinds before reading. Afterwards the position is at the end, so the same stream cannot go
// on to a Restore without another seek.
bytes stream_bytes(IStream* stream) {
    STATSTG stat{};
    // STATFLAG_NONAME keeps Stat from allocating a name that the caller would have to free.
    stream->Stat(&stat, STATFLAG_NONAME);
    bytes out(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(out.data(), static_cast<ULONG>(out.size()), &read);
    // A short read shows as a shorter vector and not as zero bytes at its end, so a comparison
    // with the expected bytes fails on the size.
    out.resize(read);
    return out;
}

// Builds expected streams by hand, independent of the manager's own writer. Numbers are
// little-endian and packed without padding; each call returns the builder, so a stream reads as
// one chain that ends in out.
struct builder {
    bytes out;
    builder& u16(std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    // The low half goes first: u32(540), which is 0x21C, appends 1C 02 00 00.
    builder& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    // The form of a unit's name in the record: a 16-bit count of UTF-16 units, then the units
    // without a terminator. text(u"good") takes 2 + 8 = 10 bytes, and an empty text is just two
    // zero bytes.
    builder& text(std::u16string_view t) {
        u16(static_cast<std::uint16_t>(t.size()));
        for (char16_t c : t)
            u16(c);
        return *this;
    }
    // A text of the key tree form: a 32-bit count.
    builder& long_text(std::u16string_view t) {
        u32(static_cast<std::uint32_t>(t.size()));
        for (char16_t c : t)
            u16(c);
        return *this;
    }
    builder& raw(const bytes& more) {
        out.insert(out.end(), more.begin(), more.end());
        return *this;
    }
};

constexpr std::uint32_t address_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

// Lists the direct sub-keys in the order the registry enumerates them. A key that does not exist
// gives the same empty list as a key without sub-keys, so an empty result alone does not prove
// that the key is there.
std::vector<std::u16string> subkeys(const WCHAR* path) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[261];
        // RegEnumKeyExW replaces length with the size of the name it found, so it has to be set to
        // the full buffer again on each turn. Left as it was, a longer name after a shorter one
        // would fail and end the list early.
        DWORD length = 261;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// A missing value comes out as a thrown _key::_error and not as 0. The test of the kept parts
// relies on this to show that Rack is gone.
DWORD dword_value(const WCHAR* path, const WCHAR* name) {
    _key key;
    key.open(HKEY_LOCAL_MACHINE, path, KEY_READ);
    DWORD value = 0;
    key.query_value(name, value);
    return value;
}

class manager_test : public krx::modulekit::testing::module_life_cycle<CManager> {
protected:
    // The order matters: the test unit's model is registered before anything can load, the stored
    // tree of the previous test is removed before the manager reads it, and the hooks are in place
    // before the first life-cycle step, so its calls are recorded too.
    void SetUp() override {
        mibdevice::testing::register_test_unit();
        _key root;
        root.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        root.delete_key(u"QX520L", false);
        module->set_hooks(std::make_unique<recording_hooks>(calls));
    }

    // The cast holds because SetUp installed a recording_hooks. A test that sets hooks of another
    // type must not call this.
    recording_hooks& hooks() { return static_cast<recording_hooks&>(module->hooks()); }

    // A modem entry below Modems.
    static void write_entry(const WCHAR* name, const WCHAR* type, const WCHAR* unit_name, bool fail = false) {
        _key entry;
        // Creating the entry also creates the missing keys above it, so the first call of a test
        // brings the module key and Modems into being after SetUp removed them.
        entry.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Modems\\" + name).c_str());
        // A null type leaves the value out altogether, which is a different case from an empty or
        // a wrong type.
        if (type)
            entry.set_string(u"Type", type);
        // The name tells the loaded units apart in the checks. With fail set, the entry also gets
        // a Fail value, on which the test unit refuses to load from it.
        entry.set_string(u"Name", unit_name);
        if (fail)
            entry.set_value(u"Fail", DWORD{1});
    }

    // Declares through the same interface method that clients call. A failure is recorded with
    // EXPECT only, so the test goes on, and the returned pointer is null if nothing was made.
    com_ptr<ISnmpUnit> declare(std::uint32_t address, LONG type = CTestUnit::type) {
        com_ptr<ISnmpUnit> unit;
        EXPECT_EQ(module->DeclareModem(type, address, 0, unit.put()), S_OK);
        return unit;
    }

    // Keeps the order of the manager's own list, so comparing the result checks the order of the
    // units as well as which ones exist.
    std::vector<std::uint32_t> addresses() {
        std::vector<std::uint32_t> out;
        for (const auto& unit : module->units())
            out.push_back(unit->address());
        return out;
    }

    std::vector<std::string> calls;
};

TEST_F(manager_test, an_empty_key_loads_the_defaults_and_saves_them_with_an_empty_modem_list) {
    ASSERT_EQ(initialize(), S_OK);
    // 35 is the guard band before any load, while loading an empty key gives 30. The gap between
    // the two shows whether a load has taken effect; the test with a badly typed setting uses it
    // in the other direction.
    EXPECT_EQ(module->settings().guardband, 35);
    // A foreign key below the module key goes with the save.
    _key foreign;
    // The key is made after initialize and before load. The load leaves it alone, and it is the
    // Save further down that drops it.
    foreign.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Foreign\\Deeper").c_str());
    ASSERT_EQ(load(), S_OK);
    const manager_settings loaded = module->settings();
    EXPECT_EQ(loaded.guardband, 30);
    EXPECT_EQ(loaded.status_poll_interval, 540);
    EXPECT_EQ(loaded.full_poll_interval, 15);
    EXPECT_EQ(loaded.poll_timeout, 3);
    EXPECT_TRUE(module->units().empty());

    ASSERT_EQ(module->Save(), S_OK);
    // Modems is written even though there is no unit, and Foreign with its sub-key is gone: apart
    // from what it keeps on purpose, a save replaces the whole tree below the module key.
    EXPECT_EQ(subkeys(module_key), std::vector<std::u16string>{u"Modems"});
    EXPECT_TRUE(subkeys((std::u16string(module_key) + u"\\Modems").c_str()).empty());
    EXPECT_EQ(dword_value(module_key, u"Guardband"), 30u);
    EXPECT_EQ(dword_value(module_key, u"StatusPollInterval"), 540u);
    EXPECT_EQ(dword_value(module_key, u"FullPollInterval"), 15u);
    EXPECT_EQ(dword_value(module_key, u"PollTimeout"), 3u);
}

// Broken entries are set aside as stored: every save writes them back, the backup carries them (after the
// units), and its restore brings them back into a store without them. A declaration of an entry's address
// takes its name.
TEST_F(manager_test, broken_modem_entries_stay_through_saves_backups_and_restores) {
    write_entry(u"10.0.0.7", u"2", u"number type");
    write_entry(u"10.0.0.8", u"QX520L", u"good");
    write_entry(u"10.0.0.9", nullptr, u"no type");
    write_entry(u"10.0.0.256", u"QX520L", u"bad address");
    write_entry(u"modem", u"QX520L", u"not an address");
    // This one does load. The label is matched without regard to case and text after it is
    // ignored, so "qx520lx" counts as QX520L.
    write_entry(u"10.0.0.10", u"qx520lx", u"label and more");
    write_entry(u"10.0.0.11", u"QX520L", u"refuses", true);
    write_entry(u"10.0.0.12", u"QX530", u"model without unit");
    const std::u16string modems = std::u16string(module_key) + u"\\Modems";
    {
        // A sub-key with a value of its own checks that a broken entry is kept as a whole tree and
        // not just with its top-level values.
        _key notes;
        notes.create(HKEY_LOCAL_MACHINE, (modems + u"\\modem\\Notes").c_str());
        notes.set_value(u"Rack", DWORD{7});
    }
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    ASSERT_EQ(module->units().size(), 2u);
    std::vector<std::u16string> names;
    for (const auto& unit : module->units())
        names.push_back(test_unit(unit.get()).m_name);
    // In the store's order of the names.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"label and more", u"good"}));
    EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{address_of(10, 0, 0, 10), address_of(10, 0, 0, 8)}));

    const std::vector<std::u16string> all_entries{u"10.0.0.10", u"10.0.0.11", u"10.0.0.12", u"10.0.0.256",
                                                  u"10.0.0.7",  u"10.0.0.8",  u"10.0.0.9",  u"modem"};
    auto stored_as_written = [&] {
        EXPECT_EQ(subkeys(modems.c_str()), all_entries);
        struct stored {
            const char16_t* entry;
            const char16_t* type; // null: no Type
            const char16_t* name;
        } const rows[] = {
            {u"10.0.0.7", u"2", u"number type"},        {u"10.0.0.9", nullptr, u"no type"},
            {u"10.0.0.256", u"QX520L", u"bad address"}, {u"modem", u"QX520L", u"not an address"},
            {u"10.0.0.11", u"QX520L", u"refuses"},      {u"10.0.0.12", u"QX530", u"model without unit"},
        };
        for (const stored& row : rows) {
            // Narrowing each UTF-16 unit to a char works because the entry names are plain ASCII.
            SCOPED_TRACE(std::string(row.entry, row.entry + std::char_traits<char16_t>::length(row.entry)));
            _key entry;
            entry.open(HKEY_LOCAL_MACHINE, (modems + u"\\" + row.entry).c_str(), KEY_READ);
            std::u16string text;
            entry.query_value(u"Name", text);
            EXPECT_EQ(text, row.name);
            if (row.type) {
                entry.query_value(u"Type", text);
                EXPECT_EQ(text, row.type);
            } else {
                // A missing Type has to stay missing. Filling in an empty text or a default would
                // alter the entry that is meant to be kept as stored.
                EXPECT_THROW(entry.query_value(u"Type", text), _key::_error);
            }
        }
        EXPECT_EQ(dword_value((modems + u"\\10.0.0.11").c_str(), u"Fail"), 1u);
        EXPECT_EQ(dword_value((modems + u"\\modem\\Notes").c_str(), u"Rack"), 7u);
        // A loaded unit's entry is written in the canonical form.
        _key entry;
        entry.open(HKEY_LOCAL_MACHINE, (modems + u"\\10.0.0.10").c_str(), KEY_READ);
        std::u16string type;
        entry.query_value(u"Type", type);
        EXPECT_EQ(type, u"QX520L");
    };
    ASSERT_EQ(module->Save(), S_OK);
    stored_as_written();

    // The entries follow the units in the backup, counted with them: a reader that knows none of them
    // refuses the first as a unit of no model.
    auto first = memory_stream();
    ASSERT_EQ(module->Backup(0, first.get()), S_OK);
    const bytes taken = stream_bytes(first.get());
    ASSERT_GT(taken.size(), 20u);
    // The four settings of 32 bits take bytes 0 to 15, so the count stands at 16 to 19. It is 8:
    // two units and six kept entries.
    EXPECT_EQ(bytes(taken.begin() + 16, taken.begin() + 20), builder{}.u32(8).out);
    // The two unit records, 38 and 18 bytes, then the first 8 bytes of the first kept entry. That
    // entry starts with address 0 and model 0xFFFFFFFF, which no unit has, and this is what a
    // reader without knowledge of kept entries stops at. Its remaining bytes are not compared
    // here; the restore below covers them.
    const bytes units = builder{}
                            .u32(address_of(10, 0, 0, 10))
                            .u32(2)
                            .text(u"label and more")
                            .u32(address_of(10, 0, 0, 8))
                            .u32(2)
                            .text(u"good")
                            .u32(0)
                            .u32(0xFFFFFFFF)
                            .out;
    EXPECT_EQ(bytes(taken.begin() + 20, taken.begin() + 20 + static_cast<std::ptrdiff_t>(units.size())),
              units);

    // A unit declared after that backup is written into its record, before the entries.
    declare(address_of(10, 0, 0, 20));
    auto patched = memory_stream();
    ASSERT_EQ(module->Backup(0, patched.get()), S_OK);
    const bytes with_unit = stream_bytes(patched.get());

    // Onto a store without them: the load finds nothing; the restore brings the units and the entries.
    {
        _key root;
        root.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        root.delete_key(u"QX520L", false);
    }
    // A second load on the same manager replaces what it held. Neither the units nor the kept
    // entries survive it, as the backup below shows: 20 bytes with a count of 0.
    ASSERT_EQ(load(), S_OK);
    EXPECT_TRUE(module->units().empty());
    auto fresh = memory_stream();
    ASSERT_EQ(module->Backup(0, fresh.get()), S_OK);
    EXPECT_EQ(stream_bytes(fresh.get()), builder{}.u32(30).u32(540).u32(15).u32(3).u32(0).out);
    auto restoring = memory_stream(with_unit);
    ASSERT_EQ(module->Restore(0, restoring.get()), S_OK);
    EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{address_of(10, 0, 0, 10), address_of(10, 0, 0, 8),
                                                       address_of(10, 0, 0, 20)}));
    ASSERT_EQ(module->Save(), S_OK);
    {
        std::vector<std::u16string> with_new = all_entries;
        with_new.insert(with_new.begin() + 3, u"10.0.0.20");
        EXPECT_EQ(subkeys(modems.c_str()), with_new);
    }
    // The record built anew holds the bytes of the one that had the unit written into it.
    auto rebuilt = memory_stream();
    ASSERT_EQ(module->Backup(0, rebuilt.get()), S_OK);
    EXPECT_EQ(stream_bytes(rebuilt.get()), with_unit);

    // A declaration at an entry's address takes its name: the unit's entry replaces it.
    declare(address_of(10, 0, 0, 7));
    ASSERT_EQ(module->Save(), S_OK);
    _key entry;
    entry.open(HKEY_LOCAL_MACHINE, (modems + u"\\10.0.0.7").c_str(), KEY_READ);
    std::u16string type;
    entry.query_value(u"Type", type);
    EXPECT_EQ(type, u"QX520L");
    auto after = memory_stream();
    ASSERT_EQ(module->Backup(0, after.get()), S_OK);
    const bytes replaced = stream_bytes(after.get());
    EXPECT_EQ(bytes(replaced.begin() + 16, replaced.begin() + 20), builder{}.u32(9).out);
}

// What a loaded unit's entry holds beyond the unit's record stays with the unit: every save writes it back
// beside the record, the backup carries it in a kept section after the record (none without it) and a
// restore brings it back with the unit, keeping what its stream does not name. A value the unit comes to
// write is the unit's from then on; the parts go with their unit.
TEST_F(manager_test, values_and_sub_keys_beyond_a_units_record_stay_with_the_unit) {
    write_entry(u"10.0.0.8", u"QX520L", u"good");
    write_entry(u"10.0.0.9", u"QX520L", u"plain");
    const std::u16string modems = std::u16string(module_key) + u"\\Modems";
    const std::u16string entry = modems + u"\\10.0.0.8";
    {
        _key key;
        // Rack and Notes are added straight to the stored entry, before the load, and belong to
        // nothing the test unit reads or writes.
        key.open(HKEY_LOCAL_MACHINE, entry.c_str(), KEY_ALL_ACCESS);
        key.set_value(u"Rack", DWORD{7});
        _key notes;
        notes.create(key, u"Notes");
        notes.set_value(u"Shelf", DWORD{3});
    }
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    ASSERT_EQ(addresses(), (std::vector<std::uint32_t>{address_of(10, 0, 0, 8), address_of(10, 0, 0, 9)}));
    // The rename comes between load and save, so the check below can tell that the unit's own
    // values were written anew while the foreign ones were carried over.
    test_unit(module->units().front().get()).m_name = u"renamed";
    ASSERT_EQ(module->Save(), S_OK);
    // Expects the new name and Shelf = 3 in each case; only Rack differs between the calls, being
    // 7 while it is a kept value and 1 once the unit writes it.
    auto stored = [&](std::uint32_t rack) {
        _key key;
        key.open(HKEY_LOCAL_MACHINE, entry.c_str(), KEY_READ);
        std::u16string name;
        key.query_value(u"Name", name);
        EXPECT_EQ(name, u"renamed");
        EXPECT_EQ(dword_value(entry.c_str(), u"Rack"), rack);
        EXPECT_EQ(dword_value((entry + u"\\Notes").c_str(), u"Shelf"), 3u);
    };
    stored(7);

    // The record as without parts, then the section: its mark, the count, and per unit its address and the
    // tree of its parts.
    // The default settings and units of the test's model.
    auto record_of = [](std::initializer_list<std::pair<std::uint32_t, std::u16string_view>> units) {
        // A unit's record here is its address, the model number 2 and its name, in the order
        // given. The count covers only the units, because this test has no broken entries.
        builder form =
            builder{}.u32(30).u32(540).u32(15).u32(3).u32(static_cast<std::uint32_t>(units.size()));
        for (const auto& [address, name] : units)
            form.u32(address).u32(2).text(name);
        return form.out;
    };
    const bytes record =
        record_of({{address_of(10, 0, 0, 8), u"renamed"}, {address_of(10, 0, 0, 9), u"plain"}});
    // The 16 bytes that open the section. They are spelled out here, so a change to the manager's
    // mark fails this test; streams that already exist would no longer be understood either.
    const bytes mark{0xA5, 0xC9, 0xE1, 0xB3, 0x42, 0x7D, 0x8B, 0x4F,
                     0x9A, 0x16, 0x0C, 0x5E, 0x2D, 0x7F, 0x4B, 0x38};
    auto section = [&](bool rack) {
        builder form = builder{}.raw(mark).u32(1).u32(address_of(10, 0, 0, 8));
        if (rack)
            form.u32(1).long_text(u"Rack").u32(REG_DWORD).u32(4).u32(7);
        else
            form.u32(0);
        return form.u32(1)
            .long_text(u"Notes")
            .u32(1)
            .long_text(u"Shelf")
            .u32(REG_DWORD)
            .u32(4)
            .u32(3)
            .u32(0)
            .out;
    };
    const bytes with_parts = builder{}.raw(record).raw(section(true)).out;
    // The second round has to give the same bytes as the first, so a backup neither uses up the
    // kept parts nor adds them twice.
    for (int round = 0; round < 2; ++round) {
        auto taken = memory_stream();
        ASSERT_EQ(module->Backup(0, taken.get()), S_OK);
        EXPECT_EQ(stream_bytes(taken.get()), with_parts) << round;
    }

    // Onto a store without the module key; a damaged section is refused.
    {
        _key root;
        root.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        root.delete_key(u"QX520L", false);
    }
    ASSERT_EQ(load(), S_OK);
    EXPECT_TRUE(module->units().empty());
    // Only the last byte is missing, so the settings and both unit records are complete and just
    // the final sub-key count is cut. The restore still fails and no unit appears: the units are
    // not taken over until the section has been read as well.
    auto cut = memory_stream(bytes(with_parts.begin(), with_parts.end() - 1));
    EXPECT_EQ(module->Restore(0, cut.get()), STG_E_INCOMPLETE);
    EXPECT_TRUE(module->units().empty());
    auto restoring = memory_stream(with_parts);
    ASSERT_EQ(module->Restore(0, restoring.get()), S_OK);
    ASSERT_EQ(module->Save(), S_OK);
    stored(7);
    // A stream without the section, as before parts were kept, names none of them: they stay.
    auto older = memory_stream(record);
    // Both units exist with their parts when this stream arrives. Having no section is taken as
    // saying nothing about the parts, not as an order to drop them.
    ASSERT_EQ(module->Restore(0, older.get()), S_OK);
    ASSERT_EQ(module->Save(), S_OK);
    stored(7);

    // The unit comes to write Rack: its value, and no longer kept once it stops.
    CTestUnit& unit = test_unit(module->units().front().get());
    // From here the test unit writes Rack itself, with the value 1. Its own value wins over the
    // kept 7, and the kept one is given up at that save.
    unit.also_writes = u"Rack";
    ASSERT_EQ(module->Save(), S_OK);
    stored(1);
    unit.also_writes.clear();
    ASSERT_EQ(module->Save(), S_OK);
    // If the old 7 had been held back behind the unit's value, it would reappear now that the unit
    // no longer writes Rack. The value is gone instead.
    EXPECT_THROW(dword_value(entry.c_str(), u"Rack"), _key::_error);
    auto without_rack = memory_stream();
    ASSERT_EQ(module->Backup(0, without_rack.get()), S_OK);
    // Only Rack has left the section. Its value count is 0, and the Notes tree is still there for
    // the same unit.
    EXPECT_EQ(stream_bytes(without_rack.get()), builder{}.raw(record).raw(section(false)).out);

    // A unit removed, or not in a restored stream, takes its parts along.
    {
        // delete_unit is called with the module lock held, as in the removal test. The block ends
        // the lock before declare goes through the interface method.
        CManager::ObjectLock lock(module.get());
        module->delete_unit(module->units().front().get());
    }
    // The same address is declared again on purpose. If the parts were tied to the address and not
    // to the unit, Notes would come back with the new unit.
    declare(address_of(10, 0, 0, 8));
    ASSERT_EQ(module->Save(), S_OK);
    EXPECT_TRUE(subkeys(entry.c_str()).empty());
    restoring = memory_stream(with_parts);
    ASSERT_EQ(module->Restore(0, restoring.get()), S_OK);
    // This stream has no section either, but it also lacks 10.0.0.8. Parts are kept only for units
    // that the stream names, so they go together with the unit.
    auto one = memory_stream(record_of({{address_of(10, 0, 0, 9), u"plain"}}));
    ASSERT_EQ(module->Restore(0, one.get()), S_OK);
    declare(address_of(10, 0, 0, 8));
    ASSERT_EQ(module->Save(), S_OK);
    EXPECT_TRUE(subkeys(entry.c_str()).empty());
    auto last = memory_stream();
    ASSERT_EQ(module->Backup(0, last.get()), S_OK);
    // No section follows the record, as neither unit has parts now. The redeclared unit stands
    // last and has an empty name, which shows that it is a new one.
    EXPECT_EQ(stream_bytes(last.get()),
              record_of({{address_of(10, 0, 0, 9), u"plain"}, {address_of(10, 0, 0, 8), u""}}));
}

// An entry whose name is not the address's own text (leading zeros) takes its type from the entry of that
// text and its data from its own; without that entry it is passed over.
TEST_F(manager_test, an_entry_named_with_leading_zeros_is_typed_by_the_address_entry) {
    write_entry(u"010.0.0.13", u"QX520L", u"no own entry");
    write_entry(u"010.0.0.14", nullptr, u"zero-led");
    // This entry supplies the type for 010.0.0.14. It is also the same address a second time, and
    // it yields no second unit: the name with the leading zero is enumerated first, as '0' sorts
    // before '1', and its data stays.
    write_entry(u"10.0.0.14", u"QX520L", u"plain");
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    ASSERT_EQ(module->units().size(), 1u);
    EXPECT_EQ(test_unit(module->units().front().get()).m_name, u"zero-led");
    EXPECT_EQ(addresses(), std::vector<std::uint32_t>{address_of(10, 0, 0, 14)});
}

TEST_F(manager_test, a_setting_of_another_type_fails_the_load_and_keeps_the_settings) {
    _key key;
    key.create(HKEY_LOCAL_MACHINE, module_key);
    // The digits would make a valid interval, but the value is a text where a DWORD is expected.
    // The load fails on the type and does not convert.
    key.set_string(u"FullPollInterval", u"15");
    ASSERT_EQ(initialize(), S_OK);
    EXPECT_EQ(load(), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The value 'FullPollInterval' had a bad value type.");
    // Still the value from before the load and not the default 30, so a failing load does not
    // apply part of the settings. A failing Restore differs here, see the test with the cut
    // stream.
    EXPECT_EQ(module->settings().guardband, 35);
}

TEST_F(manager_test, a_failing_save_leaves_the_stored_tree_as_it_was) {
    write_entry(u"10.0.0.8", u"QX520L", u"stored");
    _key foreign;
    foreign.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Foreign").c_str());
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    declare(address_of(10, 0, 0, 9));
    // The unit that fails is the last in the list, with the stored unit ahead of it. The checks
    // below would show a half-done save in two ways: Foreign removed already, or an entry for
    // 10.0.0.9.
    test_unit(module->units().back().get()).fail_save = true;
    EXPECT_EQ(module->Save(), DISP_E_EXCEPTION);
    EXPECT_EQ(subkeys(module_key), (std::vector<std::u16string>{u"Foreign", u"Modems"}));
    EXPECT_EQ(subkeys((std::u16string(module_key) + u"\\Modems").c_str()),
              std::vector<std::u16string>{u"10.0.0.8"});
}

TEST_F(manager_test, backup_writes_the_settings_and_each_unit_block) {
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    auto empty = memory_stream();
    ASSERT_EQ(module->Backup(0, empty.get()), S_OK);
    EXPECT_EQ(stream_bytes(empty.get()), builder{}.u32(30).u32(540).u32(15).u32(3).u32(0).out);

    declare(address_of(192, 168, 1, 20));
    test_unit(module->units().back().get()).m_name = u"east";
    declare(address_of(10, 0, 0, 1));
    auto stream = memory_stream();
    // The first argument is 1 here and 0 in the other backups of these tests; the stream has the
    // same form with both.
    ASSERT_EQ(module->Backup(1, stream.get()), S_OK);
    // The addresses are written as plain numbers and so do not lean on address_of. 20 bytes of
    // settings and count, 18 for the unit named east and 10 for the unnamed one make 48 in all.
    const bytes expected = builder{}
                               .u32(30)
                               .u32(540)
                               .u32(15)
                               .u32(3)
                               .u32(2)
                               .u32(0xC0A80114)
                               .u32(2)
                               .text(u"east")
                               .u32(0x0A000001)
                               .u32(2)
                               .text(u"")
                               .out;
    EXPECT_EQ(stream_bytes(stream.get()), expected);
}

// A caller's stream that takes at most capacity bytes in all, or fails every write with failure.
class capped_stream final : public krx::testing::notimpl<IStream> {
public:
    // failure decides the mode: with S_OK the stream takes bytes up to capacity, and with an error
    // code it takes none and capacity plays no part.
    capped_stream(std::size_t capacity, HRESULT failure) : m_capacity(capacity), m_failure(failure) {}

    // The object lives on the stack of the test, so the reference calls count nothing and never
    // delete it. QueryInterface refuses, which means a Backup must get along with the IStream
    // pointer it is given.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // A write that does not fit returns S_OK with a smaller count. Only a caller that compares
    // *written with the size it asked for will notice, and it has to pass a pointer for it.
    HRESULT Write(const void* data, ULONG size, ULONG* written) override {
        if (FAILED(m_failure))
            return m_failure;
        // The subtraction cannot wrap, because taken_bytes never grows beyond m_capacity. With 1
        // byte left and 4 offered, 1 is taken; with none left, the count is 0.
        const ULONG taken = static_cast<ULONG>(std::min<std::size_t>(size, m_capacity - taken_bytes.size()));
        const auto* from = static_cast<const std::uint8_t*>(data);
        taken_bytes.insert(taken_bytes.end(), from, from + taken);
        *written = taken;
        return S_OK;
    }

    bytes taken_bytes;

private:
    std::size_t m_capacity;
    HRESULT m_failure;
};

TEST_F(manager_test, a_backup_after_a_larger_one_holds_only_its_own_bytes) {
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    declare(address_of(10, 0, 0, 1));
    declare(address_of(10, 0, 0, 2));
    auto larger = memory_stream();
    ASSERT_EQ(module->Backup(0, larger.get()), S_OK);

    // The restored content has no units, so the next backup is 20 bytes against the 40 of the one
    // before. Any buffer kept between backups must shrink too, or the old tail would follow the
    // new bytes.
    const bytes content = builder{}.u32(40).u32(600).u32(20).u32(5).u32(0).out;
    auto restored = memory_stream(content);
    ASSERT_EQ(module->Restore(0, restored.get()), S_OK);
    auto smaller = memory_stream();
    ASSERT_EQ(module->Backup(0, smaller.get()), S_OK);
    EXPECT_EQ(stream_bytes(smaller.get()), content);
}

TEST_F(manager_test, a_caller_stream_that_takes_less_or_fails_fails_the_backup) {
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    declare(address_of(10, 0, 0, 1));
    // The lambda uses EXPECT_EQ because ASSERT_EQ needs a function that returns void. The result
    // is 30 bytes, 20 for settings and count and 10 for the unnamed unit, and the capacities below
    // are derived from it.
    const bytes whole = [&] {
        auto stream = memory_stream();
        EXPECT_EQ(module->Backup(0, stream.get()), S_OK);
        return stream_bytes(stream.get());
    }();
    struct caller_case {
        const char* name;
        std::size_t capacity;
        HRESULT failure;
        HRESULT expected;
    };
    const caller_case cases[] = {
        {"takes all", whole.size(), S_OK, S_OK},
        {"one byte short", whole.size() - 1, S_OK, STG_E_MEDIUMFULL},
        {"nothing", 0, S_OK, STG_E_MEDIUMFULL},
        {"fails", whole.size(), STG_E_WRITEFAULT, STG_E_WRITEFAULT},
    };
    for (const caller_case& c : cases) {
        SCOPED_TRACE(c.name);
        capped_stream caller(c.capacity, c.failure);
        // A short write becomes STG_E_MEDIUMFULL, whereas an error from the caller's stream is
        // passed on unchanged.
        EXPECT_EQ(module->Backup(0, &caller), c.expected);
        // What the caller took is the start of the backup.
        EXPECT_EQ(caller.taken_bytes, bytes(whole.begin(), whole.begin() + caller.taken_bytes.size()));
    }
}

TEST_F(manager_test, restore_replaces_the_units_and_shuts_the_old_ones_down) {
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    declare(address_of(10, 0, 0, 1));
    // Holding a reference keeps the old unit alive after the manager has let go of it, so its
    // shutdown count can still be read.
    com_ptr<cppISnmpUnit> old(module->units().front().get());
    const bytes content = builder{}
                              .u32(40)
                              .u32(600)
                              .u32(20)
                              .u32(5)
                              .u32(2)
                              .u32(address_of(10, 0, 0, 2))
                              .u32(2)
                              .text(u"west")
                              .u32(address_of(10, 0, 0, 3))
                              .u32(2)
                              .text(u"north")
                              .out;
    auto stream = memory_stream(content);
    ASSERT_EQ(module->Restore(0, stream.get()), S_OK);
    // Exactly one shutdown: none would leave the replaced unit active, and a second would mean
    // that it is torn down twice on the way out of the list.
    EXPECT_EQ(test_unit(old.get()).shutdowns, 1);
    EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{address_of(10, 0, 0, 2), address_of(10, 0, 0, 3)}));
    EXPECT_EQ(test_unit(module->units().back().get()).m_name, u"north");
    EXPECT_EQ(module->settings().poll_timeout, 5);

    // The restored manager backs up the same bytes.
    auto again = memory_stream();
    ASSERT_EQ(module->Backup(0, again.get()), S_OK);
    EXPECT_EQ(stream_bytes(again.get()), content);
}

TEST_F(manager_test, a_cut_stream_is_refused_and_keeps_the_units) {
    const bytes whole = builder{}
                            .u32(40)
                            .u32(600)
                            .u32(20)
                            .u32(5)
                            .u32(1)
                            .u32(address_of(10, 0, 0, 2))
                            .u32(2)
                            .text(u"west")
                            .out;
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    declare(address_of(10, 0, 0, 1));
    com_ptr<cppISnmpUnit> old(module->units().front().get());
    // Each cut ends in another part of the 38 bytes: before the first setting, inside the third,
    // before the count, inside the unit's address, and one byte short of the end of its name.
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{10}, std::size_t{16}, std::size_t{22}, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        auto stream = memory_stream(bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(module->Restore(0, stream.get()), STG_E_INCOMPLETE);
        EXPECT_EQ(addresses(), std::vector<std::uint32_t>{address_of(10, 0, 0, 1)});
    }
    // None of the failed tries touched the old unit. It is shut down only when a complete new list
    // is ready to replace it.
    EXPECT_EQ(test_unit(old.get()).shutdowns, 0);
    // The cut inside the third setting left the first two of the last try changed.
    auto stream = memory_stream(bytes(whole.begin(), whole.begin() + 10));
    EXPECT_EQ(module->Restore(0, stream.get()), STG_E_INCOMPLETE);
    // The settings are taken over as they are read, unlike the units. After a failed Restore they
    // can therefore be a mix of new and old values, and a caller cannot count on the old ones.
    EXPECT_EQ(module->settings().guardband, 40);
    EXPECT_EQ(module->settings().status_poll_interval, 600);

    // A count far beyond the stream fails at the stream's end.
    auto huge =
        memory_stream(builder{}.u32(1).u32(2).u32(3).u32(4).u32(0xFFFFFFFF).u32(address_of(10, 0, 0, 5)).out);
    // Only four bytes follow the count of 4294967295. Reserving room for that many units up front
    // would break this case, as the expected result is a cut stream and not a failed allocation.
    EXPECT_EQ(module->Restore(0, huge.get()), STG_E_INCOMPLETE);
    EXPECT_EQ(addresses(), std::vector<std::uint32_t>{address_of(10, 0, 0, 1)});
    // An unknown model in the stream.
    auto unknown =
        memory_stream(builder{}.u32(1).u32(2).u32(3).u32(4).u32(1).u32(address_of(10, 0, 0, 5)).u32(8).out);
    // The stream ends right behind model 8, yet the error is the one for an unknown model. The
    // model is checked before anything of the unit's own data is read.
    EXPECT_EQ(module->Restore(0, unknown.get()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"unexpected unit type!");
}

TEST_F(manager_test, declaration_refusals_and_binding) {
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    com_ptr<ISnmpUnit> first = declare(address_of(10, 0, 0, 1));
    ASSERT_TRUE(first);
    // A declared unit gets its first status poll with no delay, in contrast to the units of a
    // start, whose first polls are spread out.
    EXPECT_EQ(calls.back(), "arm " + std::to_string(address_of(10, 0, 0, 1)) + " in 0");

    // Type numbers outside the known models are reported with a text. The QX530 is a known model
    // with no unit registered for it in these tests, so it fails as E_NOTIMPL and leaves no error
    // description.
    const struct {
        LONG type;
        std::uint32_t address;
        HRESULT hr;
        std::u16string text;
    } refusals[] = {
        {CTestUnit::type, address_of(10, 0, 0, 1), DISP_E_EXCEPTION,
         u"A modem with this address already exists."},
        {8, address_of(10, 0, 0, 2), DISP_E_EXCEPTION, u"unexpected unit type!"},
        {0, address_of(10, 0, 0, 2), DISP_E_EXCEPTION, u"unexpected unit type!"},
        {-1, address_of(10, 0, 0, 2), DISP_E_EXCEPTION, u"unexpected unit type!"},
        {unit_qx530, address_of(10, 0, 0, 2), E_NOTIMPL, u"(none)"},
    };
    for (const auto& refusal : refusals) {
        com_ptr<ISnmpUnit> unit;
        EXPECT_EQ(module->DeclareModem(refusal.type, refusal.address, 0, unit.put()), refusal.hr);
        EXPECT_EQ(error_description(), refusal.text);
        // The out pointer stays null on each refusal, and the list checked after the loop still
        // holds only the first unit, so a failed declaration leaves nothing behind.
        EXPECT_FALSE(unit);
    }
    EXPECT_EQ(addresses(), std::vector<std::uint32_t>{address_of(10, 0, 0, 1)});
    EXPECT_EQ(module->DeclareModem(CTestUnit::type, 1, 0, nullptr), E_POINTER);

    // Of the kinds tried here only 0 binds. A wrong kind with a known address fails just like a
    // right kind with an unknown one.
    const struct {
        DWORD kind;
        std::uint32_t address;
        HRESULT hr;
    } bindings[] = {
        {0, address_of(10, 0, 0, 1), S_OK},
        {1, address_of(10, 0, 0, 1), E_FAIL},
        {3, address_of(10, 0, 0, 1), E_FAIL},
        {0, address_of(10, 0, 0, 2), E_FAIL},
    };
    auto binder = module.as<IMibDeviceBinder>();
    for (const auto& binding : bindings) {
        com_ptr<ISnmpUnit> bound;
        EXPECT_EQ(binder->BindDevice(binding.kind, binding.address, IID_ISnmpUnit, bound.put_void()),
                  binding.hr);
        // The bound pointer has to be the very one that DeclareModem returned, so binding hands
        // out the existing unit and makes no second object for the address.
        EXPECT_EQ(bound.get() == first.get(), binding.hr == S_OK);
        EXPECT_EQ(bound.get() != nullptr, binding.hr == S_OK);
    }
}

TEST_F(manager_test, removal_refuses_a_polled_or_unknown_unit) {
    ASSERT_EQ(initialize(), S_OK);
    declare(address_of(10, 0, 0, 1));
    // The reference keeps the unit valid after its removal, which the shutdown count and the
    // second delete_unit below both need.
    com_ptr<cppISnmpUnit> unit(module->units().front().get());
    CManager::ObjectLock lock(module.get());
    test_unit(unit.get()).m_being_polled = true;
    // delete_unit reports a refusal by throwing, not by a HRESULT, and the unit stays in the list.
    // The same call succeeds below once the flag is cleared.
    try {
        module->delete_unit(unit.get());
        ADD_FAILURE() << "a polled unit was removed";
    } catch (const generic_error& e) {
        EXPECT_EQ(std::u16string(e.message),
                  u"Cannot delete a device while it is being polled, please try again in 15 seconds.");
    }
    test_unit(unit.get()).m_being_polled = false;
    module->delete_unit(unit.get());
    EXPECT_TRUE(module->units().empty());
    EXPECT_EQ(test_unit(unit.get()).shutdowns, 1);
    // The unit's polls are cancelled as part of the removal, so no poll is left waiting for a unit
    // that is no longer in the list.
    EXPECT_EQ(calls.back(), "cancel " + std::to_string(address_of(10, 0, 0, 1)));
    try {
        module->delete_unit(unit.get());
        ADD_FAILURE() << "a removed unit was removed again";
    } catch (const generic_error& e) {
        EXPECT_EQ(std::u16string(e.message), u"Unit not found!");
    }
}

TEST_F(manager_test, the_settings_record_hands_out_empty_texts) {
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    std::u16string text = u"written";
    // The record's order is status interval, full interval, time-out, guard band. The backup
    // stream starts with the guard band, so values cannot be copied across by position.
    SNMP_MANAGER_DATA written{600, 20, 4, 25, text.data(), text.data()};
    ASSERT_EQ(module->WriteSettings(&written), S_OK);
    SNMP_MANAGER_DATA read{};
    ASSERT_EQ(module->ReadSettings(&read), S_OK);
    EXPECT_EQ(read.StatusPollInterval, 600);
    EXPECT_EQ(read.FullPollInterval, 20);
    EXPECT_EQ(read.PollTimeout, 4);
    EXPECT_EQ(read.Guardband, 25);
    // The texts passed to WriteSettings are not handed back: both come out as empty strings, not
    // as null. They are allocated for the caller, who frees them with CoTaskMemFree.
    ASSERT_NE(read.Text1, nullptr);
    ASSERT_NE(read.Text2, nullptr);
    EXPECT_EQ(std::u16string(read.Text1), u"");
    EXPECT_EQ(std::u16string(read.Text2), u"");
    CoTaskMemFree(read.Text1);
    CoTaskMemFree(read.Text2);
    EXPECT_EQ(module->ReadSettings(nullptr), E_POINTER);
    EXPECT_EQ(module->WriteSettings(nullptr), E_POINTER);
    // Nothing is stored before Save.
    EXPECT_TRUE(subkeys(module_key).empty());
}

TEST_F(manager_test, the_unit_list_as_ip_nodes_and_container) {
    ASSERT_EQ(initialize(), S_OK);
    com_ptr<IEnumUnknown> nodes;
    ASSERT_EQ(module->EnumIpNodes(nodes.put()), S_OK);
    IUnknown* item = nullptr;
    // Set to 7 so that the check sees Next write a 0 when there is nothing to fetch.
    ULONG fetched = 7;
    EXPECT_EQ(nodes->Next(1, &item, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    declare(address_of(10, 0, 0, 1));
    declare(address_of(10, 0, 0, 2));
    // The enumerator holds the list as it was at this call. The third unit is declared afterwards
    // and does not show up in it, so Next gives 2 of the 3 asked for and S_FALSE, while
    // ContainedCount already says 3.
    ASSERT_EQ(module->EnumContained(nodes.put()), S_OK);
    declare(address_of(10, 0, 0, 3));
    IUnknown* items[3] = {};
    EXPECT_EQ(nodes->Next(3, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) {
        com_ptr<cppISnmpUnit> unit;
        ASSERT_EQ(items[i]->QueryInterface(IID_cppISnmpUnit, unit.put_void()), S_OK);
        EXPECT_EQ(unit->address(), address_of(10, 0, 0, static_cast<std::uint8_t>(i + 1)));
        // Next hands out each item with a reference of its own, separate from the one that
        // QueryInterface gave to unit.
        items[i]->Release();
    }
    LONG count = 0;
    EXPECT_EQ(module->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    // The container can be listed and counted but does not accept objects: CanInsert answers no
    // with S_FALSE, and Insert fails.
    EXPECT_EQ(module->CanInsert(module->GetUnknown()), S_FALSE);
    EXPECT_EQ(module->Insert(module->GetUnknown()), E_UNEXPECTED);
}

TEST_F(manager_test, steps_without_a_site_start_nothing) {
    // No initialize comes first, so the manager has no site. Each step must refuse before it
    // reaches the hooks, and the empty call list confirms that.
    EXPECT_EQ(run(), E_UNEXPECTED);
    EXPECT_EQ(load(), E_UNEXPECTED);
    EXPECT_EQ(module->Stop(), E_UNEXPECTED);
    EXPECT_TRUE(calls.empty());
}

TEST_F(manager_test, start_and_stop_run_their_parts_in_order) {
    write_entry(u"10.0.0.8", u"QX520L", u"one");
    ASSERT_EQ(start(), S_OK);
    ASSERT_EQ(module->Stop(), S_OK);
    // Stop arms no poll: one armed as the scheduler stops would go out during the stop.
    const std::string arm = "arm " + std::to_string(address_of(10, 0, 0, 8)) + " in 0";
    // Stopping goes in the reverse order of starting: the traps are closed before the scheduler is
    // left. The unit's poll is armed after joining, as it needs the scheduler.
    EXPECT_EQ(calls, (std::vector<std::string>{"join", arm, "open traps", "close traps", "leave"}));
    // Start works again after Stop without another load. The unit is still in the list, so its
    // first poll is armed once more.
    ASSERT_EQ(module->Start(), S_OK);
    EXPECT_EQ(calls.back(), "open traps");
    EXPECT_EQ(calls.at(calls.size() - 2), arm);
}

// The first status polls of a start spread evenly over one status interval, in the units' order.
TEST_F(manager_test, the_first_polls_of_a_start_spread_over_the_interval) {
    for (const WCHAR* name : {u"10.0.0.1", u"10.0.0.2", u"10.0.0.3", u"10.0.0.4"})
        write_entry(name, u"QX520L", u"unit");
    ASSERT_EQ(initialize(), S_OK);
    ASSERT_EQ(load(), S_OK);
    SNMP_MANAGER_DATA settings{8, 15, 3, 40, nullptr, nullptr};
    // This has to come after load, which would replace the settings, and before run, which works
    // out the delays from them. The status interval is now 8 seconds.
    ASSERT_EQ(module->WriteSettings(&settings), S_OK);
    ASSERT_EQ(bind(), S_OK);
    ASSERT_EQ(connect(), S_OK);
    // Drops whatever the earlier steps logged, so the arms collected below come from run alone.
    calls.clear();
    ASSERT_EQ(run(), S_OK);
    std::vector<std::string> arms;
    for (const auto& call : calls)
        if (call.rfind("arm ", 0) == 0)
            arms.push_back(call);
    std::vector<std::string> expected;
    // 8000 ms divided among 4 units is a step of 2000, so the delays are 0, 2000, 4000 and 6000.
    // The first unit is polled at once and the last well before the first one's next turn.
    for (int host = 1; host <= 4; ++host)
        expected.push_back("arm " + std::to_string(address_of(10, 0, 0, static_cast<std::uint8_t>(host))) +
                           " in " + std::to_string((host - 1) * 2000));
    EXPECT_EQ(arms, expected);
}

TEST_F(manager_test, stop_waits_for_queued_work_that_takes_the_module_lock) {
    ASSERT_EQ(start(), S_OK);
    std::atomic<bool> ran{false};
    struct work {
        CManager* manager;
        std::atomic<bool>* ran;
        krx::pending_work_item pending;
    };
    // The work is queued from the leave step, when Stop is already under way, so Stop has to look
    // for pending work after that step and not before.
    hooks().on_leave = [&] {
        // The pending member counts as outstanding work for as long as this object exists. It is
        // created before the item is queued, so there is no gap in which Stop could miss it.
        auto* item = new work{module.get(), &ran, {}};
        ASSERT_TRUE(QueueUserWorkItem(
            [](void* context) -> DWORD {
                // held is declared before the lock, so the lock is released first and the work
                // object with its pending item goes last. The other way round, Stop could return
                // while this thread still holds the module's lock.
                std::unique_ptr<work> held(static_cast<work*>(context));
                // The pause gives Stop time to reach its wait. If it waited with the module lock
                // held, this thread could never take the lock and both would hang.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                CManager::ObjectLock lock(held->manager);
                held->ran->store(true);
                return 0;
            },
            item, 0));
    };
    ASSERT_EQ(module->Stop(), S_OK);
    EXPECT_TRUE(ran.load());
}

TEST_F(manager_test, answers_its_interfaces) {
    const IID* answered[] = {&IID_IPersist,          &IID_IConnectionPointContainer,
                             &IID_IServiceDatabase,  &IID_IServiceControl,
                             &IID_IIpHardwareModule, &IID_IMonikerSource,
                             &IID_IMibDeviceBinder,  &IID_IKwsObModule,
                             &IID_IKwsModule,        &IID_ISnmpManager,
                             &IID_IContainer,        &IID_IProvideClassInfo};
    for (const IID* iid : answered) {
        com_ptr<IUnknown> found;
        EXPECT_EQ(module->GetUnknown()->QueryInterface(*iid, found.put_void()), S_OK);
    }
    com_ptr<IEnumUnknown> units;
    // The interface is answered, but this method is not implemented. A caller must not take a
    // successful QueryInterface to mean that the units can be listed this way.
    EXPECT_EQ(module.as<IKwsModule>()->EnumKwsUnits(units.put()), E_NOTIMPL);
}

// A sink of the manager's IP node events that takes its time.
class slow_node_sink : public CComObjectRootEx<CComMultiThreadModel>, public IIpHardwareModuleEvents {
public:
    BEGIN_COM_MAP(slow_node_sink)
    COM_INTERFACE_ENTRY(IIpHardwareModuleEvents)
    END_COM_MAP()

    HRESULT IpNodeCreated(IIpNode*) override {
        // The delay is long enough for a Stop that does not wait to return first. The flag is set
        // after it, so it is true only once the handler is through.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        created.store(true);
        return S_OK;
    }
    HRESULT IpNodeDestroyed(IIpNode*) override { return S_OK; }
    HRESULT IpInterfaceChanged(IIpInterface*) override { return S_OK; }

    std::atomic<bool> created{false};
};

TEST_F(manager_test, connection_points_deliver_before_stop_returns) {
    ASSERT_EQ(start(), S_OK);
    auto container = module.as<IConnectionPointContainer>();
    com_ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    std::vector<IID> order;
    for (;;) {
        com_ptr<IConnectionPoint> point;
        // The null count is allowed because just one element is asked for.
        if (points->Next(1, point.put(), nullptr) != S_OK)
            break;
        IID iid{};
        point->GetConnectionInterface(&iid);
        order.push_back(iid);
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(IsEqualIID(order[0], IID_IContainerEvents));
    EXPECT_TRUE(IsEqualIID(order[1], IID_IIpHardwareModuleEvents));
    com_ptr<IConnectionPoint> none;
    // The manager offers only its own two event interfaces. Unit events have no connection point
    // here.
    EXPECT_EQ(container->FindConnectionPoint(IID_ISnmpUnitEvents, none.put()), CONNECT_E_NOCONNECTION);

    auto sink = make_object<slow_node_sink>();
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(module->GetUnknown(), sink->GetUnknown(), IID_IIpHardwareModuleEvents, &cookie),
              S_OK);
    {
        // The event is fired under the module lock and without a node, which the sink ignores. The
        // delivery may still be running when the lock is released, and Stop must see it finished.
        CManager::ObjectLock lock(module.get());
        module->fire_ip_node_created(nullptr);
    }
    ASSERT_EQ(module->Stop(), S_OK);
    EXPECT_TRUE(sink->created.load());
    // Stop does not drop the subscription. The cookie stays valid and the sink is removed by its
    // owner.
    EXPECT_EQ(AtlUnadvise(module->GetUnknown(), IID_IIpHardwareModuleEvents, cookie), S_OK);
}

TEST(manager_factory, keeps_a_failed_creation) {
    // A manager made beside the factory makes the factory's own creation fail.
    auto first = make_object<CManager>();
    ASSERT_EQ(CManager::instance(), first.get());
    // The factory is assembled by hand: CreateInstance returns it with a reference count of 0, so
    // the com_ptr must add the first reference, and SetVoid gives it the function that creates the
    // manager.
    CComObject<CComClassFactorySingleton<CManager>>* raw = nullptr;
    ASSERT_EQ(CComObject<CComClassFactorySingleton<CManager>>::CreateInstance(&raw), S_OK);
    com_ptr<IClassFactory> factory(raw);
    raw->SetVoid(reinterpret_cast<void*>(&CComCreator<CComObject<CManager>>::CreateInstance));
    com_ptr<IUnknown> made;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, made.put_void()), E_UNEXPECTED);
    // Releases the last reference, so the manager is destroyed and instance() is null again. The
    // cause of the failure is gone, yet the next call fails too: the singleton factory tries the
    // creation once and keeps its result.
    first.reset();
    EXPECT_EQ(CManager::instance(), nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, made.put_void()), E_UNEXPECTED);
    EXPECT_FALSE(made);
}

TEST(snmp_errors, carry_the_status_text_and_the_time_out_type) {
    EXPECT_NO_THROW(check_snmp_status(0));
    try {
        check_snmp_status(-5);
        ADD_FAILURE();
    } catch (const snmp_timeout_error& e) {
        EXPECT_EQ(e.status, -5);
        // clone returns a pointer to a more general type, so the cast checks that the copy is
        // still a time-out and was not cut down to a plain error.
        EXPECT_NE(dynamic_cast<snmp_timeout_error*>(e.clone().get()), nullptr);
    }
    try {
        // The handler for the time-out comes first, so a status wrongly reported as one is caught
        // there and fails the test.
        check_snmp_status(2);
        ADD_FAILURE();
    } catch (const snmp_timeout_error&) {
        ADD_FAILURE() << "status 2 is no time-out";
    } catch (const snmp_error& e) {
        WCHAR text[128];
        e.describe(text, 128);
        EXPECT_EQ(std::u16string(text), u"SNMP: Variable does not exist");
        // to_hresult does more than pick the code: it also leaves the message as the error
        // description, which the next line reads back.
        EXPECT_EQ(com::to_hresult(e), DISP_E_EXCEPTION);
        EXPECT_EQ(error_description(), u"SNMP: Variable does not exist");
    }
}

} // namespace
