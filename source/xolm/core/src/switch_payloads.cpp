#include <xolm/core/switch_payloads.h>
#include <xolm/core/node_key.h>
#include <xolm/core/switching.h>

#include <Bandwidth/bandwidth_shared.h>

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <win/error.h>

namespace tarnwick::switching {

HRESULT status_to_hresult(std::uint32_t status) noexcept {
    switch (status) {
    case not_sent:
        return static_cast<HRESULT>(0x80041000);
    case unit_failed:
        return static_cast<HRESULT>(0x80041001);
    case done:
        return S_OK;
    case no_answer:
        return static_cast<HRESULT>(0x80041002);
    case manager_set:
        return static_cast<HRESULT>(0x80041003);
    default:
        return E_UNEXPECTED;
    }
}

std::uint32_t rf_to_if(IUnknown* modem, std::int64_t rf) {
    if (rf == 0)
        return 0;
    if (!modem)
        throw bad_pointer();
    krx::com::com_ptr<IKwsModem> kws;
    com::check(modem->QueryInterface(IID_IKwsModem, kws.put_void()));
    krx::com::com_ptr<IKwsModemSite> site;
    com::check(kws->GetKwsModemSite(site.put()));
    if (!site)
        throw bad_pointer();
    LONGLONG if_frequency = 0;
    com::check(site->TxRfToIf(rf, &if_frequency));
    return static_cast<std::uint32_t>(if_frequency);
}

} // namespace tarnwick::switching

namespace tarnwick::mcm {

namespace {

struct codes {
    std::uint8_t fec_rate;
    std::uint8_t modulation;
    std::uint8_t fec_type;
};

// The settings' codes in the target's family; the family defaults without settings.
codes target_codes(std::uint8_t target_type, const switching::carrier_settings& settings) {
    const int target = switching::device_family(target_type);
    if (settings.device_type == 0) {
        if (target == switching::rt3180_family)
            return {1, 1, 0xFF};
        return {4, 1, 6};
    }
    const int source = switching::device_family(settings.device_type);
    if (source == target)
        return {settings.fec_rate, settings.modulation, settings.fec_type};
    if (source == switching::qx4xx_family)
        return {switching::qx4xx_to_rt3180a_fec_rate(settings.fec_rate),
                switching::qx4xx_to_rt3180a_modulation(settings.modulation),
                switching::qx4xx_to_rt3180a_fec_type(settings.fec_type)};
    return {switching::rt3180a_to_qx4xx_fec_rate(settings.fec_rate),
            switching::rt3180a_to_qx4xx_modulation(settings.modulation),
            switching::rt3180a_to_qx4xx_fec_type(settings.fec_type)};
}

void write_le(block_writer& block, std::uint32_t value, int size) {
    std::uint8_t* at = block.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

void write_tuning_payload(block_writer& block, bool full, const device_key& target,
                          const tuning_values& values, const switching::carrier_settings& settings) {
    if (!full) {
        for (int i = 0; i < 3; ++i)
            block.write_u32(0);
        block.write_u16(0);
        block.write_u8(key_byte(target));
        block.write_u8(0);
        block.write_u8(values.flag_40 ? 0x40 : 0);
        block.write_u8(0);
        block.write_u8(0);
        block.write_u8(0);
        return;
    }
    const codes converted = target_codes(target.device_type, settings);
    block.write_u32(values.first);
    write_le(block, values.if_frequency, 4);
    write_le(block, settings.bit_rate, 4);
    write_le(block, settings.power, 2);
    block.write_u8(key_byte(target));
    block.write_u8(0);
    block.write_u8(
        static_cast<std::uint8_t>(0x08 | (values.flag_40 ? 0x40 : 0) | (values.flag_10 ? 0x10 : 0)));
    block.write_u8(converted.fec_rate);
    block.write_u8(converted.modulation);
    block.write_u8(converted.fec_type);
}

void write_u32_payload(block_writer& block, std::uint32_t value) {
    block.write_u32(value);
}

void write_tuning_block(record_writer& record, const device_key& target, const tuning_values& values,
                        const switching::carrier_settings& settings) {
    // Converted first, so that settings the target cannot take leave no block behind.
    target_codes(target.device_type, settings);
    block_writer block(record, tuning_command);
    write_tuning_payload(block, true, target, values, settings);
}

void write_tuning_clear_block(record_writer& record, const device_key& target, bool flag) {
    block_writer block(record, tuning_command);
    write_tuning_payload(block, false, target, {.flag_40 = flag}, {});
}

void write_command22_block(record_writer& record, std::uint8_t key, std::uint32_t value,
                           std::uint8_t second) {
    block_writer block(record, attach_command);
    block.write_u8(key);
    block.write_u8(0x01);
    block.write_u32(value);
    block.write_u8(0x01);
    block.write_u8(second);
}

void write_pair_entry(block_writer& block, std::uint8_t kind, std::uint8_t second, std::uint32_t first_value,
                      std::uint32_t second_value) {
    block.write_u8(kind);
    block.write_u8(second);
    block.write_u32(first_value);
    block.write_u32(second_value);
}

void write_rule_entry(block_writer& block, std::uint8_t second, std::uint32_t first_value,
                      std::uint32_t second_value) {
    block.write_u8(0x02);
    block.write_u8(second);
    block.write_u16(0);
    for (int i = 0; i < 3; ++i)
        block.write_u32(0);
    block.write_u32(0); // two u16 zeros
    block.write_u8(0x03);
    block.write_u8(0);
    block.write_u32(first_value);
    block.write_u32(0);
    block.write_u32(second_value);
    block.write_u32(0);
}

void put_tuning_record(datagram_writer& datagram, const device_key& target, const tuning_values& values,
                       const switching::carrier_settings& settings) {
    record_writer record(datagram, target.node.address);
    write_tuning_block(record, target, values, settings);
}

void put_tuning_clear_record(datagram_writer& datagram, const device_key& target, bool flag) {
    record_writer record(datagram, target.node.address);
    write_tuning_clear_block(record, target, flag);
}

void put_command22_record(datagram_writer& datagram, const device_key& target, std::uint32_t value,
                          std::uint8_t second) {
    record_writer record(datagram, target.node.address);
    write_command22_block(record, key_byte(target), value, second);
}

void put_byte_record(datagram_writer& datagram, std::uint32_t address, std::uint8_t value) {
    record_writer record(datagram, address);
    block_writer block(record, byte_command);
    block.write_u8(value);
}

} // namespace tarnwick::mcm

namespace tarnwick {

void format_address(WCHAR (&buffer)[32], std::uint32_t address) noexcept {
    io::text::write_range out(buffer, 32);
    write_dotted_quad(out, address);
}

} // namespace tarnwick
