/*
 * Turns a unit type character into a configuration object that works on the caller's parameter
 * access. Four constant specs each tie a layout, its rows and groups, a model selector, a creator
 * function and a list of message sets together. A creator maps a row's value type and width to the
 * function that makes the row, trying the model's own options first and the common values after
 * them. Static assertions pin the group sizes that result, so a changed table shows up at build
 * time. At run time a switch picks the block type and spec, and bind joins them to the unit.
 */
#include "unit_configurations.h"

#include "block_rows.h"

#include <panekit/config/configuration.h>
#include <panekit/config/text_values.h>

#include <xolm/core/unit_records.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/labels/models.h>

namespace pelc {

// Kept apart from the other configuration classes, which name their pieces alike.
namespace unit_classes {

namespace {

namespace cfg = ui::config;
namespace records = tarnwick::parameters;
using records::unit_rows::value;

// A pointer to the row function for an enumeration held in one byte; the remaining template
// arguments keep their defaults.
template <class Traits>
constexpr cfg::row_creator option_of = &cfg::option_row<enumeration<Traits>, std::uint8_t>;
// Differs from option_of in its status class. That is the fourth template argument, so the
// validator before it has to be written out as well.
template <class Traits>
constexpr cfg::row_creator alarm_of =
    &cfg::option_row<enumeration<Traits>, std::uint8_t, cfg::null_validator<enumeration<Traits>>,
                     cfg::simple_status<enumeration<Traits>>>;
template <std::size_t N>
constexpr cfg::row_creator text_of = &cfg::text_row<cfg::fixed_len_string<N>, char[N]>;

// The values every unit model shows alike.
constexpr blocks::choice common_creator(value type, std::size_t width) {
    // Reached from the default branch of the model creators, so a value type that a model handles
    // itself never gets here.
    switch (type) {
    case value::text:
        // The width arrives as a function argument, but text_of needs it as a template argument,
        // so each supported width has its own case. A text field of another width, say 10, gets an
        // empty choice until a case is added.
        switch (width) {
        case 9:
            return blocks::made(text_of<9>);
        case 12:
            return blocks::made(text_of<12>);
        case 16:
            return blocks::made(text_of<16>);
        case 25:
            return blocks::made(text_of<25>);
        default:
            return {};
        }
    case value::serial_number:
        return blocks::made(&cfg::text_row<integer<unsigned long>, std::uint32_t>);
    case value::temperature:
        // Signed, unlike the other integers here: a raw byte of 0xF6 is -10, not 246.
        return blocks::made(&cfg::text_row<integer<signed char>, std::int8_t>);
    case value::address:
        return blocks::made(&cfg::text_row<integer<unsigned short>, std::uint16_t>);
    case value::type_code:
        return blocks::made(&cfg::text_row<integer<unsigned char>, std::uint8_t>);
    case value::ip_address:
        return blocks::made(&cfg::text_row<cfg::ip_address, std::uint32_t>);
    case value::mac_address:
        // A MAC address has 48 bits, so the 64-bit type is the smallest standard integer that
        // holds it.
        return blocks::made(&cfg::text_row<cfg::mac_address, std::uint64_t>);
    default:
        return {};
    }
}

// The option values of a model, each the model's own traits.
#define KRX_OPTION_CASE(name)                                                                                \
    case value::name:                                                                                        \
        return blocks::made(option_of<m::name##_traits>);
// Defines a creator whose cases take their traits from the namespace of the given model, through
// the local alias m that KRX_OPTION_CASE expects. For instance, KRX_OPTION_CASE(framing) returns
// option_of<m::framing_traits> for value::framing. Two cases are written out: alarm_status because
// it needs alarm_of, and interface_type because its traits are named _interface_traits, which
// pasting the value's name would not produce.
#define KRX_QX410_UNIT_CREATOR(function, model)                                                              \
    constexpr blocks::choice function(value type, std::size_t width) {                                       \
        namespace m = tarnwick::datatypes::model;                                                            \
        switch (type) {                                                                                      \
        case value::alarm_status:                                                                            \
            return blocks::made(alarm_of<m::alarm_status_traits>);                                           \
        case value::interface_type:                                                                          \
            return blocks::made(option_of<m::_interface_traits>);                                            \
            KRX_OPTION_CASE(installed_flag)                                                                  \
            KRX_OPTION_CASE(test_flag)                                                                       \
            KRX_OPTION_CASE(redundancy_flag)                                                                 \
            KRX_OPTION_CASE(online_flag)                                                                     \
            KRX_OPTION_CASE(framing)                                                                         \
            KRX_OPTION_CASE(zenda_type)                                                                      \
            KRX_OPTION_CASE(t1_line)                                                                         \
            KRX_OPTION_CASE(enable_flag)                                                                     \
            KRX_OPTION_CASE(control_mode)                                                                    \
            KRX_OPTION_CASE(rc_interface_type)                                                               \
            KRX_OPTION_CASE(baudrate)                                                                        \
            KRX_OPTION_CASE(format)                                                                          \
            KRX_OPTION_CASE(test_mode)                                                                       \
            KRX_OPTION_CASE(freq_ref)                                                                        \
            KRX_OPTION_CASE(alarm_mask)                                                                      \
        default:                                                                                             \
            return common_creator(type, width);                                                              \
        }                                                                                                    \
    }
// Has its own, shorter list: store_load_location and unread appear only here, while values such as
// framing appear only in the QX410 list. A value missing from a creator's list falls to
// common_creator, which has no case for these options and returns an empty choice.
#define KRX_QX404_UNIT_CREATOR(function, model)                                                              \
    constexpr blocks::choice function(value type, std::size_t width) {                                       \
        namespace m = tarnwick::datatypes::model;                                                            \
        switch (type) {                                                                                      \
        case value::alarm_status:                                                                            \
            return blocks::made(alarm_of<m::alarm_status_traits>);                                           \
            KRX_OPTION_CASE(installed_flag)                                                                  \
            KRX_OPTION_CASE(store_load_location)                                                             \
            KRX_OPTION_CASE(unread)                                                                          \
            KRX_OPTION_CASE(freq_ref)                                                                        \
            KRX_OPTION_CASE(alarm_mask)                                                                      \
        default:                                                                                             \
            return common_creator(type, width);                                                              \
        }                                                                                                    \
    }

// The two creators of a pair have the same cases but separate traits, so an option added to a
// macro must exist in both model namespaces.
KRX_QX410_UNIT_CREATOR(qx410i_creator, QX410I)
KRX_QX410_UNIT_CREATOR(qx410l_creator, QX410L)
KRX_QX404_UNIT_CREATOR(qx404i_creator, QX404I)
KRX_QX404_UNIT_CREATOR(qx404l_creator, QX404L)

#undef KRX_QX404_UNIT_CREATOR
#undef KRX_QX410_UNIT_CREATOR
#undef KRX_OPTION_CASE

using unit_spec = blocks::class_spec<records::unit_rows::field_row, value>;

constexpr std::u16string_view qx410_sets[] = {records::unit_rows::store_load_message,
                                              records::unit_rows::events_log_message,
                                              records::unit_rows::statistics_log_message};
constexpr std::u16string_view qx40x_sets[] = {records::unit_rows::store_load_message};

// Shares everything with qx410l except the creator, so a change to the common tables affects both
// classes.
constexpr unit_spec qx410i{records::unit_layout::qx410,
                           records::unit_rows::qx410,
                           records::unit_rows::qx410_groups,
                           records::unit_rows::all_models,
                           qx410i_creator,
                           qx410_sets};
constexpr unit_spec qx410l{records::unit_layout::qx410,
                           records::unit_rows::qx410,
                           records::unit_rows::qx410_groups,
                           records::unit_rows::all_models,
                           qx410l_creator,
                           qx410_sets};
// Here the pair differs in the model selector as well as the creator: both classes start from the
// same rows and groups, and each passes its own selector over them.
constexpr unit_spec qx404i{records::unit_layout::qx40x,
                           records::unit_rows::qx40x,
                           records::unit_rows::qx40x_groups,
                           records::unit_rows::qx404i_only,
                           qx404i_creator,
                           qx40x_sets};
constexpr unit_spec qx404l{records::unit_layout::qx40x,
                           records::unit_rows::qx40x,
                           records::unit_rows::qx40x_groups,
                           records::unit_rows::qx404l_only,
                           qx404l_creator,
                           qx40x_sets};

// The groups and rows each class shows.
constexpr std::array<std::size_t, 7> qx410_sizes{19, 10, 5, 6, 1, 2, 3};
// Five groups with 27 rows in all, against seven groups with 46 for the QX410 classes.
constexpr std::array<std::size_t, 5> qx404_sizes{10, 10, 2, 2, 3};
// The arrays compare element by element, so moving a row to another group fails the build even
// when the total stays the same. Update the sizes together with an intended change to the tables.
static_assert(blocks::group_sizes<qx410i>() == qx410_sizes && blocks::group_sizes<qx410l>() == qx410_sizes);
static_assert(blocks::group_sizes<qx404i>() == qx404_sizes && blocks::group_sizes<qx404l>() == qx404_sizes);
// One class of each pair is enough, since both members of a pair use the same array of sets.
static_assert(blocks::set_count(qx410i) == 3 && blocks::set_count(qx404l) == 1);

// Spec is a reference template parameter, so it must name an object with static storage, as the
// constants above do. The block description is thereby chosen at compile time, and only the unit
// is a run-time argument.
template <class Block, const auto& Spec>
krx::com::com_ptr<cfg::IConfiguration> bind(IDeviceParameterAccess* unit) {
    auto made = cfg::make_configuration<Block>(blocks::description<Spec>::block, unit);
    return krx::com::com_ptr<cfg::IConfiguration>(made.get());
}

} // namespace

} // namespace unit_classes

// Must accept the same characters as the cases of make_unit_configuration. The codes are digit
// characters, so '4' passes and the number 4 does not.
bool has_unit_configuration(char unit_type) noexcept {
    return unit_type >= '4' && unit_type <= '9';
}

krx::com::com_ptr<ui::config::IConfiguration> make_unit_configuration(char unit_type,
                                                                      IDeviceParameterAccess* unit) {
    using namespace unit_classes;
    switch (unit_type) {
    case '4':
        return bind<records::QX410L::unit, qx410l>(unit);
    case '5':
        return bind<records::QX410I::unit, qx410i>(unit);
    case '6':
    case '9':
        return bind<records::QX404I::unit, qx404i>(unit);
    case '7':
    case '8':
        return bind<records::QX404L::unit, qx404l>(unit);
    default:
        // Reached for exactly the codes that has_unit_configuration rejects. No return follows, so
        // this branch relies on raise not coming back.
        com::raise(E_INVALIDARG, nullptr);
    }
}

} // namespace pelc
