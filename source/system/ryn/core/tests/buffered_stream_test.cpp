// The streams between the modules and a caller's stream: every sequence of writes, seeks and reads leaves
// the same bytes and answers the same positions as on the target itself, in far fewer calls on the target.
#include "counting_stream.h"

#include <ryn/buffered_stream.h>

#include <krx/com/ptr.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/objbase.h>
#include <win/objidl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using krx::com::com_ptr;
using ryn::testing::counting_stream;
using bytes = std::vector<BYTE>;

namespace {

// Fills a stream and sets it to the given position, so that a case can begin at the start, in the
// middle or at the end of what the target holds.
com_ptr<IStream> memory_stream(const bytes& content = {}, LONGLONG position = 0) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    if (!content.empty()) {
        EXPECT_EQ(stream->Write(content.data(), static_cast<ULONG>(content.size()), nullptr), S_OK);
    }
    LARGE_INTEGER at{};
    at.QuadPart = position;
    stream->Seek(at, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Reads everything and then puts the position back, so that a check of the position after it still
// sees what the tested calls left. The size comes from Stat, which does not move the stream.
bytes content_of(IStream* stream) {
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER here{};
    stream->Seek(zero, STREAM_SEEK_CUR, &here);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    bytes content(static_cast<std::size_t>(stat.cbSize.QuadPart));
    if (!content.empty())
        stream->Read(content.data(), static_cast<ULONG>(content.size()), nullptr);
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    return content;
}

ULONGLONG position_of(IStream* stream) {
    // A seek by zero from the current place moves nothing and reports the position.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER here{};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &here), S_OK);
    return here.QuadPart;
}

// One call on a stream: write n bytes (counting up from a seed), read n bytes, or seek.
struct step {
    // The kind decides how value is read; origin matters for a seek alone, so writes and reads
    // leave it at its default.
    enum kind { write, read, seek } what;
    LONGLONG value; // bytes to write or read, or the seek's offset
    DWORD origin = STREAM_SEEK_SET;
};

step write_n(LONGLONG n) {
    return {step::write, n};
}
step read_n(LONGLONG n) {
    return {step::read, n};
}
step seek_set(LONGLONG to) {
    return {step::seek, to, STREAM_SEEK_SET};
}
step seek_cur(LONGLONG by) {
    return {step::seek, by, STREAM_SEEK_CUR};
}
step seek_end(LONGLONG by) {
    return {step::seek, by, STREAM_SEEK_END};
}

// What each step answered: its HRESULT, then the position reached or the bytes read.
std::vector<std::string> run(IStream* stream, const std::vector<step>& steps) {
    std::vector<std::string> answers;
    // Every run starts from the same seed, so the same steps write the same bytes on the wrapper
    // and on the plain stream. Writes of 1, 2 and 4 bytes give 1, then 2 and 3, then 4 to 7; after
    // 255 it goes on at 0.
    std::uint8_t seed = 1;
    for (const step& s : steps) {
        std::string answer;
        if (s.what == step::write) {
            bytes data(static_cast<std::size_t>(s.value));
            for (BYTE& b : data)
                b = seed++;
            ULONG written = 0;
            HRESULT hr = stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
            // The HRESULT is part of the answer, so a wrapper that moves the right bytes but
            // returns another success code is noticed as well.
            answer = std::to_string(hr) + " wrote " + std::to_string(written);
        } else if (s.what == step::read) {
            bytes data(static_cast<std::size_t>(s.value));
            ULONG read = 0;
            HRESULT hr = stream->Read(data.data(), static_cast<ULONG>(data.size()), &read);
            answer = std::to_string(hr) + " read";
            // Only the bytes reported as read are listed, so a short read at the end of the stream
            // shows as a shorter answer.
            for (ULONG i = 0; i < read; ++i)
                answer += " " + std::to_string(data[i]);
        } else {
            LARGE_INTEGER move{};
            move.QuadPart = s.value;
            ULARGE_INTEGER reached{};
            HRESULT hr = stream->Seek(move, s.origin, &reached);
            // After a failed seek there is no position worth comparing, so the answer is the
            // HRESULT alone.
            answer = std::to_string(hr) + (SUCCEEDED(hr) ? " at " + std::to_string(reached.QuadPart) : "");
        }
        answers.push_back(answer);
    }
    return answers;
}

// Counts up from first and wraps at 256. With the default, the bytes a target holds already start
// at 100, while run's writes start at 1, so in the short cases old and new bytes can be told
// apart.
bytes counted(std::size_t n, BYTE first = 100) {
    bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<BYTE>(first + i);
    return out;
}

struct stream_case {
    const char* name;
    bytes before;   // what the target holds already
    LONGLONG start; // where the target stands when the wrapper comes
    std::vector<step> steps;
};

// Writes, seeks and reads of a backup's writers, each against a target of its own.
std::vector<stream_case> write_cases() {
    // The sizes come from the class itself, so the cases stay at its limits when these change.
    const LONGLONG big = static_cast<LONGLONG>(ryn::write_buffer::block_bytes);
    const LONGLONG direct = static_cast<LONGLONG>(ryn::write_buffer::direct_bytes);
    // Some cases traced: the prefix filled in by going back starts at 6, writes 4 + 20 bytes to
    // reach 30, returns to 6 for the prefix and goes on at 30. The bad seek asks for 2 - 5 = -3,
    // fails, and the next write must still land at 2. Across a block, big - 3 bytes and then 7
    // leave 4 bytes beyond the first block.
    return {
        {"small writes", {}, 0, {write_n(1), write_n(2), write_n(4), write_n(8)}},
        {"after bytes the target had", counted(10), 10, {write_n(3), seek_cur(0), write_n(5)}},
        {"within bytes the target had", counted(10), 4, {write_n(3), write_n(1)}},
        {"a length prefix filled in by going back",
         counted(6),
         6,
         {seek_cur(0), write_n(4), write_n(20), seek_cur(0), seek_set(6), write_n(4), seek_set(30),
          write_n(2)}},
        {"a length prefix filled in relative to the end",
         {},
         0,
         {write_n(4), write_n(9), seek_cur(-13), write_n(4), seek_cur(9), write_n(1)}},
        {"back to the start and staying there", counted(3), 3, {write_n(8), seek_set(3), write_n(2)}},
        {"a seek before what it holds",
         counted(10),
         10,
         {write_n(4), seek_set(2), write_n(1), seek_end(0), write_n(1)}},
        {"a seek past the end leaves a gap", {}, 0, {write_n(2), seek_cur(5), write_n(1)}},
        {"a seek from the end", counted(4), 0, {write_n(2), seek_end(-1), write_n(3)}},
        {"a read in between", counted(8), 0, {write_n(2), read_n(3), write_n(1)}},
        {"a bad seek", {}, 0, {write_n(2), seek_cur(-5), write_n(1)}},
        {"writes across a block",
         {},
         0,
         {write_n(big - 3), write_n(7), seek_set(1), write_n(1), seek_end(0), write_n(2)}},
        {"a write larger than a block", {}, 0, {write_n(5), write_n(big + 1), seek_cur(-2), write_n(1)}},
        {"a large write, then back into the small ones before it",
         counted(3),
         3,
         {write_n(6), write_n(direct), seek_set(5), write_n(2), seek_end(0), write_n(1)}},
        {"a large write over bytes held, after going back",
         {},
         0,
         {write_n(8), seek_set(2), write_n(direct), write_n(3)}},
    };
}

// Runs the cases on the wrapper over room (none when null) and on the target itself: the same answers, and
// the same bytes and position in the end.
void expect_same_as_the_target(std::vector<BYTE>* room) {
    for (const stream_case& c : write_cases()) {
        SCOPED_TRACE(c.name);
        // The reference: the same steps straight on a stream. The wrapper gets a second stream
        // with equal content and position, so that neither run sees the other's writes.
        com_ptr<IStream> plain = memory_stream(c.before, c.start);
        const std::vector<std::string> plain_answers = run(plain.get(), c.steps);

        com_ptr<IStream> target = memory_stream(c.before, c.start);
        com_ptr<ryn::write_buffer> buffer = ryn::write_buffer::over(target.get(), room);
        EXPECT_EQ(run(buffer.get(), c.steps), plain_answers);
        // Bytes may still be held in the buffer, and the target's position need not be the
        // caller's; both are compared only after the flush.
        ASSERT_EQ(buffer->flush(), S_OK);
        EXPECT_EQ(content_of(target.get()), content_of(plain.get()));
        EXPECT_EQ(position_of(target.get()), position_of(plain.get()));
    }
}

} // namespace

TEST(write_buffer, leaves_the_bytes_and_positions_that_the_same_calls_on_the_target_leave) {
    expect_same_as_the_target(nullptr);
}

// Over storage kept from one buffer to the next, whatever the buffers before it left there.
TEST(write_buffer, over_kept_storage_leaves_the_bytes_and_positions_that_the_target_leaves) {
    // The same storage serves all the cases one after the other, so bytes left by one would show
    // up in the next.
    std::vector<BYTE> room;
    expect_same_as_the_target(&room);
    // The storage comes back with its allocation but with no elements, so the next buffer need not
    // allocate a block.
    EXPECT_GE(room.capacity(), ryn::write_buffer::block_bytes);
    EXPECT_TRUE(room.empty());
}

TEST(write_buffer, hands_many_small_writes_to_the_target_in_few_calls) {
    // Declared before the buffer, so it is destroyed after it: the buffer refers to a stream on
    // the stack.
    counting_stream target(memory_stream());
    com_ptr<ryn::write_buffer> buffer = ryn::write_buffer::over(&target);
    bytes expected;
    for (std::uint32_t i = 0; i < 100000; ++i) {
        com::stream_write_u32(buffer.get(), i);
        // The expected bytes are built by hand with the low byte first: 258 gives 2, 1, 0, 0.
        for (int b = 0; b < 4; ++b)
            expected.push_back(static_cast<BYTE>(i >> (8 * b)));
    }
    ASSERT_EQ(buffer->flush(), S_OK);
    EXPECT_EQ(content_of(target.target()), expected);
    // 400,000 bytes in blocks of a mebibyte: one call.
    EXPECT_EQ(target.writes, 1);
    // Nothing went back or asked for a position, so the target need not be asked for its own.
    EXPECT_EQ(target.seeks, 0);
}

TEST(write_buffer, a_large_write_after_small_ones_reaches_the_target_as_it_came) {
    counting_stream target(memory_stream());
    com_ptr<ryn::write_buffer> buffer = ryn::write_buffer::over(&target);
    const bytes head = counted(16);
    // Head and body would fit into one block together. Without kept storage the body is still not
    // copied into the buffer, which is why two writes are expected below and not one.
    const bytes body = counted(400000, 7);
    com::stream_write_exact(buffer.get(), head.data(), static_cast<ULONG>(head.size()));
    com::stream_write_exact(buffer.get(), body.data(), static_cast<ULONG>(body.size()));
    ASSERT_EQ(buffer->flush(), S_OK);
    bytes expected = head;
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(content_of(target.target()), expected);
    // What was held, then the large write itself.
    EXPECT_EQ(target.writes, 2);
    EXPECT_EQ(target.seeks, 0);
}

// Over kept storage the held bytes and a large write after them reach the target in one call; a write
// beyond a block still goes on its own after them.
TEST(write_buffer, over_kept_storage_a_large_write_after_small_ones_goes_with_them) {
    std::vector<BYTE> room;
    const bytes head = counted(16);
    const std::size_t block = ryn::write_buffer::block_bytes;
    // The limit lies at exactly one block: 16 bytes of head and block - 16 of body fill it and go
    // out in one call, one byte more makes it two. The first size comes again at the end, to show
    // that the storage still serves after a write that went past it.
    const struct {
        std::size_t body;
        int writes;
    } cases[] = {{400000, 1}, {block - head.size(), 1}, {block - head.size() + 1, 2}, {400000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        counting_stream target(memory_stream());
        com_ptr<ryn::write_buffer> buffer = ryn::write_buffer::over(&target, &room);
        const bytes body = counted(c.body, 7);
        com::stream_write_exact(buffer.get(), head.data(), static_cast<ULONG>(head.size()));
        com::stream_write_exact(buffer.get(), body.data(), static_cast<ULONG>(body.size()));
        ASSERT_EQ(buffer->flush(), S_OK);
        // The buffer hands the storage back when it goes, so it is released before the checks on
        // room.
        buffer.reset();
        bytes expected = head;
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(content_of(target.target()), expected);
        EXPECT_EQ(target.writes, c.writes);
        EXPECT_EQ(target.seeks, 0);
        // The storage is back, emptied, for the next buffer.
        EXPECT_TRUE(room.empty());
        EXPECT_GE(room.capacity(), block);
    }
}

TEST(write_buffer, a_failing_target_fails_the_flush_and_every_later_call) {
    counting_stream target(memory_stream());
    com_ptr<ryn::write_buffer> buffer = ryn::write_buffer::over(&target);
    // These four bytes are only held, so the write succeeds; the target's failure first shows in
    // the flush.
    com::stream_write_u32(buffer.get(), 7);
    target.fail_writes = true;
    EXPECT_EQ(buffer->flush(), STG_E_WRITEFAULT);
    // The target would take writes again, but the held bytes did not get there. Accepting more
    // would leave a gap, so the first error stays the answer to every call that follows.
    target.fail_writes = false;
    // Starts at 5 to show that a failed write sets the count to zero and does not leave the
    // caller's value.
    ULONG written = 5;
    EXPECT_EQ(buffer->Write("x", 1, &written), STG_E_WRITEFAULT);
    EXPECT_EQ(written, 0u);
    LARGE_INTEGER zero{};
    EXPECT_EQ(buffer->Seek(zero, STREAM_SEEK_CUR, nullptr), STG_E_WRITEFAULT);
    EXPECT_EQ(buffer->flush(), STG_E_WRITEFAULT);
    EXPECT_TRUE(content_of(target.target()).empty());
}

TEST(read_ahead, answers_the_reads_and_positions_that_the_same_calls_on_the_target_answer) {
    const LONGLONG block = static_cast<LONGLONG>(ryn::read_ahead::block_bytes);
    // Three blocks and a rest of 17 bytes, so that there are block limits to cross and the last
    // block is a short one.
    const bytes large = counted(static_cast<std::size_t>(3 * block + 17));
    // Some cases traced: past the end, ten bytes answer reads of 4, 10 and 1 with 4, 6 and 0
    // bytes, and the position stays at 10. The step back over the start of a block reads from
    // block - 6 to block + 10, returns to block - 6, reads on to block + 14 and then goes back 70
    // to block - 56. After the read larger than a block the position is 2 * block + 1, and the
    // step of 4 goes back into the block before.
    const std::vector<stream_case> cases = {
        {"small reads", counted(40), 0, {read_n(1), read_n(2), read_n(4), read_n(8)}},
        {"from where the target stands", counted(40), 9, {read_n(3), seek_cur(0), read_n(2)}},
        {"past the end", counted(10), 0, {read_n(4), read_n(10), read_n(1), seek_cur(0)}},
        {"bytes left measured at the end and back",
         counted(50),
         5,
         {read_n(4), seek_cur(0), seek_end(0), seek_set(9), read_n(3)}},
        {"a skip forward and back",
         counted(60),
         0,
         {read_n(2), seek_cur(30), read_n(2), seek_cur(-20), read_n(1)}},
        {"a skip past the end", counted(10), 0, {read_n(2), seek_cur(30), read_n(2)}},
        {"a bad seek", counted(10), 0, {read_n(2), seek_cur(-5), read_n(1)}},
        {"a write in between", counted(20), 0, {read_n(2), write_n(3), read_n(2)}},
        {"across blocks", large, 0, {read_n(block - 2), read_n(5), seek_cur(-4), read_n(6)}},
        {"a read larger than a block", large, 0, {read_n(3), read_n(block + 9), read_n(2)}},
        {"a step back after a read larger than a block",
         large,
         0,
         {read_n(5), read_n(block - 5), read_n(block + 1), seek_cur(-4), read_n(6)}},
        {"a step back over the start of a block",
         large,
         0,
         {read_n(block - 6), read_n(16), seek_cur(-16), read_n(20), seek_cur(-70), read_n(3)}},
        {"a skip past the block",
         large,
         0,
         {read_n(3), seek_cur(2 * block), read_n(2), seek_set(1), read_n(1)}},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        com_ptr<IStream> plain = memory_stream(c.before, c.start);
        const std::vector<std::string> plain_answers = run(plain.get(), c.steps);

        com_ptr<IStream> target = memory_stream(c.before, c.start);
        com_ptr<ryn::read_ahead> reader = ryn::read_ahead::over(target.get());
        EXPECT_EQ(run(reader.get(), c.steps), plain_answers);
        // The reader has taken more from the target than it was asked for. give_back sets the
        // target to where the caller's reads ended, and without it the positions below would
        // differ.
        EXPECT_EQ(reader->give_back(), S_OK);
        EXPECT_EQ(position_of(target.get()), position_of(plain.get()));
        // The contents matter too, because one case writes through the reader.
        EXPECT_EQ(content_of(target.get()), content_of(plain.get()));
    }
}

// A module looks for a marked section after its record: it reads the bytes of a mark and steps back over
// them when they are not one, also where they began in the block before, and the target is not asked.
TEST(read_ahead, steps_back_over_a_look_ahead_without_asking_the_target) {
    const std::size_t block = ryn::read_ahead::block_bytes;
    const bytes content = counted(2 * block);
    // Three places for the 16 bytes of the look: well inside the first block, from 5 bytes before
    // its end into the second, and right at the start of the second.
    for (std::size_t before : {std::size_t{4}, block - 5, block}) {
        SCOPED_TRACE(before);
        counting_stream target(memory_stream(content));
        com_ptr<ryn::read_ahead> reader = ryn::read_ahead::over(&target);
        bytes skipped(before);
        ASSERT_EQ(com::stream_read(reader.get(), skipped.data(), static_cast<ULONG>(before)), before);
        BYTE look[16];
        ASSERT_EQ(com::stream_read(reader.get(), look, sizeof look), sizeof look);
        LARGE_INTEGER back{};
        back.QuadPart = -static_cast<LONGLONG>(sizeof look);
        ASSERT_EQ(reader->Seek(back, STREAM_SEEK_CUR, nullptr), S_OK);
        // The step back was answered from bytes still held, even where the look began in the block
        // before.
        EXPECT_EQ(target.seeks, 0);
        // The next byte is the first one of the look again, so the step back went neither too far
        // nor too short.
        EXPECT_EQ(com::stream_read_u8(reader.get()), content[before]);
    }
}

TEST(read_ahead, answers_many_small_reads_and_position_checks_in_few_calls) {
    bytes content;
    for (std::uint32_t i = 0; i < 100000; ++i)
        for (int b = 0; b < 4; ++b)
            content.push_back(static_cast<BYTE>(i >> (8 * b)));
    counting_stream target(memory_stream(content));
    com_ptr<ryn::read_ahead> reader = ryn::read_ahead::over(&target);
    LARGE_INTEGER zero{};
    for (std::uint32_t i = 0; i < 100000; ++i) {
        ASSERT_EQ(com::stream_read_u32(reader.get()), i);
        ULARGE_INTEGER here{};
        // Asks for the position after every value, as a module does that keeps track of how far it
        // has read: 4 after the first value, 8 after the second.
        ASSERT_EQ(reader->Seek(zero, STREAM_SEEK_CUR, &here), S_OK);
        ASSERT_EQ(here.QuadPart, 4ull * (i + 1));
    }
    // 400,000 bytes in blocks of 256 KiB, the last read finding the end; the position asked once.
    EXPECT_EQ(target.reads, 2);
    EXPECT_EQ(target.seeks, 1);
}
