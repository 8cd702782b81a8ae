// The RT3180 and MOKA models against bytes written out by hand: command answers, group writes, reports.
#include "modem_model.h"

#include <gtest/gtest.h>

namespace unitsim {
namespace {

// Runs one block through answer_block, with 7 as the number that comes back in the last byte of
// the identity item. The note is replaced on every call that asks for it, so text from an earlier
// command cannot linger.
bytes answer(modem_model& unit, std::uint8_t command, bytes payload, std::string* note = nullptr) {
    std::string told;
    const auto item = answer_block(unit, 7, block{command, std::move(payload)}, told);
    if (note)
        *note = told;
    EXPECT_TRUE(item) << int(command);
    // A missing item has already been recorded as a failure; the 0xEE byte lets the caller's
    // comparison go on without reading an empty optional.
    return item.value_or(bytes{0xEE});
}

TEST(unitsim_models, registration_commands_answer_from_the_units_data) {
    modem_model rt(unit_model::rt3180);
    rt.name = "west gate";
    rt.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The identity item is 28 bytes: the name padded with zeros to 24, the model byte 0x3A at 24,
    // and the number passed by answer() at 27.
    bytes identity(28, 0);
    std::copy_n("west gate", 9, identity.begin());
    identity[24] = 0x3A;
    identity[27] = 7;
    EXPECT_EQ(answer(rt, 11, {}), identity);
    EXPECT_EQ(answer(rt, 28, {}), (bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(answer(rt, 16, {}), bytes{});

    std::string note;
    EXPECT_EQ(answer(rt, 27, {0x0A}, &note), bytes{});
    EXPECT_EQ(rt.heartbeat_period, 10);
    // The payload is a big-endian number: 0x0000012C is 300, which shows only in the note.
    EXPECT_EQ(answer(rt, 31, {0x00, 0x00, 0x01, 0x2C}, &note), bytes{});
    EXPECT_EQ(note, "auto-home 300");
    EXPECT_EQ(answer(rt, 20, {0x00, 0x0F}, &note), bytes{});
    EXPECT_EQ(rt.alarm_mask, (bytes{0x00, 0x0F}));
    EXPECT_EQ(answer(rt, 9, {0x01}, &note), bytes{});
    EXPECT_EQ(note, "reset 1");
    EXPECT_EQ(answer(rt, 10, {}, &note), bytes{});

    modem_model moka(unit_model::moka);
    EXPECT_EQ(answer(moka, 11, {})[24], 0x80);
    // Calls answer_block directly because no item is the expected result here, and answer() would
    // count that as a failure.
    std::string ignored;
    EXPECT_FALSE(answer_block(moka, 7, block{8, {0x00, 0x22}}, ignored));
}

TEST(unitsim_models, parameter_groups_are_read_and_written_by_their_wire_bits) {
    modem_model rt(unit_model::rt3180);
    // Group 34: carrier state, modulation, spectrum invert, frequency, power.
    rt.groups[34] = {0x00, 0x2D, 0x00, 0x00, 0x00, 0x10, 0x00, 0x05};
    // A two-byte payload is a read: the address byte and the group, 34 here. The answer repeats
    // both, adds a zero byte and then the kept data. A longer payload is a write, and its answer
    // is the three leading bytes alone.
    EXPECT_EQ(answer(rt, 8, {0x00, 34}),
              (bytes{0x00, 34, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x00, 0x10, 0x00, 0x05}));

    // Wire bit 1 (modulation 4) and bit 3 (frequency): the rest stays.
    std::string note;
    EXPECT_EQ(answer(rt, 8, {0x00, 34, 0x0A, 0x10, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF}, &note),
              (bytes{0x00, 34, 0x00}));
    EXPECT_EQ(note, "write 34 0a1011223344ffff");
    // The flag byte 0x0A selects bits 1 and 3 and is not stored. Modulation fills bits 2 to 4 of
    // its byte, so 0x2D keeps 0x21 and takes 0x10, giving 0x31. The FF FF sent for power is
    // ignored because its flag is clear.
    EXPECT_EQ(rt.groups[34], (bytes{0x00, 0x31, 0x11, 0x22, 0x33, 0x44, 0x00, 0x05}));

    // Group 35 writes split bytes: FEC rate (bit 2) in byte 2, interleaver depth (bit 13) in byte 5.
    rt.groups[35] = {0x00, 0x00, 0x43, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(write_group(rt, 35, bytes{0x04, 0x20, 0x1C, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00}));
    // Flag bits count from the low bit of the first byte, so bit 13 is 0x20 in the second. The
    // neighbours in a shared byte survive: 0x43 gains 0x1C and becomes 0x5F, 0x03 gains 0x0C and
    // becomes 0x0F.
    EXPECT_EQ(rt.groups[35], (bytes{0x00, 0x00, 0x5F, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00}));

    // Read-only groups and wrong lengths are refused; the kept data stays.
    EXPECT_FALSE(write_group(rt, 4, bytes{0xFF, 0x01, 0x02, 0x03}));
    EXPECT_FALSE(write_group(rt, 2, bytes{0xFF, 0x01}));
    answer(rt, 8, {0x00, 4, 0xFF, 0x01, 0x02, 0x03}, &note);
    EXPECT_EQ(note, "refused write 4 ff010203");
    EXPECT_EQ(rt.groups[4], bytes(4, 0x00));

    // Every group of the table is kept at its length; the status group names the model.
    for (const std::uint8_t id : {0, 1, 2, 3, 4, 5, 6, 7, 32, 33, 34, 35, 36, 48, 49, 50, 51, 96, 97, 98})
        EXPECT_EQ(rt.groups[id].size(), group_length(id)) << int(id);
    // The model name takes 12 characters from offset 30, padded with spaces rather than zeros.
    EXPECT_EQ(std::string(rt.groups[0].begin() + 30, rt.groups[0].begin() + 42), "RT3180      ");
}

TEST(unitsim_models, reports_carry_their_elements) {
    modem_model rt(unit_model::rt3180);
    rt.modulator = false;
    rt.groups[4] = {0x00, 0x01, 0x00, 0x10};
    rt.groups[33] = {0x00, 0x80};
    rt.groups[49] = {0x00, 0x00, 0x02, 0x40};
    const bytes header{0x00, 'I', 0x00, 0x3A, 0x00};
    auto report = [&](const modem_model& unit, bytes elements) {
        return write_report(unit, 0x7F000005, 9, elements).value_or(bytes{0xEE});
    };
    // After the element count, an element is its id, a length byte and its data. Element 66 copies
    // bytes 1 to 3 of group 4 (01 00 10), 67 the last byte of group 33, and 68 the last two bytes
    // of group 49.
    bytes expected = header;
    expected.insert(expected.end(), {0x08, 0x00, 0x00, 0x01, 0x08, 0x7F, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF,
                                     0x00, 0x03, 0x02, 0x00, 0x09, 0x04, 0x00, 0x41, 0x01, 0x10, 0x42, 0x03,
                                     0x01, 0x00, 0x10, 0x43, 0x01, 0x80, 0x44, 0x02, 0x02, 0x40});
    EXPECT_EQ(report(rt, {0, 1, 3, 4, 65, 66, 67, 68}), expected);

    // Elements 69 and 70 gather fields from several groups. Element 69 starts with 00 01 E2 40
    // (123456) from group 35 and takes the frequency 3B 9A CA 00 and the power FF F6, a signed
    // -10, from group 34.
    rt.groups[34] = {0x00, 0x0E, 0x3B, 0x9A, 0xCA, 0x00, 0xFF, 0xF6};
    rt.groups[35] = {0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE2, 0x40};
    rt.groups[48] = {0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    rt.groups[50] = {0x00, 0x03, 0x3B, 0x9A, 0xCA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    rt.groups[51] = {0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x25, 0x80};
    expected = header;
    expected.insert(expected.end(), {0x02,                                                             //
                                     0x45, 0x0F, 0x00, 0x01, 0xE2, 0x40, 0x02, 0x3B, 0x9A, 0xCA, 0x00, //
                                     0xFF, 0xF6, 0x03, 0x03, 0x00, 0x02,                               //
                                     0x46, 0x0F, 0x00, 0x00, 0x25, 0x80, 0x00, 0x3B, 0x9A, 0xCA, 0x01, //
                                     0x00, 0x64, 0x03, 0x02, 0x00, 0x01});
    EXPECT_EQ(report(rt, {69, 70}), expected);

    // Element 66 means something else on this model: four signed four-byte numbers in the order
    // longitude, latitude, heading, speed, with -1 sent as FF FF FF FF.
    modem_model moka(unit_model::moka);
    moka.longitude = 1;
    moka.latitude = 2;
    moka.heading = 3;
    moka.speed = -1;
    expected = {0x00, 'I',  0x00, 0x80, 0x00, 0x02, 0x00, 0x00, 0x42, 0x10, 0x00, 0x00, 0x00,
                0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(report(moka, {0, 66}), expected);
    EXPECT_FALSE(write_report(moka, 0x7F000005, 9, bytes{4}));
    EXPECT_FALSE(write_report(rt, 0x7F000005, 9, bytes{71}));
}

TEST(unitsim_models, qx_groups_are_kept_per_address_byte_and_written_by_their_wire_bits) {
    modem_model qx(unit_model::qx404l);
    EXPECT_EQ(answer(qx, 11, {})[24], '7');
    // Group 135 of slot 2: power control (bit 0) and the LO frequency (bit 4) written; the high current
    // limit (bit 2 clear) stays.
    bytes lnb(18, 0);
    // 0x11 sets flag bits 0 and 4. Byte 6 is filled in although its flag is clear, to show that it
    // is not taken.
    lnb[0] = 0x11;
    lnb[2] = 0xFF;
    lnb[6] = 0x12;
    lnb[10] = 0x34;
    lnb[11] = 0x56;
    std::string note;
    EXPECT_EQ(answer(
                  qx, 8,
                  [&] {
                      bytes p{2, 135};
                      p.insert(p.end(), lnb.begin(), lnb.end());
                      return p;
                  }(),
                  &note),
              (bytes{2, 135, 0}));
    EXPECT_EQ(note.substr(0, 12), "write 2:135 ");
    // Data starts after three leading bytes, so lnb[10] and lnb[11] come back at positions 13 and
    // 14. Power control is two bits wide, so the 0xFF sent for it reads as 0x03. The flag bytes
    // read as zero.
    bytes read_back{2, 135, 0, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x56, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(answer(qx, 8, {2, 135}), read_back);
    // Another slot keeps its own group.
    EXPECT_EQ(answer(qx, 8, {3, 135}),
              (bytes{3, 135, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The store/load locations have no flag: always written. A read-only group, a wrong length and a group
    // of another model are refused.
    bytes store(12, 0);
    store[4] = 3;
    store[5] = 4;
    bytes write{0, 1};
    write.insert(write.end(), store.begin(), store.end());
    answer(qx, 8, write);
    // Position 7 is the three leading bytes plus offset 4 of the data, where the 3 was put.
    EXPECT_EQ(answer(qx, 8, {0, 1})[7], 3);
    EXPECT_EQ(answer(qx, 8, {0, 131, 0, 0, 0xFF, 0xFF, 0, 0}, &note), (bytes{0, 131, 0}));
    EXPECT_EQ(note, "refused write 0:131 0000ffff0000");
    EXPECT_EQ(answer(qx, 8, {0, 5, 0x01, 0x00, 0x07}, &note), (bytes{0, 5, 0}));
    EXPECT_EQ(note, "refused write 0:5 010007");
    EXPECT_EQ(answer(qx, 8, {0, 193}, &note), (bytes{0, 193, 0}));
    EXPECT_EQ(note, "read 0:193 unknown");

    // The same two group numbers tell the models apart: this one knows 193, with 14 bytes of data,
    // and does not know 71.
    modem_model qx410i(unit_model::qx410i);
    EXPECT_EQ(answer(qx410i, 8, {1, 71}, &note), (bytes{1, 71, 0}));
    EXPECT_EQ(note, "read 1:71 unknown");
    EXPECT_EQ(answer(qx410i, 8, {1, 193}).size(), 3u + 14);
    // A model name may map to a sibling's model, and a name that is not recognised gives plain
    // rather than an error.
    EXPECT_EQ(model_named("qx402i"), unit_model::qx404i);
    EXPECT_EQ(model_named("qx403"), unit_model::plain);
}

} // namespace
} // namespace unitsim
