// Label tables that belong to no modem model: the legacy code rate and modulation lists, the device and
// unit types, the alarm states of event payloads, the traffic classes of QoS rules and the network modes.
#pragma once

#include <foundation/io/type_name.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/option.h>

#include <cstdint>

namespace labels {

inline constexpr option coderate_options[] = {
    KRX_OPTION(0, "1/2 Rate"),
    KRX_OPTION(1, "3/4 Rate"),
    KRX_OPTION(2, "7/8 Rate"),
};

inline constexpr option modulation_options[] = {
    KRX_OPTION(0, "BPSK"),
    KRX_OPTION(1, "QPSK"),
};

// 121 slots of which the first 8 are defined; the rest stay undefined (all zero).
inline constexpr option device_type_options[121] = {
    KRX_OPTION(0, "none"),
    KRX_OPTION(17, "Halmoor QX410 Outdoor Unit"),
    KRX_OPTION(200, "Halmoor QX410 70MHz Modulator"),
    KRX_OPTION(201, "Halmoor QX410 70MHz Demodulator"),
    KRX_OPTION(202, "Halmoor QX410 L-Band Modulator"),
    KRX_OPTION(203, "Halmoor QX410 L-Band Demodulator"),
    KRX_OPTION(205, "Halmoor QX40X 70MHz Demodulator"),
    KRX_OPTION(207, "Halmoor QX40X L-Band Demodulator"),
};

// 14 slots of which the first 9 are defined. The codes '4' to ':' are the unit type characters of unit
// datagrams; 0x80 marks a MOKA unit.
inline constexpr option unit_type_options[14] = {
    KRX_OPTION(0, "none"),    KRX_OPTION(52, "qx410l"), KRX_OPTION(53, "qx410i"),
    KRX_OPTION(54, "qx404i"), KRX_OPTION(55, "qx404l"), KRX_OPTION(57, "qx402i"),
    KRX_OPTION(56, "qx402l"), KRX_OPTION(58, "rt3180"), KRX_OPTION(128, "moka"),
};

// Labels are kept exactly as operators know them, misspelling included.
inline constexpr option alarm_state_options[] = {
    KRX_OPTION(0, "Ok"),
    KRX_OPTION(1, "Hard Reset"),
    KRX_OPTION(2, "Reinitalize"),
    KRX_OPTION(3, "Limit Fault"),
};

// Traffic classes of a QoS rule; the value is the position.
inline constexpr option qos_protocol_options[] = {
    KRX_OPTION(0, "None"),        KRX_OPTION(1, "UDP"),        KRX_OPTION(2, "TCP"),
    KRX_OPTION(3, "ICMP"),        KRX_OPTION(4, "RTP"),        KRX_OPTION(5, "RTP Voice"),
    KRX_OPTION(6, "RTP Video"),   KRX_OPTION(7, "RTP Signal"), KRX_OPTION(8, "FTP"),
    KRX_OPTION(9, "HTTP"),        KRX_OPTION(10, "Telnet"),    KRX_OPTION(11, "SMTP"),
    KRX_OPTION(12, "SNMP"),       KRX_OPTION(13, "SAP"),       KRX_OPTION(14, "Oracle"),
    KRX_OPTION(15, "Citrix"),     KRX_OPTION(16, "SQL"),       KRX_OPTION(17, "All IP"),
    KRX_OPTION(18, "All non-IP"), KRX_OPTION(19, "All"),
};

inline constexpr option network_mode_options[] = {
    KRX_OPTION(0, "M"),
    KRX_OPTION(1, "M&C"),
};

} // namespace labels

// Enumeration types whose label tables give their values names; an index or a value outside the table is
// reported as data::invalid_option<E> or data::invalid_value<E>.
enum class coderate : std::int32_t { rate_1_2 = 0, rate_3_4 = 1, rate_7_8 = 2 };
enum class modulation : std::int32_t { bpsk = 0, qpsk = 1 };

namespace render {
// The alarm state that an alarm change event carries for the old and the new condition of a unit.
enum class alarm_state : std::int32_t { ok = 0, hard_reset = 1, reinitialize = 2, limit_fault = 3 };
} // namespace render

template <>
struct labels::options_for<coderate> {
    static constexpr table options{coderate_options};
};
template <>
struct labels::options_for<modulation> {
    static constexpr table options{modulation_options};
};
template <>
struct labels::options_for<render::alarm_state> {
    static constexpr table options{alarm_state_options};
};

// Traits of the one-byte enumerations of no model, for enumeration<Traits>.
struct device_type {
    static constexpr labels::table options{labels::device_type_options};
};
struct unit_type_base_traits {
    static constexpr labels::table options{labels::unit_type_options};
};
template <>
struct io::type_name<enumeration<unit_type_base_traits>> {
    static constexpr const char* value = "enumeration<struct unit_type_base_traits>";
};
struct network_mode {
    static constexpr labels::table options{labels::network_mode_options};
};
