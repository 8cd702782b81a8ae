// The inventory's backup stream: the format byte for byte, backup and restore giving the same bytes, and
// streams cut short or holding bad counts, kinds or states refused with nothing restored.
#include "inventory_fixture.h"
#include "pool.h"
#include "satellite.h"
#include "slot.h"
#include "transponder.h"

#include <modulekit/testing/module_testing.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bandwidth_test::com_ptr;
using bandwidth_test::test_allocator;
using krx::modulekit::testing::make_object;
using bytes = std::vector<std::uint8_t>;

com_ptr<IStream> memory_stream(const bytes& content = {}) {
    IStream* raw = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    if (!content.empty())
        raw->Write(content.data(), static_cast<ULONG>(content.size()), nullptr);
    LARGE_INTEGER start{};
    raw->Seek(start, STREAM_SEEK_SET, nullptr);
    return com_ptr<IStream>::attach(raw);
}

// Little-endian fields appended in order.
struct builder {
    bytes out;
    builder& u8(std::uint8_t v) {
        out.push_back(v);
        return *this;
    }
    builder& u16(std::uint16_t v) {
        return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
    }
    builder& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    builder& i64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        return u32(static_cast<std::uint32_t>(u)).u32(static_cast<std::uint32_t>(u >> 32));
    }
    builder& text(std::u16string_view t) {
        u16(static_cast<std::uint16_t>(t.size()));
        for (char16_t c : t)
            u16(c);
        return *this;
    }
    // A satellite's fields up to its antenna count, all zero but id and name.
    builder& satellite(std::uint32_t id, std::u16string_view name) {
        u32(id).text(name).text(u"").text(u"");
        for (int i = 0; i < 4; ++i)
            i64(0);
        for (int i = 0; i < 6; ++i)
            u8(0);
        return *this;
    }
};

class inventory_stream : public bandwidth_test::inventory {
protected:
    bytes backup() {
        auto stream = memory_stream();
        EXPECT_EQ(manager->Backup(0, stream.get()), S_OK);
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        bytes content(static_cast<std::size_t>(stat.cbSize.QuadPart));
        ULONG read = 0;
        if (!content.empty())
            stream->Read(content.data(), static_cast<ULONG>(content.size()), &read);
        content.resize(read);
        return content;
    }
    HRESULT restore(const bytes& content) {
        auto stream = memory_stream(content);
        return manager->Restore(0, stream.get());
    }
    bool satellite_bound(std::uint32_t id) {
        com_ptr<ISatellite> found;
        return manager->BindToSatellite(id, IID_ISatellite, found.put_void()) == S_OK;
    }
    bool slot_bound(std::uint32_t id) {
        com_ptr<ISlot> found;
        return manager->BindToSlot(id, IID_ISlot, found.put_void()) == S_OK;
    }
};

TEST_F(inventory_stream, the_small_cases_are_written_byte_for_byte) {
    EXPECT_EQ(backup(), (bytes{0, 0, 0, 0}));

    const bytes one = builder().u32(1).satellite(1, u"S").u32(0).u32(0).u32(0).out;
    ASSERT_EQ(one.size(), 66u);
    ASSERT_EQ(restore(one), S_OK);
    ASSERT_EQ(manager->satellites().size(), 1u);
    EXPECT_EQ(manager->satellites()[0]->data().name, u"S");
    EXPECT_EQ(manager->satellites()[0]->data().operator_name, u"");
    EXPECT_EQ(backup(), one);
}

TEST_F(inventory_stream, a_restored_backup_backs_up_to_the_same_bytes_with_ids_and_orders) {
    auto a = make_satellite(u"Z first");
    auto b = make_satellite(u"A second");
    auto high = make_transponder(a.get(), RANGE{1000, 2000});
    auto low = make_transponder(a.get(), RANGE{0, 999});
    auto pool = make_pool(high.get(), RANGE{1000, 2000});
    auto owner = make_object<test_allocator>();
    com_ptr<ISlot> late, early, unowned;
    RANGE r1{1500, 1600}, r2{1100, 1200}, r3{1300, 1400};
    ASSERT_EQ(a->AllocateSpecificSlot(owner.get(), &r1, 1, late.put()), S_OK);
    ASSERT_EQ(a->ReserveSpecificSlot(owner.get(), &r2, early.put()), S_OK);
    ASSERT_EQ(a->AllocateSpecificSlot(nullptr, &r3, 1, unowned.put()), S_OK);
    const std::uint32_t late_id = bandwidth::CSlot::from(late.get())->binding();
    const std::uint32_t a_id = static_cast<bandwidth::CSatellite*>(a.get())->binding();
    late = early = unowned = nullptr;

    const bytes first = backup();
    ASSERT_EQ(manager->Unload(), S_OK);
    EXPECT_FALSE(satellite_bound(a_id));
    ASSERT_EQ(restore(first), S_OK);
    EXPECT_EQ(backup(), first);

    // Stream order, not sorted: the first satellite made comes first, and its first slot is the late one.
    ASSERT_EQ(manager->satellites().size(), 2u);
    const auto* restored = manager->satellites()[0];
    EXPECT_EQ(restored->binding(), a_id);
    EXPECT_EQ(restored->data().name, u"Z first");
    ASSERT_EQ(restored->transponders().size(), 2u);
    EXPECT_EQ(restored->transponders()[0]->data().range.Base, 1000);
    const auto& slots = restored->transponders()[0]->pools()[0]->slots();
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0]->binding(), late_id);
    EXPECT_EQ(slots[0]->state(), bandwidth::allocation_committed);
    EXPECT_EQ(slots[1]->state(), bandwidth::allocation_reserved);
    EXPECT_NE(slots[0]->allocator_moniker(), nullptr);
    EXPECT_EQ(slots[2]->allocator_moniker(), nullptr);
    EXPECT_TRUE(slot_bound(late_id));
}

TEST_F(inventory_stream, a_slot_link_of_none_restores_without_an_owner) {
    const bytes stream = builder()
                             .u32(1)
                             .satellite(3, u"S")
                             .u32(0) // antennas
                             .u32(1) // transponders
                             .u32(4)
                             .text(u"t")
                             .i64(0)
                             .i64(100)
                             .i64(0)
                             .u16(0)
                             .u32(1) // pools
                             .u32(5)
                             .i64(0)
                             .i64(100)
                             .u32(1) // slots
                             .u32(6)
                             .i64(0)
                             .i64(10)
                             .text(u"(none)")
                             .u8(2)
                             .u32(0)
                             .u32(0)
                             .u32(0) // bags
                             .out;
    ASSERT_EQ(restore(stream), S_OK);
    const auto* slot = manager->satellites()[0]->transponders()[0]->pools()[0]->slots()[0];
    EXPECT_EQ(slot->allocator_moniker(), nullptr);
    EXPECT_EQ(slot->state(), bandwidth::allocation_committed);
}

TEST_F(inventory_stream, bad_streams_are_refused_whole_and_leave_nothing_bound) {
    const bytes good = builder()
                           .u32(2)
                           .satellite(11, u"first")
                           .u32(0)
                           .u32(0)
                           .u32(0)
                           .satellite(12, u"second")
                           .u32(0)
                           .u32(1)
                           .u32(13)
                           .text(u"t")
                           .i64(0)
                           .i64(100)
                           .i64(0)
                           .u16(0)
                           .u32(1)
                           .u32(14)
                           .i64(0)
                           .i64(100)
                           .u32(1)
                           .u32(15)
                           .i64(0)
                           .i64(10)
                           .text(u"")
                           .u8(1)
                           .u32(0)
                           .u32(0)
                           .u32(0)
                           .out;
    auto with = [](bytes b, std::size_t at, std::vector<std::uint8_t> patch) {
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    const std::size_t slot_state_at = good.size() - 13;
    const std::size_t first_antennas_at = 4 + 58; // count, then the first satellite's fields
    const std::size_t second_id_at = first_antennas_at + 12;
    struct refusal {
        const char* what;
        bytes stream;
    };
    std::vector<refusal> cases = {
        {"huge satellite count", with(good, 0, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"count one above what follows", with(good, 0, {3, 0, 0, 0})},
        {"text count with its top bit set", with(good, 8, {0x05, 0x80})},
        {"allocation state 4", with(good, slot_state_at, {4})},
        {"an antenna", with(good, first_antennas_at, {1, 0, 0, 0})},
        {"id bound twice", with(good, second_id_at, {11, 0, 0, 0})},
        {"property of kind 0",
         builder().u32(1).satellite(1, u"S").u32(0).u32(0).u32(1).i64(0).i64(0).u8(0).out},
        {"property of kind 4",
         builder().u32(1).satellite(1, u"S").u32(0).u32(0).u32(1).i64(0).i64(0).u8(4).out},
    };
    for (std::size_t cut = 1; cut < good.size(); ++cut)
        cases.push_back({"cut short", bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});

    ASSERT_EQ(restore(good), S_OK);
    ASSERT_EQ(manager->Unload(), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.stream.size()));
        EXPECT_NE(restore(c.stream), S_OK);
        EXPECT_TRUE(manager->satellites().empty());
        for (std::uint32_t id : {1u, 11u, 12u})
            EXPECT_FALSE(satellite_bound(id));
        EXPECT_FALSE(slot_bound(15));
    }
}

} // namespace
