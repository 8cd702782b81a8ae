/*
 * Checks copy_bytes and append_bytes against results known from the standard library. Both tests
 * build numbered byte patterns, run through combinations of size and starting state, and compare
 * the full contents afterwards.
 */
#include <krx/platform/copy_bytes.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// The values repeat only after 251 bytes, a prime, so a block that lands a power of two away from
// its place shows up as a mismatch.
std::vector<unsigned char> pattern(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed) % 251);
    return bytes;
}

// Sizes on both sides of a piece, at several offsets of source and target: every byte lands in its place
// and none around the target changes.
TEST(copy_bytes, copies_every_size_in_pieces_without_touching_around_the_target) {
    using krx::platform::copy_piece_bytes;
    // With size 0 and no offset the source vector is empty and its data() may be null, so a copy
    // of nothing has to accept that.
    const std::size_t sizes[] = {
        0,     1, 15, copy_piece_bytes - 1, copy_piece_bytes, copy_piece_bytes + 1, 3 * copy_piece_bytes + 7,
        405036};
    for (std::size_t size : sizes) {
        for (std::size_t from_offset : {0, 1, 16}) {
            for (std::size_t to_offset : {0, 8, 16, 33}) {
                const std::vector<unsigned char> source = pattern(size + from_offset, 7);
                // One byte more than needed: target.back() lies just behind the copy and must
                // still be 0xEE.
                std::vector<unsigned char> target(size + to_offset + 1, 0xEE);
                krx::platform::copy_bytes(target.data() + to_offset, source.data() + from_offset, size);
                for (std::size_t i = 0; i < to_offset; ++i)
                    ASSERT_EQ(target[i], 0xEE) << size;
                ASSERT_EQ(target.back(), 0xEE) << size;
                // The source has exactly size bytes after from_offset, so this range stops before
                // the guard byte.
                ASSERT_TRUE(std::equal(source.begin() + static_cast<std::ptrdiff_t>(from_offset),
                                       source.end(), target.begin() + static_cast<std::ptrdiff_t>(to_offset)))
                    << size << " from +" << from_offset << " to +" << to_offset;
            }
        }
    }
}

// Appending keeps what was there and leaves the bytes insert would, whether or not the room must grow.
TEST(copy_bytes, appends_as_insert_at_the_end_does) {
    for (std::size_t held : {0, 3, 5000}) {
        for (std::size_t size : {0, 100, 2049, 100000}) {
            for (bool reserved : {false, true}) {
                std::vector<unsigned char> bytes = pattern(held, 1);
                // With the room reserved the append can work in place; without it the vector may
                // have to grow and carry over the held bytes.
                if (reserved)
                    bytes.reserve(held + size);
                std::vector<unsigned char> expected = bytes;
                const std::vector<unsigned char> more = pattern(size, 2);
                expected.insert(expected.end(), more.begin(), more.end());
                krx::platform::append_bytes(bytes, more.data(), more.size());
                EXPECT_EQ(bytes, expected) << held << " + " << size;
            }
        }
    }
}

} // namespace
