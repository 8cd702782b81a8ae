// tarnwick::_error: the equipment server's error, a code of its fixed table (xolm/core/error_codes.inc) whose
// text is the module's vocabulary of failures. The codes are HRESULTs of the equipment server's own range,
// XOLM_E_BAD_NK_TYPE and the rest; the module registers their texts with the message table.
//
//     throw tarnwick::_error(tarnwick::_error::bad_nk_type);
#pragma once

#define KRX_ERROR_LIST <xolm/core/error_codes.inc>
#include <krx/platform/error_constants.h>

#include <foundation/error.h>

#include <cstdint>
#include <memory>

namespace tarnwick {

struct _error : error_impl<_error> {
    enum : std::int32_t {
        ip_init_failed = XOLM_E_IP_INIT_FAILED,
        config_read_failed = XOLM_E_CONFIG_READ_FAILED,
        config_write_failed = XOLM_E_CONFIG_WRITE_FAILED,
        ip_not_enabled = XOLM_E_IP_NOT_ENABLED,
        not_implemented = XOLM_E_NOT_IMPLEMENTED,
        bad_nk_type = XOLM_E_BAD_NK_TYPE,
        bad_device_type = XOLM_E_BAD_DEVICE_TYPE,
        same_subnet = XOLM_E_SAME_SUBNET,
        no_path = XOLM_E_NO_PATH,
        single_hop = XOLM_E_SINGLE_HOP,
        no_modulator = XOLM_E_NO_MODULATOR,
        no_demodulator = XOLM_E_NO_DEMODULATOR,
        many_modulators = XOLM_E_MANY_MODULATORS,
        many_demodulators = XOLM_E_MANY_DEMODULATORS,
        xolm_not_found = XOLM_E_XOLM_NOT_FOUND,
        device_not_found = XOLM_E_DEVICE_NOT_FOUND,
        subnet_not_found = XOLM_E_SUBNET_NOT_FOUND,
        carrier_not_found = XOLM_E_CARRIER_NOT_FOUND,
        network_not_found = XOLM_E_NETWORK_NOT_FOUND,
        bad_subnet_mask = XOLM_E_BAD_SUBNET_MASK,
        bad_frequency = XOLM_E_BAD_FREQUENCY,
        not_a_modem = XOLM_E_NOT_A_MODEM,
        not_a_modulator = XOLM_E_NOT_A_MODULATOR,
        not_a_demodulator = XOLM_E_NOT_A_DEMODULATOR,
        monitor_item_not_found = XOLM_E_MONITOR_ITEM_NOT_FOUND,
        no_free_demodulators = XOLM_E_NO_FREE_DEMODULATORS,
        demodulator_not_committed = XOLM_E_DEMODULATOR_NOT_COMMITTED,
        demodulator_committed = XOLM_E_DEMODULATOR_COMMITTED,
        demodulator_not_reserved = XOLM_E_DEMODULATOR_NOT_RESERVED,
        demodulator_reserved = XOLM_E_DEMODULATOR_RESERVED,
        subnet_unknown = XOLM_E_SUBNET_UNKNOWN,
        transponder_unknown = XOLM_E_TRANSPONDER_UNKNOWN,
        insufficient_information = XOLM_E_INSUFFICIENT_INFORMATION,
        insufficient_buffer = XOLM_E_INSUFFICIENT_BUFFER,
        unexpected_fec_type = XOLM_E_UNEXPECTED_FEC_TYPE,
        unexpected_code_rate = XOLM_E_UNEXPECTED_CODE_RATE,
        unexpected_modulation = XOLM_E_UNEXPECTED_MODULATION,
        bad_node_binding = XOLM_E_BAD_NODE_BINDING,
        bad_device_binding = XOLM_E_BAD_DEVICE_BINDING,
        bad_subnet_binding = XOLM_E_BAD_SUBNET_BINDING,
        bad_carrier_binding = XOLM_E_BAD_CARRIER_BINDING,
        bad_transponder_binding = XOLM_E_BAD_TRANSPONDER_BINDING,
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
