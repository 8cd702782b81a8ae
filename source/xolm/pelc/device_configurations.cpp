/*
 * Describes modem parameter blocks as tables fixed at compile time and binds one of them to a
 * device on request. Each spec joins a record layout, its field rows and groups, and a creator
 * function that maps a field's value type to the code making its row. A creator tries its model's
 * own cases first and falls back to the ones common to all models. The device type passed in
 * selects the pair of block type and spec from which the configuration is made.
 */
#include "device_configurations.h"

#include "block_rows.h"
#include "device_types.h"
#include "mode_rules.h"

#include <panekit/config/configuration.h>
#include <panekit/config/text_values.h>

#include <xolm/core/device_records.h>
#include <xolm/core/receive_quality.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/labels/models.h>
#include <foundation/model_numbers.h>

namespace pelc {

// Kept apart from the other configuration classes, which name their pieces alike.
namespace device_classes {

namespace {

namespace cfg = ui::config;
namespace records = tarnwick::parameters;
namespace dt = tarnwick::datatypes;
using records::device_rows::value;

// The creator of a row that offers an enumeration's options for a field stored in one byte. A
// validator is passed only where a choice needs a check; otherwise the null validator stands in.
template <class Traits, class Validator = cfg::null_validator<enumeration<Traits>>>
constexpr cfg::row_creator option_of = &cfg::option_row<enumeration<Traits>, std::uint8_t, Validator>;
// Like option_of, with simple_status as a further argument, so the row also carries a status. The
// validator has to be spelled out here because the status parameter comes after it.
template <class Traits>
constexpr cfg::row_creator alarm_of =
    &cfg::option_row<enumeration<Traits>, std::uint8_t, cfg::null_validator<enumeration<Traits>>,
                     cfg::simple_status<enumeration<Traits>>>;
// Takes the stored type from the traits, so a field's width follows its model's definition; the
// option creators above fix it at one byte.
template <class Traits, class Validator = cfg::null_validator<number<Traits>>>
constexpr cfg::row_creator number_of = &cfg::text_row<number<Traits>, typename Traits::value_type, Validator>;

// The values every model shows alike.
constexpr blocks::choice common_creator(value type, std::size_t width) {
    // Reached only from the default branches of the model creators, so a case added here has no
    // effect for a model that handles the same value itself.
    switch (type) {
    case value::text:
        // The only case that looks at the width: a text field of 4 bytes gets a row, and one of
        // another width gets the empty choice.
        return width == 4 ? blocks::made(&cfg::text_row<cfg::fixed_len_string<4>, char[4]>)
                          : blocks::choice{};
    case value::rx_ebno:
        return blocks::made(&cfg::text_row<dt::rx_ebno, std::uint8_t>);
    case value::est_ber:
        return blocks::made(&cfg::text_row<dt::est_ber, std::uint16_t>);
    case value::max_pli:
    case value::percentage:
        return blocks::made(&cfg::text_row<integer<unsigned char>, std::uint8_t>);
    case value::address:
        return blocks::made(&cfg::text_row<integer<unsigned short>, std::uint16_t>);
    // Signed, unlike its neighbours: a stored byte 0xF6 reads as -10, not 246.
    case value::temperature:
        return blocks::made(&cfg::text_row<integer<signed char>, std::int8_t>);
    // A value type that neither the model nor this switch knows ends as an empty choice; nothing
    // is thrown here.
    default:
        return {};
    }
}

// The enumerations, numbers and checks that the four models name alike, each the model's own type.
#define KRX_OPTION_CASE(name, traits)                                                                        \
    case value::name:                                                                                        \
        return blocks::made(option_of<m::traits>);
// Builds the traits name from the value name, so the two must match: freq_offset needs
// m::freq_offset_traits. The option macro takes the traits separately because they can differ, as
// scrambler and scrambler_type_traits do.
#define KRX_NUMBER_CASE(name)                                                                                \
    case value::name:                                                                                        \
        return blocks::made(number_of<m::name##_traits>);
// Expands inside a switch on value, in a function where m is an alias of the model's namespace.
// The text is the same for each model, but the traits and validators it names are found through m.
// A value listed here must not have a case of its own in a creator that uses the macro, since
// duplicate case labels don't compile.
#define KRX_MODEL_CASES                                                                                      \
    case value::alarm_status:                                                                                \
        return blocks::made(alarm_of<m::alarm_status_traits>);                                               \
    case value::modulation:                                                                                  \
        return blocks::made(option_of<m::modulation_type_traits, m::modulation_validator>);                  \
    case value::fec_type:                                                                                    \
        return blocks::made(option_of<m::fec_type_traits, m::fectype_validator>);                            \
    case value::fec_rate:                                                                                    \
        return blocks::made(option_of<m::fec_rate_traits, m::fecrate_validator>);                            \
    case value::abs_datarate:                                                                                \
        return blocks::made(number_of<m::abs_datarate_traits, m::bitrate_validator>);                        \
        KRX_OPTION_CASE(spec_inv, spec_inv_traits)                                                           \
        KRX_OPTION_CASE(scrambler, scrambler_type_traits)                                                    \
        KRX_OPTION_CASE(data_invert, data_invert_traits)                                                     \
        KRX_OPTION_CASE(lock_status, lock_status_traits)                                                     \
        KRX_NUMBER_CASE(freq_offset)                                                                         \
        KRX_NUMBER_CASE(ebno_alarm_pt)
// What the two QX410 models have in common beyond the shared cases. Power, sweep range and
// frequency are left out because their limits differ between the two, so each creator writes those
// cases itself.
#define KRX_QX410_CASES                                                                                      \
    KRX_OPTION_CASE(enable_flag, enable_flag_traits)                                                         \
    KRX_OPTION_CASE(alarm_mask, alarm_mask_traits)                                                           \
    KRX_OPTION_CASE(carrier_control, carrier_control_traits)                                                 \
    KRX_OPTION_CASE(tx_rts, tx_rts_traits)                                                                   \
    KRX_OPTION_CASE(tx_clk_src, tx_clk_src_traits)                                                           \
    KRX_OPTION_CASE(rx_clk_src, rx_clk_src_traits)                                                           \
    KRX_OPTION_CASE(buffer_size, buffer_size_traits)                                                         \
    KRX_OPTION_CASE(cntr_buf, cntr_buf_traits)                                                               \
    KRX_NUMBER_CASE(rx_rsl)

// Runs the chain for one field: shared cases, QX410 cases, the model's own, then common_creator.
// For example, fec_rate is answered by the shared cases with this model's fecrate_validator, while
// est_ber matches no case here and gets its row from common_creator.
constexpr blocks::choice qx410i_creator(value type, std::size_t width) {
    namespace m = dt::QX410I;
    switch (type) {
        KRX_MODEL_CASES
        KRX_QX410_CASES
        KRX_OPTION_CASE(aupc_m_pwr_act, aupc_m_pwr_act_traits)
        KRX_OPTION_CASE(aupc_unlck_act, aupc_unlck_act_traits)
        KRX_NUMBER_CASE(target_ebno)
    case value::abs_frequency:
        // The limits type takes the validator's place in number_of, so this row is checked against
        // the QX410I's own range. The power and sweep rows below work the same way.
        return blocks::made(number_of<m::abs_frequency_traits, limits::qx410i_frequency>);
    case value::tx_pwr_level:
        return blocks::made(number_of<m::tx_pwr_level_traits, limits::qx410i_power>);
    case value::sweep_range:
        return blocks::made(number_of<m::sweep_range_traits, limits::qx410i_sweep>);
    default:
        return common_creator(type, width);
    }
}

// Differs from the QX410I creator in its alias, its limits and its own cases: it has LNB, BUC,
// current and voltage values, and none for aupc_m_pwr_act, aupc_unlck_act or target_ebno. Those
// three would fall through to common_creator and come back empty, so a row table using this
// creator should not contain them.
constexpr blocks::choice qx410l_creator(value type, std::size_t width) {
    namespace m = dt::QX410L;
    switch (type) {
        KRX_MODEL_CASES
        KRX_QX410_CASES
        KRX_OPTION_CASE(lnb_power, lnb_power_traits)
        KRX_NUMBER_CASE(carrier_delay)
        KRX_NUMBER_CASE(current_limit)
        KRX_NUMBER_CASE(lo_frequency)
        KRX_NUMBER_CASE(buc_power)
        KRX_NUMBER_CASE(voltage)
    case value::abs_frequency:
        return blocks::made(number_of<m::abs_frequency_traits, limits::qx410l_frequency>);
    case value::tx_pwr_level:
        return blocks::made(number_of<m::tx_pwr_level_traits, limits::qx410l_power>);
    case value::sweep_range:
        return blocks::made(number_of<m::sweep_range_traits, limits::qx410l_sweep>);
    default:
        return common_creator(type, width);
    }
}

// Defines a whole creator, since the two QX404 models differ only in namespace and frequency
// limits. It leaves out the QX410 cases and lists the values it needs. Sweep range and transmit
// power are plain numbers here, without the limits the QX410 creators apply. The model argument is
// used as a namespace under dt, and the frequency argument as a name under limits.
#define KRX_QX404_CREATOR(function, model, frequency)                                                        \
    constexpr blocks::choice function(value type, std::size_t width) {                                       \
        namespace m = dt::model;                                                                             \
        switch (type) {                                                                                      \
            KRX_MODEL_CASES                                                                                  \
            KRX_OPTION_CASE(enable_flag, enable_flag_traits)                                                 \
            KRX_OPTION_CASE(alarm_mask, alarm_mask_traits)                                                   \
            KRX_OPTION_CASE(lnb_power, lnb_power_traits)                                                     \
            KRX_NUMBER_CASE(sweep_range)                                                                     \
            KRX_NUMBER_CASE(tx_pwr_level)                                                                    \
            KRX_NUMBER_CASE(current_limit)                                                                   \
            KRX_NUMBER_CASE(lo_frequency)                                                                    \
        case value::abs_frequency:                                                                           \
            return blocks::made(number_of<m::abs_frequency_traits, limits::frequency>);                      \
        default:                                                                                             \
            return common_creator(type, width);                                                              \
        }                                                                                                    \
    }

// The macros are undefined right after these two uses, so a further creator has to be placed above
// the #undef lines.
KRX_QX404_CREATOR(qx404i_creator, QX404I, qx404i_frequency)
KRX_QX404_CREATOR(qx404l_creator, QX404L, qx404l_frequency)

#undef KRX_QX404_CREATOR
#undef KRX_QX410_CASES
#undef KRX_MODEL_CASES
#undef KRX_NUMBER_CASE
#undef KRX_OPTION_CASE

using device_spec = blocks::class_spec<records::device_rows::field_row, value>;
namespace rows = records::device_rows;
namespace layouts = records::device_layout;

// Each set holds the message for one kind of block: both modulators use this one, while the
// demodulators have one per model family.
constexpr std::u16string_view modulator_set[] = {rows::modulator_masks_message};
constexpr std::u16string_view qx410_demodulator_set[] = {rows::qx410_demodulator_masks_message};
constexpr std::u16string_view qx40x_demodulator_set[] = {rows::qx40x_demodulator_masks_message};

// The specs are passed to bind as reference template arguments, which need objects with static
// storage. They therefore have to stay at namespace scope and can't become locals of the function
// that uses them.
constexpr device_spec qx410i_modulator{layouts::qx410i_modulator,
                                       rows::qx410i_modulator,
                                       rows::modulator_groups,
                                       0xFF,
                                       qx410i_creator,
                                       modulator_set};
constexpr device_spec qx410l_modulator{layouts::qx410l_modulator,
                                       rows::qx410l_modulator,
                                       rows::modulator_groups,
                                       0xFF,
                                       qx410l_creator,
                                       modulator_set};
constexpr device_spec qx410i_demodulator{
    layouts::qx410i_demodulator, rows::qx410i_demodulator, rows::demodulator_groups, 0xFF, qx410i_creator,
    qx410_demodulator_set};
constexpr device_spec qx410l_demodulator{
    layouts::qx410l_demodulator, rows::qx410l_demodulator, rows::demodulator_groups, 0xFF, qx410l_creator,
    qx410_demodulator_set};
// The two QX404 demodulators share layout, rows, groups and messages. Only the creator differs, so
// a change to the shared row table affects both.
constexpr device_spec qx404i_demodulator{
    layouts::qx40x_demodulator, rows::qx40x_demodulator, rows::demodulator_groups, 0xFF, qx404i_creator,
    qx40x_demodulator_set};
constexpr device_spec qx404l_demodulator{
    layouts::qx40x_demodulator, rows::qx40x_demodulator, rows::demodulator_groups, 0xFF, qx404l_creator,
    qx40x_demodulator_set};

// The groups and rows each class shows.
static_assert(blocks::group_sizes<qx410i_modulator>() == std::array<std::size_t, 5>{2, 6, 3, 10, 7});
// Six groups against the five of the QX410I, although both specs name modulator_groups: the number
// of groups isn't settled by that table alone. The sizes add up to 45 rows here and 28 there.
static_assert(blocks::group_sizes<qx410l_modulator>() == std::array<std::size_t, 6>{3, 11, 4, 5, 7, 15});
// Adding, removing or regrouping a row changes these sizes and stops the build until the expected
// list is updated, so a change to a shared table can't alter a class unnoticed.
static_assert(blocks::group_sizes<qx410i_demodulator>() == std::array<std::size_t, 5>{7, 8, 5, 4, 9});
static_assert(blocks::group_sizes<qx410l_demodulator>() == std::array<std::size_t, 6>{8, 10, 6, 4, 9, 5});
// Equal to the next list because both specs use the same rows; the two have to be changed
// together.
static_assert(blocks::group_sizes<qx404i_demodulator>() == std::array<std::size_t, 6>{6, 7, 4, 5, 6, 5});
static_assert(blocks::group_sizes<qx404l_demodulator>() == std::array<std::size_t, 6>{6, 7, 4, 5, 6, 5});

// Block is the record type and Spec its description. They are given separately, so every use must
// name a pair for the same model and direction. As Spec is a template argument, each spec gets its
// own description.
template <class Block, const auto& Spec>
krx::com::com_ptr<cfg::IConfiguration> bind(IDeviceParameterAccess* device) {
    auto made = cfg::make_configuration<Block>(blocks::description<Spec>::block, device);
    return krx::com::com_ptr<cfg::IConfiguration>(made.get());
}

} // namespace

} // namespace device_classes

// Answers from the device type table and not from the switch below, so the two must agree: a type
// accepted here without a case there would end in E_INVALIDARG.
bool has_device_configuration(std::uint32_t device_type) noexcept {
    return device_types::is_modem(device_type);
}

// Both directions of the QX410 models have a case, but only the demodulator of each QX404. A new
// class needs its spec, its size assertion and a case here.
krx::com::com_ptr<ui::config::IConfiguration> make_device_configuration(std::uint32_t device_type,
                                                                        IDeviceParameterAccess* device) {
    using namespace device_classes;
    switch (device_type) {
    case device_types::qx410i_modulator:
        return bind<records::QX410I::modulator, qx410i_modulator>(device);
    case device_types::qx410i_demodulator:
        return bind<records::QX410I::demodulator, qx410i_demodulator>(device);
    case device_types::qx410l_modulator:
        return bind<records::QX410L::modulator, qx410l_modulator>(device);
    case device_types::qx410l_demodulator:
        return bind<records::QX410L::demodulator, qx410l_demodulator>(device);
    case device_types::qx404i_demodulator:
        return bind<records::QX404I::demodulator, qx404i_demodulator>(device);
    case device_types::qx404l_demodulator:
        return bind<records::QX404L::demodulator, qx404l_demodulator>(device);
    default:
        // Throws, which is why no return follows the switch. Types 204 and 206, absent from the
        // header's list, end here.
        com::raise(E_INVALIDARG, nullptr);
    }
}

} // namespace pelc
