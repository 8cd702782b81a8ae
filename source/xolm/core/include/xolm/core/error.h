// tarnwick::_error: the equipment server's error, a code of its fixed table whose text is the module's
// vocabulary of failures.
//
//     throw tarnwick::_error(tarnwick::_error::bad_nk_type);
#pragma once

#include <foundation/error.h>

#include <cstdint>
#include <memory>

namespace tarnwick {

struct _error : error_impl<_error> {
    enum : std::int32_t {
        ip_init_failed = 0,
        config_read_failed = 1,
        config_write_failed = 2,
        ip_not_enabled = 3,
        not_implemented = 4,
        bad_nk_type = 6,
        bad_device_type = 7,
        same_subnet = 8,
        no_path = 9,
        single_hop = 10,
        no_modulator = 11,
        no_demodulator = 12,
        many_modulators = 13,
        many_demodulators = 14,
        xolm_not_found = 15,
        device_not_found = 16,
        subnet_not_found = 17,
        carrier_not_found = 18,
        network_not_found = 19,
        bad_subnet_mask = 20,
        bad_frequency = 21,
        not_a_modem = 22,
        not_a_modulator = 23,
        not_a_demodulator = 24,
        monitor_item_not_found = 25,
        no_free_demodulators = 26,
        demodulator_not_committed = 27,
        demodulator_committed = 28,
        demodulator_not_reserved = 29,
        demodulator_reserved = 30,
        subnet_unknown = 31,
        transponder_unknown = 32,
        insufficient_information = 33,
        insufficient_buffer = 34,
        unexpected_fec_type = 35,
        unexpected_code_rate = 36,
        unexpected_modulation = 37,
        bad_node_binding = 38,
        bad_device_binding = 39,
        bad_subnet_binding = 40,
        bad_carrier_binding = 41,
        bad_transponder_binding = 42,
    };

    explicit _error(std::int32_t error_code) : code(error_code) {}
    _error(std::unique_ptr<error> cause, std::int32_t error_code)
        : error_impl(std::move(cause)), code(error_code) {}

    // The text of a code; codes without one of their own share "unknown tarnwick::error::code".
    static const char* text_of(std::int32_t code) noexcept;

    void write_message(io::text::write_range& out) const noexcept { out.write(text_of(code)); }

    std::int32_t code;
};

} // namespace tarnwick
