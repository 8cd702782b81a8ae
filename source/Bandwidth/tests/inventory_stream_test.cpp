// The inventory's backup stream: the format byte for byte, backup and restore giving the same bytes, and
// streams cut short or holding bad counts, kinds or states refused with nothing restored.
#include "antenna.h"
#include "down_converter.h"
#include "inventory_fixture.h"
#include "pool.h"
#include "satellite.h"
#include "slot.h"
#include "transponder.h"
#include "up_converter.h"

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

// The stream owns its global memory (TRUE frees it on the last release). Empty content gives an
// empty stream, which backup() passes to the manager to be written to.
com_ptr<IStream> memory_stream(const bytes& content = {}) {
    IStream* raw = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    if (!content.empty())
        raw->Write(content.data(), static_cast<ULONG>(content.size()), nullptr);
    LARGE_INTEGER start{};
    // Writing leaves the position at the end. Without this step a restore would start past the
    // last byte and read nothing.
    raw->Seek(start, STREAM_SEEK_SET, nullptr);
    return com_ptr<IStream>::attach(raw);
}

// Little-endian fields appended in order.
struct builder {
    bytes out;
    // Each call returns the same builder, so a stream can be written as one chained expression.
    // Taking .out at the end copies the bytes before the temporary builder goes.
    builder& u8(std::uint8_t v) {
        out.push_back(v);
        return *this;
    }
    // Low byte first: 0xFFFB is appended as FB FF. The wider writers are built on this one, so the
    // byte order is settled here.
    builder& u16(std::uint16_t v) {
        return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
    }
    builder& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    // Converted to unsigned before it is split, so a negative value is written as its two's
    // complement, low half first.
    builder& i64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        return u32(static_cast<std::uint32_t>(u)).u32(static_cast<std::uint32_t>(u >> 32));
    }
    // A 16-bit count of UTF-16 units, then the units, with no terminator. u"S" becomes 01 00 53
    // 00, and an empty text is just its two count bytes.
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
        // Only the size is wanted. STATFLAG_NONAME leaves out the stream's name, which the caller
        // would otherwise have to free.
        stream->Stat(&stat, STATFLAG_NONAME);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        bytes content(static_cast<std::size_t>(stat.cbSize.QuadPart));
        ULONG read = 0;
        if (!content.empty())
            stream->Read(content.data(), static_cast<ULONG>(content.size()), &read);
        // Keeps just the bytes that were really read, so a short read shows up as a different
        // length and not as trailing zeros.
        content.resize(read);
        return content;
    }
    HRESULT restore(const bytes& content) {
        auto stream = memory_stream(content);
        return manager->Restore(0, stream.get());
    }
    // The reference is dropped on return, so asking does not keep the satellite alive for later
    // checks.
    bool satellite_bound(std::uint32_t id) {
        com_ptr<ISatellite> found;
        return manager->BindToSatellite(id, IID_ISatellite, found.put_void()) == S_OK;
    }
    bool slot_bound(std::uint32_t id) {
        com_ptr<ISlot> found;
        return manager->BindToSlot(id, IID_ISlot, found.put_void()) == S_OK;
    }
};

// An empty inventory is only its 32-bit satellite count. The one-satellite stream is 4 + 50 bytes,
// then three empty counts of 4 bytes for antennas, transponders and the bag: 66 in all.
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

// Names, transponder ranges and slot ranges are each made out of sorted order, so a backup or
// restore that sorted them would be noticed. One slot is committed, one reserved and one has no
// owner, which covers both states and both forms of the link.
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
    // The test's own slot references go first. From here only the inventory can keep the slots.
    late = early = unowned = nullptr;

    const bytes first = backup();
    // The inventory must be emptied before the restore, because the stream brings back the same
    // binding numbers and a number that is already bound is refused.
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
    // The transponder made first has the higher range, so a base of 1000 in first place shows that
    // creation order was kept.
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

// The owner's link is the literal text "(none)", which must give a null moniker and not a failed
// parse. State byte 2 comes back as allocation_committed.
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

// The base stream holds two satellites, the second with a transponder, a pool and a slot. A fault
// late in the stream is therefore met after the first satellite has been read, and that one must
// not remain either.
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
    // Takes the stream by value, so the good one stays unchanged between cases. It overwrites
    // bytes in place and keeps the length, so a patch must fit between its offset and the end.
    auto with = [](bytes b, std::size_t at, std::vector<std::uint8_t> patch) {
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // The state byte is followed by three empty 32-bit counts, so it lies 1 + 12 bytes before the
    // end.
    const std::size_t slot_state_at = good.size() - 13;
    const std::size_t first_antennas_at = 4 + 58; // count, then the first satellite's fields
    // Skips the first satellite's three empty counts: 62 + 12 = 74, where the second satellite's
    // id starts.
    const std::size_t second_id_at = first_antennas_at + 12;
    struct refusal {
        const char* what;
        bytes stream;
    };
    // Each patch changes one field. The first name's count is at offset 8, after the satellite
    // count and the id, and 05 80 turns its 5 into 0x8005. Writing 11 over the second id repeats
    // the first satellite's number. The property cases put a kind just below and just above the
    // range 1 to 3.
    std::vector<refusal> cases = {
        {"huge satellite count", with(good, 0, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"count one above what follows", with(good, 0, {3, 0, 0, 0})},
        {"text count with its top bit set", with(good, 8, {0x05, 0x80})},
        {"allocation state 4", with(good, slot_state_at, {4})},
        {"an antenna count above what follows", with(good, first_antennas_at, {1, 0, 0, 0})},
        {"id bound twice", with(good, second_id_at, {11, 0, 0, 0})},
        {"property of kind 0",
         builder().u32(1).satellite(1, u"S").u32(0).u32(0).u32(1).i64(0).i64(0).u8(0).out},
        {"property of kind 4",
         builder().u32(1).satellite(1, u"S").u32(0).u32(0).u32(1).i64(0).i64(0).u8(4).out},
    };
    // Takes each shorter, non-empty beginning of the good stream, so the end falls once at every
    // position inside and between fields.
    for (std::size_t cut = 1; cut < good.size(); ++cut)
        cases.push_back({"cut short", bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});

    // The unpatched stream has to be accepted first, or the refusals below would prove nothing. It
    // is then unloaded so that its ids do not clash with those in the cases.
    ASSERT_EQ(restore(good), S_OK);
    ASSERT_EQ(manager->Unload(), S_OK);
    for (const auto& c : cases) {
        // The cut streams share one label, so the length is what tells them apart in a failure
        // message.
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.stream.size()));
        EXPECT_NE(restore(c.stream), S_OK);
        EXPECT_TRUE(manager->satellites().empty());
        // Id 1 belongs to the property streams, 11 and 12 to the patched and cut ones. Slot 15,
        // checked after the loop, is the deepest object.
        for (std::uint32_t id : {1u, 11u, 12u})
            EXPECT_FALSE(satellite_bound(id));
        EXPECT_FALSE(slot_bound(15));
    }
}

// One satellite with one antenna holding an up-converter with two site links and a down-converter with
// none, field by field.
bytes antenna_stream() {
    return builder()
        .u32(1)
        .satellite(1, u"S")
        .u32(1) // antennas
        .u32(2)
        .text(u"A")
        .text(u"o")
        .text(u"c")
        .u16(0xFFFB) // RxGain -0.05dB
        .u32(1)      // visibility
        .i64(10)
        .i64(20)
        .u32(0) // restrictions
        .u32(1) // up-converters
        .u32(3)
        .text(u"u")
        .u32(1)
        .i64(70000000)
        .i64(14000000000)
        .i64(36000000)
        .u16(0xFEA2) // PowerLimit -3.5dBm
        .u32(2)      // links
        .text(u"")
        .text(u"bw:pool,40000")
        .u32(0) // bag
        .u32(1) // down-converters
        .u32(4)
        .text(u"d")
        .u32(0)
        .i64(70000000)
        .i64(11000000000)
        .i64(36000000)
        .u32(0) // links
        .u32(0) // bag
        .u32(0) // the antenna's bag
        .u32(0) // transponders
        .u32(0) // the satellite's bag
        .out;
}

TEST_F(inventory_stream, antennas_and_converters_restore_field_by_field_and_back_up_to_the_same_bytes) {
    const bytes stream = antenna_stream();
    // The satellite and its count take 54 bytes, so the antenna count starts there. The
    // up-converter's links start at 142, and the three empty counts that close the stream bring it
    // to 240.
    ASSERT_EQ(stream.size(), 240u);
    ASSERT_EQ(restore(stream), S_OK);
    ASSERT_EQ(manager->satellites().size(), 1u);
    ASSERT_EQ(manager->satellites()[0]->antennas().size(), 1u);
    const auto* antenna = manager->satellites()[0]->antennas()[0];
    EXPECT_EQ(antenna->binding(), 2u);
    // The 16-bit gain is signed and in hundredths: 0xFFFB is -5, and the power limit 0xFEA2
    // checked below is -350.
    EXPECT_EQ(antenna->data().rx_gain, -5);
    ASSERT_EQ(antenna->data().visibility.size(), 1u);
    EXPECT_EQ(antenna->data().visibility[0].Top, 20);
    ASSERT_EQ(antenna->up_converters().size(), 1u);
    const auto* up = antenna->up_converters()[0];
    EXPECT_EQ(up->binding(), 3u);
    EXPECT_EQ(up->data().inversion, 1);
    EXPECT_EQ(up->data().power_limit, -350);
    // The empty link text reads back as "(none)", yet the backup at the end must equal the stream,
    // so a link to nothing has to be written as an empty text again.
    EXPECT_EQ(up->site_links(), (std::vector<std::u16string>{u"(none)", u"bw:pool,40000"}));
    ASSERT_EQ(antenna->down_converters().size(), 1u);
    EXPECT_EQ(antenna->down_converters()[0]->data().rf_reference, 11000000000);
    com_ptr<IUpConverter> bound;
    EXPECT_EQ(manager->BindToUpConverter(3, IID_IUpConverter, bound.put_void()), S_OK);
    EXPECT_EQ(backup(), stream);
}

TEST_F(inventory_stream, antenna_streams_cut_short_or_with_bad_counts_or_links_are_refused_whole) {
    const bytes good = antenna_stream();
    auto with = [](bytes b, std::size_t at, std::vector<std::uint8_t> patch) {
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // These sums follow antenna_stream() field by field and give 54, 76, 142 and 148. A field
    // added or resized there moves the ones after it.
    const std::size_t antennas_at = 4 + 50;                           // count, the satellite's fields
    const std::size_t visibility_at = antennas_at + 4 + 4 + 12 + 2;   // count, id, texts, gain
    const std::size_t links_at = visibility_at + 4 + 16 + 4 + 4 + 38; // ranges, up-converter fields
    const std::size_t link_text_at = links_at + 4 + 2;                // the second link
    struct refusal {
        const char* what;
        bytes stream;
    };
    // A link count of 0x40 asks for 64 texts of at least 2 bytes, 128 in all, while only 94 bytes
    // follow. The last case replaces the first character of the second link, past its two count
    // bytes, so the lengths stay right and only the link's text is bad.
    std::vector<refusal> cases = {
        {"huge antenna count", with(good, antennas_at, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"huge range count", with(good, visibility_at, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"link count above what follows", with(good, links_at, {0x40, 0, 0, 0})},
        {"a link that does not parse", with(good, link_text_at + 2, {'?'})},
    };
    for (std::size_t cut = 1; cut < good.size(); ++cut)
        cases.push_back({"cut short", bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.stream.size()));
        EXPECT_NE(restore(c.stream), S_OK);
        EXPECT_TRUE(manager->satellites().empty());
        EXPECT_FALSE(satellite_bound(1));
        // Asks for IUnknown, which any COM object supports, so a refusal can only mean that the
        // number is not bound and not that the interface is missing.
        com_ptr<IUnknown> found;
        EXPECT_NE(manager->BindToAntenna(2, IID_IUnknown, found.put_void()), S_OK);
        EXPECT_NE(manager->BindToUpConverter(3, IID_IUnknown, found.put_void()), S_OK);
        EXPECT_NE(manager->BindToDownConverter(4, IID_IUnknown, found.put_void()), S_OK);
    }
}

} // namespace
