// A modem object with both switch faces for the switching tests, logging what settling does to it.
#pragma once

#include <xolm/core/switch_records.h>

#include <win/error.h>

#include <atomic>
#include <string>

namespace xolm_test {

using tarnwick::switching::carrier_settings;
using tarnwick::switching::ISwitchableDemod;
using tarnwick::switching::ISwitchableMod;

// Lives on the test's stack: Release never deletes it.
class fake_modem final : public ISwitchableDemod, public ISwitchableMod {
public:
    fake_modem(std::uint32_t unit, std::uint8_t type, std::uint32_t address, ULONG kind)
        : m_unit(unit), m_type(type), m_address(address), m_kind(kind) {}

    // Each face derives from IUnknown on its own, so the object holds two IUnknown bases. A query
    // for IUnknown is given the demodulator face every time, which keeps the COM rule that one
    // object answers with one identity pointer.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == tarnwick::switching::IID_ISwitchableDemod)
            *out = static_cast<ISwitchableDemod*>(this);
        else if (iid == tarnwick::switching::IID_ISwitchableMod)
            *out = static_cast<ISwitchableMod*>(this);
        else if (iid == IID_IKwsModem && modem)
            return modem->QueryInterface(iid, out);
        else
            return *out = nullptr, E_NOINTERFACE;
        // Reached just for this object's own faces. A query passed on to modem has already
        // returned, so this count doesn't move for it, and a refused query has set *out to null
        // and returned E_NOINTERFACE.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override { return --m_references; } // lives on the test's stack

    HRESULT GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                         ULONG* device_address) override {
        *unit_type = '4';
        *unit_address = m_unit;
        *device_type = m_type;
        *device_address = m_address;
        return S_OK;
    }
    // Reads settings without a null check. With if_frequency 70, a settings frequency of 950 and
    // active TRUE, the log gains "apply 70 950 active; ".
    HRESULT ApplySettings(ULONG if_frequency, const carrier_settings* settings, BOOL active) override {
        log += "apply " + std::to_string(if_frequency) + " " + std::to_string(settings->frequency) +
               (active ? " active; " : " inactive; ");
        return S_OK;
    }
    HRESULT Notify(BOOL replied) override {
        log += replied ? "notify true; " : "notify false; ";
        return S_OK;
    }
    HRESULT GetSwitchKind(ULONG* kind) override {
        *kind = m_kind;
        return S_OK;
    }
    HRESULT Withdraw() override {
        log += "withdraw; ";
        return S_OK;
    }
    HRESULT Confirm() override {
        log += "confirm; ";
        return S_OK;
    }
    HRESULT SetPower(SHORT) override { return S_OK; }

    // Entries stand in call order and each ends with "; ", so a test can compare a whole sequence
    // as one string. No lock guards it.
    std::string log;
    // The modem face that a query for IKwsModem gives, none when null.
    IUnknown* modem = nullptr;

private:
    // Starts at 1 for the test that owns the object, so balanced AddRef and Release calls bring it
    // back to 1.
    std::atomic<ULONG> m_references{1};
    std::uint32_t m_unit;
    std::uint8_t m_type;
    std::uint32_t m_address;
    ULONG m_kind;
};

} // namespace xolm_test
