/*
 * Checks ryn::state_file from both sides: through its accessors and through the raw bytes on disk.
 * Tests of the layout prepare or read the file with plain streams while no state_file has it open,
 * and compare it with new_header followed by the peer table. Tests of persistence close one
 * state_file and open another on the same path, because opening is the step that validates the
 * header and resets the run-time fields.
 */
#include <redundancy/state_file.h>

#include <foundation/win32/error.h>
#include <krx/testing/scratch.h>
#include <win/error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// The first 60 bytes of a new file; the rest of it is zero.
const bytes new_header = {
    0x01, 0x00, 0x00, 0x01,                         // format word
    0x38, 0x08, 0x00, 0x00,                         // 2104
    0x00, 0x00, 0x00, 0x00,                         // Enabled, AutoActivate, AutoSynchronize, reserved
    0x00, 0x00, 0x00, 0x00,                         // SyncHour
    0x00, 0x00, 0x00, 0x00,                         // SyncMinute
    0xE8, 0x03, 0x00, 0x00,                         // RetryDelay 1000
    0x05, 0x00, 0x00, 0x00,                         // RetryCount 5
    0x00, 0x00, 0x00, 0x00,                         // reserved
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // sequence
    0xFF, 0xFF, 0xFF, 0xFF,                         // Priority
    0x01, 0x00, 0x00, 0x00,                         // status: standby
    0x00, 0x00, 0x00, 0x00,                         // flags
    0x00, 0x00, 0x00, 0x00,                         // reserved
    0x00, 0x00, 0x00, 0x00,                         // peer count
};

bytes read_file(const std::filesystem::path& path) {
    // Binary mode keeps the bytes untranslated. A file that cannot be opened gives an empty
    // vector, which then fails the comparison in the caller.
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const bytes& content) {
    // Truncation matters because the cases reuse one path: a shorter content must not keep the
    // tail of the file before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// Stores the value lowest byte first, whatever the byte order of the host: 2103 (0x837) becomes 37
// 08 00 00. The vector must already reach offset + 4.
void put32(bytes& b, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

class state_file_test : public ::testing::Test {
protected:
    krx::testing::scratch_dir m_dir{"ryn-state"};
    std::filesystem::path m_path = std::filesystem::path(m_dir.path()) / "state";
};

TEST_F(state_file_test, new_file_has_the_default_bytes) {
    {
        // The block closes the file before it is read back from disk.
        ryn::state_file file;
        file.open(m_path);
        EXPECT_EQ(file.local_state(), ryn::state_bits_standby);
        EXPECT_FALSE(file.was_active());
        EXPECT_EQ(file.peer_count(), 0u);
    }
    bytes expected(ryn::state_file_size, 0);
    std::copy(new_header.begin(), new_header.end(), expected.begin());
    EXPECT_EQ(read_file(m_path), expected);
}

// A damaged header is rewritten with the defaults; the peer entries stay as found and the count becomes 0.
TEST_F(state_file_test, damaged_header_is_reinitialised_keeping_peer_entries) {
    // A valid file with changed settings, two peers and a pattern in every peer entry byte.
    bytes valid(ryn::state_file_size, 0);
    std::copy(new_header.begin(), new_header.end(), valid.begin());
    // Non-default values that the repair has to undo: Enabled at 8, SyncHour 7 at 12, the
    // was-active flag at 48 and a peer count of 2 at 56.
    valid[8] = 1;
    put32(valid, 12, 7);
    put32(valid, 48, 1);
    put32(valid, 56, 2);
    // The pattern repeats only after 256 bytes, so entries that were moved or partly cleared would
    // show.
    for (std::size_t i = ryn::peer_table_offset; i < ryn::peer_table_offset + 2048; ++i)
        valid[i] = static_cast<unsigned char>(i * 7 + 3);

    struct damage_case {
        const char* name;
        std::function<void(bytes&)> damage;
    };
    const damage_case cases[] = {
        {"short file", [](bytes& b) { b.resize(ryn::peer_table_offset + 100); }},
        {"wrong format word", [](bytes& b) { put32(b, 0, 0x01000002); }},
        {"wrong length word", [](bytes& b) { put32(b, 4, 2103); }},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes damaged = valid;
        c.damage(damaged);
        write_file(m_path, damaged);
        {
            ryn::state_file file;
            file.open(m_path);
            EXPECT_EQ(file.peer_count(), 0u);
            EXPECT_FALSE(file.enabled());
            EXPECT_FALSE(file.was_active());
        }
        // The expected file is the damaged one, grown with zeros and given the default header. For
        // the short file, 100 bytes of the pattern survive and the rest of the table is zero.
        bytes expected = damaged;
        expected.resize(ryn::state_file_size, 0);
        std::copy(new_header.begin(), new_header.end(), expected.begin());
        EXPECT_EQ(read_file(m_path), expected);
    }
}

// A restart resets the run-time part of every peer and the local state; the rest survives.
TEST_F(state_file_test, reopening_resets_peers_and_local_state_only) {
    // Little-endian fields of a peer's status: sequence 0x0807060504030201, priority 0x0C0B0A09,
    // status word 0x80000000, flags word 1 (was active) and four more bytes.
    const std::uint8_t payload[ryn::status_payload_size] = {1,    2,    3,    4,    5, 6, 7, 8, 9, 10, 11, 12,
                                                            0x00, 0x00, 0x00, 0x80, 1, 0, 0, 0, 9, 9,  9,  9};
    {
        ryn::state_file file;
        file.open(m_path);
        file.set_enabled(true);
        file.set_auto_activate(true);
        file.set_auto_synchronize(true);
        file.set_sync_hour(3);
        file.set_sync_minute(45);
        file.set_retry_delay(250);
        file.set_retry_count(9);
        file.set_priority(17);
        file.set_sequence(0x0123456789ABCDEFull);
        file.set_local_state(ryn::state_bits_contention);
        file.set_was_active(true);
        ASSERT_TRUE(file.append_peer(0x0A000001, 0));
        ASSERT_TRUE(file.append_peer(0x0A000002, 0));
        // The entry is a handle whose setters write through to the file, which is why a const one
        // can change it.
        const ryn::peer_entry peer = file.peer(1);
        peer.set_payload(std::as_bytes(std::span(payload)));
        peer.set_missed(4);
        // Lies before any reading of the performance counter, so the later comparison passes only
        // if opening replaced it.
        peer.set_deadline(-5);
        peer.set_connected(true);
        peer.set_awaiting(true);
        peer.set_next_to_send(77);
        // Bits 26-31 of the count word are not part of the count.
        file.bytes()[59] |= std::byte{0xFC};
        file.flush();
    }

    // Taken before the open, so a deadline reset to the current counter during it cannot be
    // smaller.
    const std::int64_t before = ryn::performance_counter_now();
    ryn::state_file file;
    file.open(m_path);
    EXPECT_EQ(file.local_state(), ryn::state_bits_standby);
    EXPECT_TRUE(file.was_active());
    EXPECT_TRUE(file.enabled());
    EXPECT_TRUE(file.auto_activate());
    EXPECT_TRUE(file.auto_synchronize());
    EXPECT_EQ(file.sync_hour(), 3u);
    EXPECT_EQ(file.sync_minute(), 45u);
    EXPECT_EQ(file.retry_delay(), 250u);
    EXPECT_EQ(file.retry_count(), 9u);
    EXPECT_EQ(file.priority(), 17u);
    EXPECT_EQ(file.sequence(), 0x0123456789ABCDEFull);
    ASSERT_EQ(file.peer_count(), 2u);
    EXPECT_EQ(file.peer(0).address(), 0x0A000001u);
    // This peer was never given a status, so it still has the default priority.
    EXPECT_EQ(file.peer(0).priority(), 0xFFFFFFFFu);

    const ryn::peer_entry peer = file.peer(1);
    EXPECT_EQ(peer.address(), 0x0A000002u);
    EXPECT_EQ(peer.sequence(), 0x0807060504030201ull);
    EXPECT_EQ(peer.priority(), 0x0C0B0A09u);
    // The word was stored as 0x80000000: reopening sets the state bits to standby (1) and leaves
    // the top bit alone.
    EXPECT_EQ(peer.status_word(), 0x80000001u) << "state standby, other bits kept";
    EXPECT_TRUE(peer.was_active());
    EXPECT_EQ(peer.missed(), 0u);
    EXPECT_GE(peer.deadline(), before);
    EXPECT_FALSE(peer.connected());
    EXPECT_FALSE(peer.awaiting());
    EXPECT_EQ(peer.next_to_send(), 0u);

    // The status payload is the 24 bytes at offset 32.
    EXPECT_EQ(std::memcmp(file.status_payload().data(), file.bytes().data() + 32, 24), 0);
    // Lowest byte of the sequence 0x0123456789ABCDEF, which shows that the payload begins with the
    // sequence in little-endian order.
    EXPECT_EQ(file.bytes()[32], std::byte{0xEF});
}

TEST_F(state_file_test, open_failures_throw_and_leave_nothing_open) {
    ryn::state_file first;
    first.open(m_path);

    ryn::state_file second;
    // Caught by hand because the error code is checked too, not just the type.
    try {
        second.open(m_path);
        FAIL() << "a second open must be refused";
    } catch (const win32::error& e) {
        EXPECT_EQ(e.code, ERROR_SHARING_VIOLATION);
    }
    EXPECT_FALSE(second.is_open());

    // Opening creates a missing file but not a missing directory.
    EXPECT_THROW(second.open(m_path.parent_path() / "missing" / "state"), win32::error);
    EXPECT_FALSE(second.is_open());

    first.close();
    // The same object opens normally after its two failures, so a failed open leaves no state that
    // blocks a later one.
    second.open(m_path);
    EXPECT_TRUE(second.is_open());
}

TEST_F(state_file_test, peer_table_removes_and_appends_in_order) {
    ryn::state_file file;
    file.open(m_path);
    for (std::uint32_t a = 1; a <= ryn::max_peers; ++a)
        ASSERT_TRUE(file.append_peer(a, 0));
    EXPECT_FALSE(file.append_peer(99, 0)) << "the table holds 32";

    // The remaining 31 entries move down by one: address 2 is now at index 0 and address 32 at
    // index 30, which is the index removed next.
    file.remove_peer(0);
    file.remove_peer(30); // the last one, address 32
    ASSERT_EQ(file.peer_count(), 30u);
    // Addresses 2 to 31 are left at indexes 0 to 29, hence i + 2.
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(file.peer(i).address(), i + 2);
    // Entries beyond the count can still be reached, and removal must have zeroed them so that no
    // old peer data stays in the file.
    for (std::size_t i = 30; i < ryn::max_peers; ++i)
        for (std::byte b : std::span(file.peer(i).bytes(), ryn::peer_entry_size))
            ASSERT_EQ(b, std::byte{0}) << "freed entry " << i;
    // A removed address gives -1, a present one its index: 31 is at 29.
    EXPECT_EQ(file.find_peer(32), -1);
    EXPECT_EQ(file.find_peer(31), 29);
}

} // namespace
