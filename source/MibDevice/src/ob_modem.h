// What a modulator or demodulator object of the driver gives the manager's out-of-band switch: the SET
// bindings that put the modem into a setting, its power range, and a status poll of its unit soon after.
// In-process only; the calls take no lock and throw errors of the foundation hierarchy.
#pragma once

#include <krx/com/uuid.h>
#include <krx/snmp/binding.h>
#include <krx/snmp/session.h>
#include <win/unknwn.h>

#include <cstdint>
#include <vector>

namespace mibdevice {

// {D1FBAA41-B921-4E60-9CEB-322AC5C99E7D}
inline constexpr IID IID_cppISnmpObModem = {
    0xD1FBAA41, 0xB921, 0x4E60, {0x9C, 0xEB, 0x32, 0x2A, 0xC5, 0xC9, 0x9E, 0x7D}};
// {A9A77875-5DAB-45CA-ACC9-95A1E8999AAC}
inline constexpr IID IID_cppISnmpObModulator = {
    0xA9A77875, 0x5DAB, 0x45CA, {0xAC, 0xC9, 0x95, 0xA1, 0xE8, 0x99, 0x9A, 0xAC}};
// {F214EDA1-63FA-4327-BB76-3F5D6A328AE8}
inline constexpr IID IID_cppISnmpObDemodulator = {
    0xF214EDA1, 0x63FA, 0x4327, {0xBB, 0x76, 0x3F, 0x5D, 0x6A, 0x32, 0x8A, 0xE8}};

// A setting of an out-of-band switch: the carrier on or off, RF frequency in Hz, bit rate in bit/s, power in
// hundredths of a dBm.
struct ob_settings {
    bool enabled = false;
    std::int64_t frequency = 0;
    std::int32_t bit_rate = 0;
    std::int16_t power = 0;
};

struct cppISnmpObModem : IUnknown {
    // The unit's status poll once, soon.
    virtual void request_poll() = 0;
    // Fills the target with the unit's and appends the bindings that put the modem into settings.
    virtual void prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                             const ob_settings& settings) = 0;

protected:
    ~cppISnmpObModem() = default;
};

struct cppISnmpObModulator : cppISnmpObModem {
    // Into the model's range of transmit power.
    virtual void clamp_power(std::int16_t& power) = 0;

protected:
    ~cppISnmpObModulator() = default;
};

struct cppISnmpObDemodulator : cppISnmpObModem {
protected:
    ~cppISnmpObDemodulator() = default;
};

// The result of a modem whose SET timed out.
inline constexpr HRESULT ob_timeout_result = static_cast<HRESULT>(0x80041002);

} // namespace mibdevice

KRX_UUID(mibdevice::cppISnmpObModem, mibdevice::IID_cppISnmpObModem)
KRX_UUID(mibdevice::cppISnmpObModulator, mibdevice::IID_cppISnmpObModulator)
KRX_UUID(mibdevice::cppISnmpObDemodulator, mibdevice::IID_cppISnmpObDemodulator)
