#include <xolm/unit/datagram_writer.h>

#include <xolm/unit/errors.h>

#include "error_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using tarnwick::mcm::block_writer;
using tarnwick::mcm::buffer_overflow;
using tarnwick::mcm::buffer_pool;
using tarnwick::mcm::datagram;
using tarnwick::mcm::datagram_writer;
using tarnwick::mcm::record_writer;

namespace {

using bytes = std::vector<std::uint8_t>;

class datagram_writer_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_pool.create()); }

    static bytes written(const datagram& d) { return {d.begin, d.end}; }

    buffer_pool m_pool{10ms};
};

TEST_F(datagram_writer_test, blocks_carry_their_id_and_big_endian_payload_length) {
    datagram d(m_pool.acquire());
    datagram_writer w(d, 'C');
    EXPECT_EQ(d.end, d.begin) << "the datagram ends only at finish";
    { block_writer empty(w, 11); }
    {
        block_writer b(w, 35);
        b.write_u32(0x03060700);
        b.write_u16(0x0102);
        b.write_u8(0xAB);
    }
    w.finish();
    EXPECT_EQ(written(d), (bytes{0x00, 'C', 0x02, 0x0B, 0x00, 0x00, 0x23, 0x00, 0x07, 0x03, 0x06, 0x07, 0x00,
                                 0x01, 0x02, 0xAB}));
}

TEST_F(datagram_writer_test, the_room_is_filled_to_its_last_byte_and_not_one_more) {
    datagram d(m_pool.acquire());
    datagram_writer w(d, 'C');
    block_writer b(w, 1);
    b.reserve(2040 - 6);
    EXPECT_THROW(b.write_u8(0), buffer_overflow);
    EXPECT_THROW(b.write_u16(0), buffer_overflow);
    b.close();
    w.finish();
    EXPECT_EQ(d.end - d.begin, 2040);
    EXPECT_EQ(tarnwick::mcm::load_u16(d.begin + 4), 2034);
    EXPECT_EQ(xolm_unit_test::message_of(buffer_overflow()), "buffer overflow");
}

TEST_F(datagram_writer_test, a_block_closes_its_length_when_an_exception_passes) {
    datagram d(m_pool.acquire());
    datagram_writer w(d, 'C');
    try {
        block_writer b(w, 5);
        b.write_u16(7);
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    w.finish();
    EXPECT_EQ(written(d), (bytes{0x00, 'C', 0x01, 0x05, 0x00, 0x02, 0x00, 0x07}));
}

TEST_F(datagram_writer_test, a_256th_block_is_refused_instead_of_wrapping_the_count) {
    datagram d(m_pool.acquire());
    datagram_writer w(d, 'C');
    for (int i = 0; i < 255; ++i)
        block_writer b(w, 16);
    EXPECT_THROW(block_writer(w, 16), buffer_overflow);
    w.finish();
    EXPECT_EQ(d.begin[2], 255);
    EXPECT_EQ(d.end - d.begin, 3 + 255 * 3);
}

TEST_F(datagram_writer_test, a_header_that_does_not_fit_overflows) {
    ASSERT_TRUE(m_pool.create(8 + 5, 1));
    datagram d(m_pool.acquire());
    datagram_writer w(d, 'C');
    EXPECT_THROW(block_writer(w, 1), buffer_overflow); // 3 + 3 > 5
    EXPECT_EQ(d.begin[2], 0) << "a block that did not open is not counted";
}

TEST_F(datagram_writer_test, records_carry_their_addresses_length_and_own_block_count) {
    datagram d(m_pool.acquire());
    datagram_writer w(d, '@');
    {
        record_writer r(w, 0x0A000102);
        block_writer b(r, 23);
        b.write_u8(0x5A);
    }
    { record_writer empty(w, tarnwick::mcm::every_unit); }
    const std::uint32_t networks[] = {1, 7};
    {
        record_writer r(w, networks);
        { block_writer b1(r, 21); }
        { block_writer b2(r, 22); }
    }
    w.finish();
    EXPECT_EQ(written(d), (bytes{0x00, '@',  0x03,                                     //
                                 0x01, 0x0A, 0x00, 0x01, 0x02, 0x00, 0x05, 0x01, 0x17, //
                                 0x00, 0x01, 0x5A,                                     //
                                 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00,       //
                                 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, //
                                 0x00, 0x07, 0x02, 0x15, 0x00, 0x00, 0x16, 0x00, 0x00}));
}

TEST_F(datagram_writer_test, counts_stop_at_255_records_blocks_and_addresses) {
    {
        // 255 records of one address need more than a standard block.
        buffer_pool large(10ms);
        ASSERT_TRUE(large.create(4096, 1));
        datagram d(large.acquire());
        datagram_writer w(d, 'L');
        for (int i = 0; i < 255; ++i)
            record_writer r(w, 1);
        EXPECT_THROW(record_writer(w, 1), buffer_overflow);
        EXPECT_EQ(d.begin[2], 255);
    }
    {
        datagram d(m_pool.acquire());
        datagram_writer w(d, '@');
        record_writer r(w, 1);
        for (int i = 0; i < 255; ++i)
            block_writer b(r, 9);
        EXPECT_THROW(block_writer(r, 9), buffer_overflow);
        r.close();
        EXPECT_EQ(d.begin[2], 1) << "the blocks counted in the record, not the datagram";
        EXPECT_EQ(d.begin[10], 255);
    }
    {
        datagram d(m_pool.acquire());
        datagram_writer w(d, '@');
        const std::vector<std::uint32_t> addresses(256, 1);
        EXPECT_THROW(record_writer(w, addresses), buffer_overflow);
        EXPECT_EQ(d.begin[2], 0);
    }
}

TEST_F(datagram_writer_test, values_in_network_order_are_copied_as_stored) {
    datagram d(m_pool.acquire());
    datagram_writer w(d, 'C');
    w.write_u16_as_stored(0x3412);
    w.write_u32_as_stored(0x78563412);
    w.skip(1);
    w.finish();
    const bytes got = written(d);
    EXPECT_EQ(bytes(got.begin() + 3, got.begin() + 9), (bytes{0x12, 0x34, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(got.size(), 10u);
}

} // namespace
