// The inventory in the registry: the key tree and values the save step writes, the load step's
// tolerance and sort orders, keys that did not load or whose slot did not bind kept by the save, and the
// readers of the stored texts.
#include "antenna.h"
#include "antenna_fixture.h"
#include "down_converter.h"
#include "inventory_fixture.h"
#include "inventory_store.h"
#include "pool.h"
#include "satellite.h"
#include "slot.h"
#include "transponder.h"
#include "up_converter.h"

#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <krx/testing/com_client.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using bandwidth_test::com_ptr;
using bandwidth_test::test_allocator;
using krx::modulekit::testing::make_object;

// Relative to HKEY_LOCAL_MACHINE and ending in a backslash, so the helpers below append a path
// such as Satellites\30 directly.
const std::u16string module_path = u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\";

using values = std::vector<std::pair<const char16_t*, std::u16string>>;

// A set of values that loads as it stands. The order matters to callers: some tests erase the
// second entry to lose Operator, and one overwrites the last to spoil Location, so a new value
// must not shift those two.
const values satellite_values(const char16_t* name) {
    return {{u"Name", name},
            {u"Operator", u"op"},
            {u"Contact", u"c"},
            {u"TxRfCenter", u"14.25GHz"},
            {u"Translation", u"2.3GHz"},
            {u"OptimalFitThreshold", u"0Hz"},
            {u"MinimumFragmentSize", u"0Hz"},
            {u"Location", u"1:2'3\",4:5'6\""}};
}

// Adds to the shared fixture a store without satellites and static helpers that write and read
// keys directly, so that what a save wrote is checked without going through the manager's own
// load. Paths given to the helpers are relative to module_path, the same form key_path() returns.
class inventory_store : public bandwidth_test::inventory {
protected:
    // The base goes first because it sets the module name and initializes the manager. The
    // Satellites tree is then deleted, since the scratch store may still hold keys of an earlier
    // test, which a Load here would pick up or a Save would have to deal with.
    void SetUp() override {
        inventory::SetUp();
        krx::registry::_key module;
        krx::registry::open_module_key(module);
        module.delete_key(u"Satellites", false);
    }

    // Creates the key with any level above it that is missing, as for Satellites\77 when there is
    // no Satellites key yet. On a key that exists it only adds or overwrites the values given;
    // other values stay, so a test that wants a value gone has to delete the key first.
    static void put(const std::u16string& path, const values& entries) {
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, (module_path + path).c_str());
        for (const auto& [name, text] : entries)
            key.set_string(name, text);
    }
    // The key must exist: open reports a missing one by throwing, which fails the calling test.
    // Use key_exists where absence is a possible answer.
    static std::u16string value_of(const std::u16string& path, const char16_t* name) {
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, (module_path + path).c_str(), GENERIC_READ);
        std::u16string value;
        key.query_value(name, value);
        return value;
    }
    // open has no result to test, so the thrown error is the answer. Whatever the reason open
    // failed for, the key counts as absent.
    static bool key_exists(const std::u16string& path) {
        krx::registry::_key key;
        try {
            key.open(HKEY_LOCAL_MACHINE, (module_path + path).c_str(), GENERIC_READ);
            return true;
        } catch (const error&) {
            return false;
        }
    }
    // Names of the direct children only, not of the levels below. The key itself must exist, or
    // open throws; a key without children gives an empty list.
    static std::vector<std::u16string> sub_keys(const std::u16string& path) {
        std::vector<std::u16string> names;
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, (module_path + path).c_str(), GENERIC_READ);
        for (DWORD index = 0;; ++index) {
            WCHAR name[MAX_PATH];
            // Set anew in each round, because RegEnumKeyExW takes the buffer size in it and
            // overwrites it with the length of the name found. Left as it was, a short name would
            // make the next longer one fail and end the loop early.
            DWORD length = MAX_PATH;
            // The end of the list and a real failure both end the loop here, so a failed
            // enumeration looks like a shorter list.
            if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name);
        }
        // The registry promises no order, so the names are sorted for comparison. The order is
        // that of characters, not numbers: 12 comes before 7, and -1 before both.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The plain decimal form, without sign or leading zeros, in which the save names the key of an
    // object.
    static std::u16string id(std::uint32_t binding) {
        return krx::platform::to_utf16(std::to_string(binding));
    }

    // Save, let everything go, and load again.
    void restart() {
        // A failed ASSERT here leaves only this helper; the calling test goes on. Raw pointers
        // taken from satellites() before the call belong to the unloaded tree and must be fetched
        // again afterwards.
        ASSERT_EQ(manager->Save(), S_OK)
            << krx::platform::to_utf8(krx::modulekit::testing::error_description());
        ASSERT_EQ(manager->Unload(), S_OK);
        ASSERT_EQ(manager->Load(), S_OK);
    }
    // The manager's own list by reference, holding plain pointers that own nothing. Read it again
    // after each Load, Unload or restore.
    const std::vector<bandwidth::CSatellite*>& satellites() { return manager->satellites(); }
};

// Everything is made in the reverse of its expected order: B before A, the high transponder before
// the low one, the upper slot before the lower. A load that kept the order of creation would
// therefore fail the checks.
TEST_F(inventory_store, a_saved_tree_loads_with_its_ids_fields_and_sort_orders) {
    auto b = make_satellite(u"B");
    auto a = make_satellite(u"A");
    SATELLITEDATA data{};
    // The whole record is read, two fields are changed and the record is written back, so name,
    // operator and contact keep their values.
    ASSERT_EQ(a->ReadData(&data), S_OK);
    data.Location = COORDINATES{{10, 20, 30}, {200, 59, 0}};
    data.OptimalFitThreshold = 1500;
    ASSERT_EQ(a->WriteData(&data), S_OK);
    // ReadData returned these strings in memory of the COM task allocator, which the caller has to
    // free. That must wait until WriteData has read them.
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Operator);
    CoTaskMemFree(data.Contact);
    auto high = make_transponder(a.get(), RANGE{1000, 2000});
    auto low = make_transponder(a.get(), RANGE{0, 999});
    auto pool = make_pool(low.get(), RANGE{100, 900});
    auto owner = make_object<test_allocator>();
    com_ptr<ISlot> committed, reserved;
    // Both ranges lie inside the pool's 100 to 900 and do not overlap, so one pool holds a
    // committed and a reserved slot at once.
    RANGE upper{600, 700}, lower{200, 300};
    ASSERT_EQ(a->AllocateSpecificSlot(owner.get(), &upper, 1, committed.put()), S_OK);
    ASSERT_EQ(a->ReserveSpecificSlot(owner.get(), &lower, reserved.put()), S_OK);

    // The ids are copied as numbers before the restart. The interface pointers still refer to the
    // objects of the old tree afterwards, so only the ids can tell whether the loaded objects are
    // the same ones.
    const auto a_id = static_cast<bandwidth::CSatellite*>(a.get())->binding();
    const auto b_id = static_cast<bandwidth::CSatellite*>(b.get())->binding();
    const auto low_id = static_cast<bandwidth::CTransponder*>(low.get())->binding();
    const auto high_id = static_cast<bandwidth::CTransponder*>(high.get())->binding();
    const auto pool_id = static_cast<bandwidth::CPool*>(pool.get())->binding();
    const auto committed_id = bandwidth::CSlot::from(committed.get())->binding();
    const auto reserved_id = bandwidth::CSlot::from(reserved.get())->binding();

    restart();

    // Satellites come sorted by name, so A, made second, is first.
    ASSERT_EQ(satellites().size(), 2u);
    const bandwidth::CSatellite* first = satellites()[0];
    EXPECT_EQ(first->data().name, u"A");
    EXPECT_EQ(first->binding(), a_id);
    EXPECT_EQ(satellites()[1]->binding(), b_id);
    EXPECT_EQ(first->data().optimal_fit_threshold, 1500);
    EXPECT_EQ(first->data().location.Latitude.Second, 30);
    EXPECT_EQ(first->data().location.Longitude.Degree, 200);
    // This number went through text: 2300000000 was stored as 2.3GHz and has to come back without
    // loss.
    EXPECT_EQ(first->data().translation, 2300000000);
    // Both transponders are named t1, so the name cannot decide their order; the one starting at 0
    // precedes the one starting at 1000.
    ASSERT_EQ(first->transponders().size(), 2u);
    EXPECT_EQ(first->transponders()[0]->binding(), low_id);
    EXPECT_EQ(first->transponders()[1]->binding(), high_id);
    EXPECT_EQ(first->transponders()[0]->data().gain_attenuation, -350);
    // The plan is derived from the transponders and not checked as a stored value, so the load has
    // to build it again; two transponders give two entries.
    EXPECT_EQ(first->plan()->transponders.size(), 2u);
    ASSERT_EQ(first->transponders()[0]->pools().size(), 1u);
    const bandwidth::CPool* loaded_pool = first->transponders()[0]->pools()[0];
    EXPECT_EQ(loaded_pool->binding(), pool_id);
    ASSERT_EQ(loaded_pool->slots().size(), 2u);
    // Slots come by the start of their range, 200 before 600, although the one at 600 was
    // allocated first.
    const bandwidth::CSlot* slot0 = loaded_pool->slots()[0];
    const bandwidth::CSlot* slot1 = loaded_pool->slots()[1];
    EXPECT_EQ(slot0->binding(), reserved_id);
    EXPECT_EQ(slot0->state(), bandwidth::allocation_reserved);
    EXPECT_EQ(slot0->range().Base, 200);
    EXPECT_EQ(slot1->binding(), committed_id);
    EXPECT_EQ(slot1->state(), bandwidth::allocation_committed);
    EXPECT_EQ(slot1->allocator(), nullptr); // bound again by the bind step

    // The loaded objects answer the binder again.
    com_ptr<IPool> bound;
    // The old id reaches the new object, so monikers that name a pool by its number stay good over
    // a restart.
    EXPECT_EQ(manager->BindToPool(pool_id, IID_IPool, bound.put_void()), S_OK);
}

// Checks the stored text itself, which a save followed by a load would not: a writer and a reader
// that agreed on a wrong form would pass that.
TEST_F(inventory_store, the_save_writes_the_key_tree_and_values_of_each_class) {
    auto satellite = make_satellite(u"S");
    // A satellite with no children, to show that no Transponders or Antennas key is written for
    // it.
    auto empty = make_satellite(u"E");
    auto transponder = make_transponder(satellite.get(), RANGE{-18000000, 18000000});
    auto pool = make_pool(transponder.get(), RANGE{-1000000, 1000000});
    auto owner = make_object<test_allocator>();
    com_ptr<ISlot> slot;
    RANGE range{0, 500000};
    ASSERT_EQ(satellite->AllocateSpecificSlot(owner.get(), &range, 1, slot.put()), S_OK);
    ASSERT_EQ(manager->Save(), S_OK);

    // Each level adds the name of its container and the decimal id of the object, giving
    // Satellites\id\Transponders\id\Pools\id\Slots\id.
    const std::u16string s =
        u"Satellites\\" + id(static_cast<bandwidth::CSatellite*>(satellite.get())->binding());
    const std::u16string e =
        u"Satellites\\" + id(static_cast<bandwidth::CSatellite*>(empty.get())->binding());
    const std::u16string t =
        s + u"\\Transponders\\" + id(static_cast<bandwidth::CTransponder*>(transponder.get())->binding());
    const std::u16string p = t + u"\\Pools\\" + id(static_cast<bandwidth::CPool*>(pool.get())->binding());
    const std::u16string l = p + u"\\Slots\\" + id(bandwidth::CSlot::from(slot.get())->binding());

    // Frequencies are written in the largest unit that leaves at least 1 before the point:
    // 14250000000 becomes 14.25GHz and 500000 becomes 500KHz, not 0.5MHz. Gains are held in
    // hundredths, so -350 reads -3.5dBm. The allocator text comes from the moniker of
    // test_allocator, whose default number is 40000.
    const std::vector<std::tuple<std::u16string, const char16_t*, std::u16string>> cases = {
        {s, u"Name", u"S"},
        {s, u"Operator", u"operator"},
        {s, u"Contact", u"contact"},
        {s, u"TxRfCenter", u"14.25GHz"},
        {s, u"Translation", u"2.3GHz"},
        {s, u"OptimalFitThreshold", u"0Hz"},
        {s, u"MinimumFragmentSize", u"0Hz"},
        {s, u"Location", u"0:0'0\",0:0'0\""},
        {t, u"Name", u"t1"},
        {t, u"Range", u"-18MHz-18MHz"},
        {t, u"Translation", u"0Hz"},
        {t, u"GainAttenuation", u"-3.5dBm"},
        {p, u"Range", u"-1MHz-1MHz"},
        {l, u"Range", u"0Hz-500KHz"},
        {l, u"Allocator", u"bw:pool,40000"},
        {l, u"Allocation", u"Committed"},
    };
    for (const auto& [path, name, expected] : cases)
        EXPECT_EQ(value_of(path, name), expected) << krx::platform::to_utf8(path + u" " + name);

    // Bags on every object written in full but the slot; no container left empty.
    for (const auto& path : {s, e, t, p})
        EXPECT_EQ(sub_keys(path + u"\\Properties"), std::vector<std::u16string>{u"Data"});
    EXPECT_FALSE(key_exists(l + u"\\Properties"));
    // Properties is the only child, so the containers for transponders and antennas were left out
    // and not written empty.
    EXPECT_EQ(sub_keys(e), std::vector<std::u16string>{u"Properties"});
    EXPECT_EQ(sub_keys(u""), std::vector<std::u16string>{u"Satellites"});
}

TEST_F(inventory_store, the_save_removes_keys_of_objects_gone_and_leaves_no_empty_container) {
    // Put without a Load after it, so the manager never met this key. That is what separates it
    // from a key that a load tried and skipped, which a save has to keep.
    put(u"Satellites\\77", satellite_values(u"stale")); // written before a removal was saved
    auto satellite = make_satellite(u"S");
    ASSERT_EQ(satellite->Destroy(), S_OK);
    ASSERT_EQ(manager->Save(), S_OK);
    // Neither the stale key nor the destroyed satellite leaves anything to store, so the container
    // goes as well.
    EXPECT_FALSE(key_exists(u"Satellites"));
}

// Covers the names and values the load accepts or refuses, and then what the save does with both
// kinds: loaded keys are written again in normal form, skipped ones stay under the name they had.
TEST_F(inventory_store, the_load_skips_keys_it_cannot_read_and_the_save_leaves_them_in_place) {
    // Key name, values, loads as id (0: skipped).
    values no_operator = satellite_values(u"no operator");
    // Entry 1 is Operator; a satellite without it does not load.
    no_operator.erase(no_operator.begin() + 1);
    values bad_location = satellite_values(u"bad location");
    // 300 is too large for the seconds, which makes the whole satellite unreadable, not just its
    // location.
    bad_location.back().second = u"1:2'3\",4:5'300\"";
    // Longer than MAX_PATH, to show that a text is read in full and not cut at a buffer of that
    // size.
    const std::u16string long_name(300, u'n');
    struct key_case {
        std::u16string name;
        values entries;
        std::uint32_t id;
    };
    // A name counts as an id by its leading digits, after an optional plus: 007 gives 7, +13 gives
    // 13, 12abc gives 12. Refused are a name without leading digits, a negative number, and
    // 4294967296, which is one more than 32 bits can hold.
    const std::vector<key_case> cases = {
        {u"007", satellite_values(u"seven"), 7},
        {u"30", satellite_values(u"thirty"), 30},
        {u"12abc", satellite_values(u"twelve"), 12},
        {u"+13", satellite_values(long_name.c_str()), 13},
        {u"abc", satellite_values(u"letters"), 0},
        {u"-1", satellite_values(u"negative"), 0},
        {u"4294967296", satellite_values(u"too large"), 0},
        {u"20", no_operator, 0},
        {u"21", bad_location, 0},
    };
    for (const auto& c : cases)
        put(u"Satellites\\" + c.name, c.entries);
    // A transponder whose range has a long tail loads; a pool without a range is dropped alone.
    put(u"Satellites\\30\\Transponders\\5", {{u"Name", u"t"},
                                             {u"Range", u"0Hz-1MHz" + std::u16string(400, u' ')},
                                             {u"Translation", u"0Hz"},
                                             {u"GainAttenuation", u"0dBm"}});
    // The pool lacks its Range and is skipped, while the transponder and satellite above it still
    // load.
    put(u"Satellites\\30\\Transponders\\5\\Pools\\9", {{u"Name", u"no range"}});
    // A satellite that does not load takes its subtree with it.
    put(u"Satellites\\20\\Transponders\\6",
        {{u"Name", u"t"}, {u"Range", u"0Hz-1MHz"}, {u"Translation", u"0Hz"}, {u"GainAttenuation", u"0dBm"}});

    ASSERT_EQ(manager->Load(), S_OK);
    std::vector<std::uint32_t> loaded;
    for (const auto* satellite : satellites())
        loaded.push_back(satellite->binding());
    // satellites() is sorted by name, so the ids are put in order before they are compared.
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (std::vector<std::uint32_t>{7, 12, 13, 30}));
    for (const auto* satellite : satellites()) {
        if (satellite->binding() == 13) {
            EXPECT_EQ(satellite->data().name, long_name);
        }
    }
    com_ptr<ITransponder> transponder;
    ASSERT_EQ(manager->BindToTransponder(5, IID_ITransponder, transponder.put_void()), S_OK);
    EXPECT_TRUE(static_cast<bandwidth::CTransponder*>(transponder.get())->pools().empty());
    com_ptr<ITransponder> dropped;
    // The values of transponder 6 are complete. It is unreachable only because satellite 20 above
    // it did not load.
    EXPECT_NE(manager->BindToTransponder(6, IID_ITransponder, dropped.put_void()), S_OK);

    ASSERT_EQ(manager->Save(), S_OK);
    // The loaded keys have changed names, 007 to 7, 12abc to 12 and +13 to 13, with no copy left
    // under the old ones. The refused keys, -1, 20, 21, 4294967296 and abc, are still there as
    // they were.
    EXPECT_EQ(sub_keys(u"Satellites"), (std::vector<std::u16string>{u"-1", u"12", u"13", u"20", u"21", u"30",
                                                                    u"4294967296", u"7", u"abc"}));
    EXPECT_EQ(value_of(u"Satellites\\20", u"Name"), u"no operator");
    EXPECT_TRUE(key_exists(u"Satellites\\20\\Transponders\\6"));
    // This skipped key lies inside a transponder that did load and was written again, so the save
    // has to carry skipped keys over at every level, not only at the top.
    EXPECT_EQ(value_of(u"Satellites\\30\\Transponders\\5\\Pools\\9", u"Name"), u"no range");
    // Written from the parsed range, so the 400 spaces after it are gone.
    EXPECT_EQ(value_of(u"Satellites\\30\\Transponders\\5", u"Range"), u"0Hz-1MHz");
}

// A module's backup body and a stream to restore from.
std::vector<BYTE> backup_of(bandwidth::CBandwidthManager* manager) {
    com_ptr<IStream> stream;
    // With no memory handed in and TRUE as the second argument, the stream allocates its own block
    // and frees it at its last release.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    EXPECT_EQ(manager->Backup(1, stream.get()), S_OK);
    return krx::testing::stream_bytes(stream.get());
}

// Returns the result of Restore and does not check it, because one test feeds it a damaged body
// and expects a failure.
HRESULT restore_from(bandwidth::CBandwidthManager* manager, const std::vector<BYTE>& bytes) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ULONG written = 0;
    if (!bytes.empty())
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    // Writing left the position at the end of the stream; without going back to the start, Restore
    // would find nothing to read.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return manager->Restore(1, stream.get());
}

// The object service's restore: unload, restore, then a save; a failed restore is followed by an unload and
// the restore of its safety copy.
TEST_F(inventory_store, keys_that_did_not_load_stay_in_the_store_across_a_restore_and_its_save) {
    // Three kinds of skipped key are laid out: satellite 20 with a subtree, the name abc, which is
    // no id, and pool 9 inside a transponder that loads.
    values no_operator = satellite_values(u"no operator");
    no_operator.erase(no_operator.begin() + 1);
    put(u"Satellites\\30", satellite_values(u"thirty"));
    put(u"Satellites\\30\\Transponders\\5",
        {{u"Name", u"t"}, {u"Range", u"0Hz-1MHz"}, {u"Translation", u"0Hz"}, {u"GainAttenuation", u"0dBm"}});
    put(u"Satellites\\30\\Transponders\\5\\Pools\\9", {{u"Name", u"no range"}});
    put(u"Satellites\\20", no_operator);
    put(u"Satellites\\20\\Transponders\\6",
        {{u"Name", u"t"}, {u"Range", u"0Hz-1MHz"}, {u"Translation", u"0Hz"}, {u"GainAttenuation", u"0dBm"}});
    put(u"Satellites\\abc", satellite_values(u"letters"));
    // This load is where the manager meets the keys it cannot read; a save without it would treat
    // them as stale and remove them.
    ASSERT_EQ(manager->Load(), S_OK);
    const std::vector<BYTE> backup = backup_of(manager.get());
    // One byte short, so the restore runs out of data and has to fail.
    const std::vector<BYTE> damaged(backup.begin(), backup.end() - 1);

    // The cases run on the same manager and store, so the second starts from what the first one
    // left.
    struct {
        const char* name;
        std::vector<std::vector<BYTE>> failing_first;
    } cases[] = {
        {"a restore", {}},
        {"a failed restore first", {damaged}},
    };
    // Run after each save: the skipped keys must be whole, and the range of transponder 5 shows
    // that the loaded part is still there beside them.
    auto expect_kept = [&] {
        EXPECT_EQ(value_of(u"Satellites\\20", u"Name"), u"no operator");
        EXPECT_TRUE(key_exists(u"Satellites\\20\\Transponders\\6"));
        EXPECT_EQ(value_of(u"Satellites\\abc", u"Name"), u"letters");
        EXPECT_EQ(value_of(u"Satellites\\30\\Transponders\\5\\Pools\\9", u"Name"), u"no range");
        EXPECT_EQ(value_of(u"Satellites\\30\\Transponders\\5", u"Range"), u"0Hz-1MHz");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& failing : c.failing_first) {
            // Each restore starts from an unloaded manager, also after one that failed, since that
            // one may have built part of the tree. The skipped keys have to outlast all these
            // unloads; were they forgotten, the next save would delete them.
            ASSERT_EQ(manager->Unload(), S_OK);
            EXPECT_NE(restore_from(manager.get(), failing), S_OK);
        }
        ASSERT_EQ(manager->Unload(), S_OK);
        ASSERT_EQ(restore_from(manager.get(), backup), S_OK);
        ASSERT_EQ(manager->Save(), S_OK);
        expect_kept();
        // A load skips them again and the save after it keeps them.
        restart();
        // Only satellite 30 comes back, so the kept keys are still skipped and were not repaired
        // or adopted on the way.
        ASSERT_EQ(satellites().size(), 1u);
        EXPECT_EQ(satellites()[0]->binding(), 30u);
        ASSERT_EQ(manager->Save(), S_OK);
        expect_kept();
    }
}

// The exception to keeping skipped keys: once a live object has the id of such a key, the object's
// values win and nothing of the old key remains.
TEST_F(inventory_store, a_restored_object_replaces_the_key_of_its_id_that_did_not_load) {
    put(u"Satellites\\20", satellite_values(u"twenty"));
    ASSERT_EQ(manager->Load(), S_OK);
    const std::vector<BYTE> backup = backup_of(manager.get());
    ASSERT_EQ(manager->Unload(), S_OK);
    // The stored key of 20 no longer loads: its Operator went, a value of no field came.
    {
        // The key is deleted before the new values are put, because put alone would leave the old
        // Operator in place and the satellite would still load. The block closes the module key
        // before the tree is written again.
        krx::registry::_key module;
        krx::registry::open_module_key(module);
        module.delete_key(u"Satellites\\20", false);
    }
    values no_operator = satellite_values(u"no operator");
    no_operator.erase(no_operator.begin() + 1);
    // A value that no save writes. If it is still there at the end, the key was written over and
    // not replaced.
    no_operator.emplace_back(u"Stale", u"x");
    put(u"Satellites\\20", no_operator);
    // Makes the manager note 20 as a key that did not load, which would protect it from the save
    // if the restore did not bring an object of that id.
    ASSERT_EQ(manager->Load(), S_OK);
    ASSERT_TRUE(satellites().empty());
    ASSERT_EQ(manager->Unload(), S_OK);
    ASSERT_EQ(restore_from(manager.get(), backup), S_OK);
    ASSERT_EQ(manager->Save(), S_OK);
    EXPECT_EQ(value_of(u"Satellites\\20", u"Name"), u"twenty");
    EXPECT_EQ(value_of(u"Satellites\\20", u"Operator"), u"op");
    HKEY key = nullptr;
    // The registry is called directly here because the test needs the exact error code of a
    // missing value. With null for the type and the buffers, the query only asks whether the value
    // exists.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (module_path + u"Satellites\\20").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Stale", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND)
        << "the key that did not load was written anew";
    // The check before this is an EXPECT, so a failure there still gets to the close.
    RegCloseKey(key);
}

// A save has to be all or nothing: after a failure, no stale key may have been removed and no
// value changed.
TEST_F(inventory_store, a_save_that_fails_part_way_leaves_the_stored_tree_as_it_was) {
    auto gone = make_satellite(u"gone");
    auto kept = make_satellite(u"kept");
    auto transponder = make_transponder(kept.get(), RANGE{0, 1000});
    auto pool = make_pool(transponder.get(), RANGE{0, 1000});
    ASSERT_EQ(manager->Save(), S_OK);
    // Both paths are taken while the objects are live; the one of the destroyed satellite is
    // needed again below.
    const std::u16string gone_path = static_cast<bandwidth::CSatellite*>(gone.get())->key_path();
    const std::u16string pool_path = static_cast<bandwidth::CPool*>(pool.get())->key_path();
    ASSERT_EQ(gone->Destroy(), S_OK);
    put(gone_path, satellite_values(u"gone")); // as a save before the removal left it
    // A range beyond the text form makes the writer fail after the satellites before it were written.
    static_cast<bandwidth::CPool*>(pool.get())->set_range(RANGE{0, std::int64_t{1} << 60});

    // The writer fails at the pool, deep in the tree. The next checks look at a key the save would
    // have removed, a value it would have replaced, and a property bag.
    EXPECT_NE(manager->Save(), S_OK);
    EXPECT_EQ(value_of(gone_path, u"Name"), u"gone");
    // Still the 0 to 1000 of the first save, not the oversized range the pool now has in memory.
    EXPECT_EQ(value_of(pool_path, u"Range"), u"0Hz-1KHz");
    EXPECT_TRUE(key_exists(pool_path + u"\\Properties\\Data"));
}

// 8 and 08 are different keys but the same id, and two live objects may not share one.
TEST_F(inventory_store, two_keys_of_one_id_load_the_first_enumerated_only) {
    put(u"Satellites\\8", satellite_values(u"eight"));
    put(u"Satellites\\08", satellite_values(u"also eight"));
    ASSERT_EQ(manager->Load(), S_OK);
    // Only the count and the id are checked, not the name, since which of the two keys is
    // enumerated first is up to the registry.
    ASSERT_EQ(satellites().size(), 1u);
    EXPECT_EQ(satellites()[0]->binding(), 8u);
}

// A slot whose owner cannot be found leaves its pool but not the store, so a later bind can try it
// again.
TEST_F(inventory_store, a_save_after_a_failed_bind_writes_the_slot_set_aside_back) {
    auto satellite = make_satellite(u"S");
    auto transponder = make_transponder(satellite.get(), RANGE{0, 1000});
    auto pool = make_pool(transponder.get(), RANGE{0, 1000});
    auto owner = make_object<test_allocator>(); // its moniker names a pool that does not exist
    com_ptr<ISlot> slot;
    RANGE range{0, 100};
    ASSERT_EQ(satellite->AllocateSpecificSlot(owner.get(), &range, 1, slot.put()), S_OK);
    // The path is read while the slot still exists, and the test's reference is dropped before the
    // restart unloads the tree.
    const std::u16string path = bandwidth::CSlot::from(slot.get())->key_path();
    slot = nullptr;
    restart();

    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    // Bind answers S_OK although the owner's moniker leads nowhere: a slot that cannot be bound is
    // set aside and does not fail the whole step.
    ASSERT_EQ(manager->Bind(context.get()), S_OK);
    EXPECT_TRUE(satellites()[0]->transponders()[0]->pools()[0]->slots().empty());
    EXPECT_EQ(manager->set_aside().size(), 1u);
    ASSERT_EQ(manager->Save(), S_OK);
    // The allocator text and state are the same as before the failed bind, so the slot set aside
    // kept its stored form.
    EXPECT_EQ(value_of(path, u"Allocator"), u"bw:pool,40000");
    EXPECT_EQ(value_of(path, u"Allocation"), u"Committed");
    // Undoes the Bind above before TearDown unloads the manager.
    EXPECT_EQ(manager->Unbind(), S_OK);
}

// A plain TEST without the fixture, since these readers take a text and need neither a manager nor
// the registry.
TEST(inventory_texts, object_ids_coordinates_and_allocation_labels_read_as_stored) {
    // The expected values are 64 bits wide so that -1 can mark a text that must throw beside
    // 4294967295, the largest id.
    const std::vector<std::pair<std::u16string, std::int64_t>> ids = {
        {u"0", 0},           {u"007", 7}, {u"+12", 12}, {u"12abc", 12}, {u"4294967295", 4294967295},
        {u"4294967296", -1}, {u"-1", -1}, {u"abc", -1}, {u"", -1},      {u"+", -1},
    };
    for (const auto& [text, expected] : ids) {
        SCOPED_TRACE(krx::platform::to_utf8(text));
        if (expected < 0)
            EXPECT_THROW(bandwidth::read_object_id(text), error);
        else
            EXPECT_EQ(bandwidth::read_object_id(text), expected);
    }

    // The reader checks the form of the text but not geography: a latitude of 91 degrees and 75
    // minutes passes, as does a plus before a number.
    const COORDINATES c = bandwidth::read_coordinates(u"91:75'0\",255:+1'2\"");
    EXPECT_EQ(c.Latitude.Degree, 91);
    EXPECT_EQ(c.Latitude.Minute, 75);
    EXPECT_EQ(c.Longitude.Degree, 255);
    EXPECT_EQ(c.Longitude.Minute, 1);
    EXPECT_EQ(c.Longitude.Second, 2);
    // In turn: seconds of 300, no comma between the halves, no seconds mark after the first half,
    // and none after the second.
    for (const char16_t* bad : {u"0:0'300\",0:0'0\"", u"0:0'0\"0:0'0\"", u"0:0'0,0:0'0\"", u"0:0'0\",0:0'0"})
        EXPECT_THROW(bandwidth::read_coordinates(bad), error) << krx::platform::to_utf8(bad);

    // The labels that read are told apart by their first letter in either case, so freed counts as
    // Free and a single c as Committed. A text starting with x throws.
    const std::vector<std::pair<std::u16string, int>> labels = {
        {u"Free", 0},      {u"freed", 0}, {u"RES", 1}, {u"c", 2},
        {u"Committed", 2}, {u"p", 3},     {u"x", -1},  {u"", -1},
    };
    for (const auto& [text, expected] : labels) {
        SCOPED_TRACE(krx::platform::to_utf8(text));
        if (expected < 0)
            EXPECT_THROW(bandwidth::read_allocation(text), error);
        else
            EXPECT_EQ(bandwidth::read_allocation(text), expected);
    }
}

// A complete antenna like satellite_values for satellites. RxGain is the fourth entry, and the
// test of unreadable antennas erases it by that position.
const values antenna_values(const char16_t* name, std::u16string visibility = u"1MHz-2MHz") {
    return {{u"Name", name},
            {u"Operator", u"o"},
            {u"Contact", u"c"},
            {u"RxGain", u"1.5dB"},
            {u"Visibility", std::move(visibility)},
            {u"BwRestriction", u""}};
}

// Inversion and IfReference vary because the tests use the first to make a converter unreadable
// and the second to tell converters apart.
const values up_converter_values(const char16_t* inversion, const char16_t* if_reference) {
    return {{u"Name", u"u"},
            {u"Inversion", inversion},
            {u"IfReference", if_reference},
            {u"RfReference", u"14GHz"},
            {u"Bandwidth", u"36MHz"},
            {u"PowerLimit", u"-1dBm"}};
}

TEST_F(inventory_store, antennas_and_converters_save_their_tree_and_load_back_sorted_with_their_ids) {
    auto satellite = make_satellite(u"S");
    auto second = bandwidth_test::make_antenna(satellite.get(), u"B");
    auto first = bandwidth_test::make_antenna(satellite.get(), u"A", {{10, 20}, {30, 40}}, {{12, 13}}, -250);
    // Both up converters have the same IfReference, so RfReference has to decide: the one at 14
    // GHz, made first, must load after the one at 13 GHz.
    auto up_late = bandwidth_test::make_up_converter(first.get(), 70000000, 14000000000, 36000000, -100);
    auto up_early = bandwidth_test::make_up_converter(first.get(), 70000000, 13000000000);
    auto down = bandwidth_test::make_down_converter(first.get(), 140000000, 11000000000);
    // Site lists as the modem sites leave them: the modems' link texts in list order.
    auto* late = static_cast<bandwidth::CUpConverter*>(up_late.get());
    // The second entry has no modulator but still takes a place in the list, so the positions of
    // the others must not close up when it is stored.
    late->adopt_site_links({u"bw:pool,40001", u"(none)", u"bw:pool,40000"});
    ASSERT_EQ(manager->Save(), S_OK);

    const std::u16string a = static_cast<bandwidth::CAntenna*>(first.get())->key_path();
    const std::u16string u = late->key_path();
    const std::u16string d = static_cast<bandwidth::CDownConverter*>(down.get())->key_path();
    // Ranges are joined with a comma and a space, and gains again stand in hundredths, so -250
    // reads -2.5dB. Site links are stored as values named by their position from 1, which is how
    // their order is kept.
    const std::vector<std::tuple<std::u16string, const char16_t*, std::u16string>> cases = {
        {a, u"Name", u"A"},
        {a, u"Operator", u"operator"},
        {a, u"Contact", u"contact"},
        {a, u"RxGain", u"-2.5dB"},
        {a, u"Visibility", u"10Hz-20Hz, 30Hz-40Hz"},
        {a, u"BwRestriction", u"12Hz-13Hz"},
        {u, u"Name", u"up"},
        {u, u"Inversion", u"Normal"},
        {u, u"IfReference", u"70MHz"},
        {u, u"RfReference", u"14GHz"},
        {u, u"Bandwidth", u"36MHz"},
        {u, u"PowerLimit", u"-1dBm"},
        {u + u"\\Modulators", u"1", u"bw:pool,40001"},
        {u + u"\\Modulators", u"2", u"(none)"},
        {u + u"\\Modulators", u"3", u"bw:pool,40000"},
        {d, u"Name", u"down"},
        {d, u"IfReference", u"140MHz"},
    };
    for (const auto& [path, name, expected] : cases)
        EXPECT_EQ(value_of(path, name), expected) << krx::platform::to_utf8(path + u" " + name);
    EXPECT_EQ(sub_keys(a), (std::vector<std::u16string>{u"DownConverters", u"Properties", u"UpConverters"}));
    EXPECT_EQ(sub_keys(u), (std::vector<std::u16string>{u"Modulators", u"Properties"}));
    // This converter was given no site links, so it has no container for them, unlike the up
    // converter above.
    EXPECT_EQ(sub_keys(d), (std::vector<std::u16string>{u"Properties"}));
    EXPECT_EQ(sub_keys(d + u"\\Properties"), std::vector<std::u16string>{u"Data"});
    EXPECT_EQ(sub_keys(static_cast<bandwidth::CAntenna*>(second.get())->key_path()),
              std::vector<std::u16string>{u"Properties"});

    // Taken now because late is a plain pointer into the object up_late holds, and must not be
    // used once that reference is dropped.
    const std::uint32_t late_id = late->binding();
    const std::uint32_t first_id = static_cast<bandwidth::CAntenna*>(first.get())->binding();
    second = first = nullptr;
    up_late = up_early = nullptr;
    down = nullptr;
    restart();
    ASSERT_EQ(satellites().size(), 1u);
    const auto& antennas = satellites()[0]->antennas();
    ASSERT_EQ(antennas.size(), 2u);
    EXPECT_EQ(antennas[0]->binding(), first_id);
    EXPECT_EQ(antennas[1]->data().name, u"B");
    const auto& loaded = antennas[0]->data();
    EXPECT_EQ(loaded.rx_gain, -250);
    ASSERT_EQ(loaded.visibility.size(), 2u);
    EXPECT_EQ(loaded.visibility[1].Base, 30);
    ASSERT_EQ(loaded.restrictions.size(), 1u);
    // Converters by IfReference, then RfReference.
    const auto& ups = antennas[0]->up_converters();
    // The converter at 13 GHz is first and the one with the three links second, which its id
    // confirms.
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0]->data().rf_reference, 13000000000);
    EXPECT_EQ(ups[1]->binding(), late_id);
    EXPECT_EQ(ups[1]->data().power_limit, -100);
    EXPECT_EQ(ups[1]->site_links().size(), 3u);
    EXPECT_EQ(antennas[0]->down_converters().size(), 1u);
    // The sites read the loaded chain.
    EXPECT_EQ(ups[1]->picture()->antenna->rx_gain, -250);
    // The same plan object, not an equal one: the picture has to share the plan of the satellite
    // that was loaded.
    EXPECT_EQ(ups[1]->picture()->plan, satellites()[0]->plan());
}

TEST_F(inventory_store, antennas_and_converters_that_do_not_read_are_skipped_and_left_in_place) {
    put(u"Satellites\\1", satellite_values(u"S"));
    // Without RxGain the antenna does not load, and converter 4 under it is lost with it.
    values no_gain = antenna_values(u"no gain");
    no_gain.erase(no_gain.begin() + 3);
    // Forty ranges, 0Hz-5Hz, 10Hz-15Hz and so on to 390Hz-395Hz. The gaps keep neighbours from
    // being one range, and values under 1000 stay in Hz when written, so the saved text can be
    // compared with this one.
    std::u16string many_ranges;
    for (int i = 0; i < 40; ++i)
        many_ranges += (i ? u", " : u"") + id(static_cast<std::uint32_t>(i * 10)) + u"Hz-" +
                       id(static_cast<std::uint32_t>(i * 10 + 5)) + u"Hz";
    put(u"Satellites\\1\\Antennas\\2", antenna_values(u"long list", many_ranges));
    put(u"Satellites\\1\\Antennas\\3", no_gain);
    put(u"Satellites\\1\\Antennas\\3\\UpConverters\\4", up_converter_values(u"Normal", u"1MHz"));
    put(u"Satellites\\1\\Antennas\\2\\UpConverters\\5", up_converter_values(u"(invalid)", u"1MHz"));
    put(u"Satellites\\1\\Antennas\\2\\UpConverters\\6", up_converter_values(u"inv", u"2MHz"));
    // The names 7 and x show that link values need not be numbered from 1 to be read.
    put(u"Satellites\\1\\Antennas\\2\\UpConverters\\6\\Modulators",
        {{u"7", u"bw:pool,40000"}, {u"x", u"(none)"}});

    ASSERT_EQ(manager->Load(), S_OK);
    ASSERT_EQ(satellites().size(), 1u);
    const auto& antennas = satellites()[0]->antennas();
    ASSERT_EQ(antennas.size(), 1u);
    EXPECT_EQ(antennas[0]->binding(), 2u);
    // Guards the point of the test: the list must be longer than 260 characters, or it would not
    // show that long texts are read whole.
    ASSERT_GT(many_ranges.size(), 260u);
    EXPECT_EQ(antennas[0]->data().visibility.size(), 40u);
    ASSERT_EQ(antennas[0]->up_converters().size(), 1u);
    const auto* up = antennas[0]->up_converters()[0];
    EXPECT_EQ(up->binding(), 6u);
    // The short text inv was read as 1; the save below writes it out in full as Inverted.
    EXPECT_EQ(up->data().inversion, 1);
    EXPECT_EQ(up->site_links().size(), 2u);
    com_ptr<IUnknown> found;
    EXPECT_NE(manager->BindToUpConverter(4, IID_IUnknown, found.put_void()), S_OK);

    ASSERT_EQ(manager->Save(), S_OK);
    EXPECT_EQ(value_of(u"Satellites\\1\\Antennas\\3", u"Name"), u"no gain");
    EXPECT_TRUE(key_exists(u"Satellites\\1\\Antennas\\3\\UpConverters\\4"));
    // Converter 5 was skipped inside an antenna that was itself written again, and its unreadable
    // value is kept letter for letter.
    EXPECT_EQ(value_of(u"Satellites\\1\\Antennas\\2\\UpConverters\\5", u"Inversion"), u"(invalid)");
    EXPECT_EQ(value_of(u"Satellites\\1\\Antennas\\2", u"Visibility"), many_ranges);
    EXPECT_EQ(value_of(u"Satellites\\1\\Antennas\\2\\UpConverters\\6", u"Inversion"), u"Inverted");
}

// The move changes the store at once, before any save; the save afterwards only tidies what the
// move left behind.
TEST_F(inventory_store, a_moved_antenna_saves_under_its_new_satellite_only) {
    auto from = make_satellite(u"From");
    auto to = make_satellite(u"To");
    auto antenna = bandwidth_test::make_antenna(from.get(), u"A");
    // The numbers do not matter here; the converter is there so that the antenna has a subtree to
    // move.
    bandwidth_test::make_up_converter(antenna.get(), 1, 2);
    ASSERT_EQ(manager->Save(), S_OK);
    const std::u16string from_path = static_cast<bandwidth::CSatellite*>(from.get())->key_path();
    ASSERT_EQ(antenna->TransitionSatellite(from.get(), to.get()), S_OK);
    // Asked for after the move, so it already lies under the new satellite.
    const std::u16string moved = static_cast<bandwidth::CAntenna*>(antenna.get())->key_path();
    EXPECT_EQ(sub_keys(moved), (std::vector<std::u16string>{u"Properties", u"UpConverters"}));
    // The old satellite keeps its Antennas container, now empty, until the next save removes it.
    EXPECT_EQ(sub_keys(from_path), (std::vector<std::u16string>{u"Antennas", u"Properties"}));
    EXPECT_TRUE(sub_keys(from_path + u"\\Antennas").empty());
    ASSERT_EQ(manager->Save(), S_OK);
    EXPECT_EQ(sub_keys(from_path), std::vector<std::u16string>{u"Properties"});
    // The save must not drop or empty the moved tree while it clears the old place.
    EXPECT_EQ(sub_keys(moved), (std::vector<std::u16string>{u"Properties", u"UpConverters"}));
}

} // namespace
