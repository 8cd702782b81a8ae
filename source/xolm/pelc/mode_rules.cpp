/*
 * Keeps the accepted combinations of FEC type, modulation and FEC rate, each with its band of data
 * rates, and answers lookups in them. The row checks in the header call find with three codes and
 * throw when it returns null; write_mode_message then turns the codes carried by that error into a
 * sentence. The bitrate check uses the row found for its limits as well. All data here is
 * constant, so no call depends on an earlier one.
 */
#include "mode_rules.h"

namespace pelc::modes {

namespace {

using namespace fec_rate;
namespace t = fec_type;
namespace m = modulation;

// Columns are FEC type, modulation, FEC rate, minimum and maximum. No row has sequential or
// sequential_rs, so find refuses these two types with every modulation and rate.
constexpr mode_row rows[] = {
    {t::none, m::bpsk, r1_1, 4800, 3000000},         {t::none, m::qpsk, r1_1, 9600, 6000000},
    {t::viterbi, m::bpsk, r1_2, 2400, 1500000},      {t::viterbi, m::qpsk, r1_2, 4800, 3000000},
    {t::viterbi, m::qpsk, r3_4, 7200, 4500000},      {t::viterbi, m::qpsk, r7_8, 8400, 5250000},
    {t::viterbi, m::oqpsk, r1_2, 4800, 3000000},     {t::viterbi, m::oqpsk, r3_4, 7200, 4500000},
    {t::viterbi, m::oqpsk, r7_8, 8400, 5250000},     {t::viterbi_rs, m::bpsk, r1_2, 2400, 1500000},
    {t::viterbi_rs, m::qpsk, r1_2, 4300, 3000000},   {t::viterbi_rs, m::qpsk, r3_4, 6500, 4500000},
    {t::viterbi_rs, m::qpsk, r7_8, 7500, 5250000},   {t::viterbi_rs, m::oqpsk, r1_2, 4300, 3000000},
    {t::viterbi_rs, m::oqpsk, r3_4, 6500, 4500000},  {t::viterbi_rs, m::oqpsk, r7_8, 7500, 5250000},
    {t::viterbi_rs, m::qam16, r3_4, 13000, 9000000}, {t::viterbi_rs, m::qam16, r7_8, 16800, 9980000},
    {t::tcm_rs, m::psk8, r2_3, 8700, 6000000},       {t::turbo, m::bpsk, r5_16, 2400, 937500},
    {t::turbo, m::bpsk, r21_44, 2400, 1431818},      {t::turbo, m::qpsk, r21_44, 4800, 2863636},
    {t::turbo, m::qpsk, r3_4, 7200, 4500000},        {t::turbo, m::qpsk, r7_8, 8400, 5250000},
    {t::turbo, m::qpsk, r0_95, 9100, 5700000},       {t::turbo, m::oqpsk, r21_44, 4800, 2863636},
    {t::turbo, m::oqpsk, r3_4, 7200, 4500000},       {t::turbo, m::oqpsk, r7_8, 8400, 5250000},
    {t::turbo, m::oqpsk, r0_95, 9100, 5700000},      {t::turbo, m::psk8, r3_4, 10800, 6750000},
    {t::turbo, m::psk8, r7_8, 13600, 7875000},       {t::turbo, m::psk8, r0_95, 15300, 8550000},
    {t::turbo, m::qam8, r3_4, 10800, 6750000},       {t::turbo, m::qam8, r7_8, 13600, 7875000},
    {t::turbo, m::qam8, r0_95, 15300, 8550000},      {t::turbo, m::qam16, r3_4, 14400, 9000000},
    {t::turbo, m::qam16, r7_8, 16800, 9980000},
};
// Adding or dropping a row stops the build until this number is changed too.
static_assert(std::size(rows) == 37);

// The position is the code, so the words follow the enum and not the size: qam16 is 4 and qam8 is
// 5.
constexpr const char* modulation_words[] = {"BPSK", "QPSK", "OQPSK", "8PSK", "16-QAM", "8-QAM"};
constexpr const char* fec_type_words[] = {
    "None", "Viterbi", "Viterbi + RS", "Sequential", "Sequential + RS", "TCM + RS", "Turbo"};
constexpr const char* fec_rate_words[] = {"5/16 Rate", "21/44 Rate", "1/2 Rate", "2/3 Rate",
                                          "3/4 Rate",  "7/8 Rate",   ".95 Rate", "1/1 Rate"};

// N comes from the array passed in, so each list is bounded by its own length; modulation code 6
// yields the unknown text.
template <std::size_t N>
const char* word(const char* const (&words)[N], std::uint64_t code, const char* unknown) noexcept {
    return code < N ? words[code] : unknown;
}

} // namespace

std::span<const mode_row> table() noexcept {
    return rows;
}

const mode_row* find(std::uint8_t type, std::uint8_t mod, std::uint8_t rate) noexcept {
    // The first match wins, so a second row with the same three codes would never be reached.
    for (const mode_row& row : rows)
        if (row.fec_type == type && row.modulation == mod && row.fec_rate == rate)
            return &row;
    return nullptr;
}

void write_mode_message(io::text::write_range& out, refused kind, std::uint64_t mod, std::uint64_t type,
                        std::uint64_t rate) noexcept {
    const char* m = word(modulation_words, mod, "unknown-modulation-type");
    const char* t = word(fec_type_words, type, "unknown-fec-type");
    const char* r = word(fec_rate_words, rate, "unknown-fec-rate");
    // For modulation 1, type 6 and rate 2, fec_type gives "Turbo FEC is not supported at 1/2 Rate
    // with QPSK modulation", and fec_rate gives "1/2 Rate is not supported with Turbo FEC and QPSK
    // modulation".
    switch (kind) {
    case refused::modulation:
        out.write(m), out.write(" modulation is unsupported with "), out.write(t), out.write(", "),
            out.write(r), out.write(" FEC");
        break;
    case refused::fec_type:
        out.write(t), out.write(" FEC is not supported at "), out.write(r), out.write(" with "), out.write(m),
            out.write(" modulation");
        break;
    case refused::fec_rate:
        out.write(r), out.write(" is not supported with "), out.write(t), out.write(" FEC and "),
            out.write(m), out.write(" modulation");
        break;
    }
}

} // namespace pelc::modes
