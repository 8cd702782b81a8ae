// The driver's RT3180A objects in process, for the device-UI tests: the modulator and demodulator over the
// shared device fake, and a unit with its record, information, the calls it received (with what
// WriteVariables and WriteProps were given), a scripted refusal and its two event points.
#pragma once

#include "device_fakes.h"
#include "plugin_fakes.h"
#include "unit_fakes.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/testing/mib_device_notimpl.h>

#include <win/ocidl.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace qx520l_ui_testing {

using fake_rt3180a_demodulator = fake_device<IRt3180ADemodulator, IRt3180AUnit, RT3180A_demodulator_info,
                                             RT3180_demodulator_props, RT3180A_demodulator_variables>;
using fake_rt3180a_modulator = fake_device<IRt3180AModulator, IRt3180AUnit, RT3180_modulator_info,
                                           RT3180_modulator_props, RT3180A_modulator_variables>;

// Each overridden method calls note first, which logs the call and decides whether it is refused,
// and touches the fake's data only when note succeeds. A refused call therefore shows up in log()
// but changes nothing else.
class fake_rt3180a_unit : public CComObjectRootEx<CComMultiThreadModel>,
                          public krx::testing::notimpl<IRt3180AUnit>,
                          public IConnectionPointContainerImpl<fake_rt3180a_unit>,
                          public IConnectionPointImpl<fake_rt3180a_unit, &IID_ISnmpUnitEvents>,
                          public IConnectionPointImpl<fake_rt3180a_unit, &IID_IAlarmStatusEvents> {
public:
    using record = RT3180A_unit_variables;
    using unit_point = IConnectionPointImpl<fake_rt3180a_unit, &IID_ISnmpUnitEvents>;

    BEGIN_COM_MAP(fake_rt3180a_unit)
    COM_INTERFACE_ENTRY(IRt3180AUnit)
    COM_INTERFACE_ENTRY(ISnmpUnit)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_rt3180a_unit)
    CONNECTION_POINT_ENTRY(IID_ISnmpUnitEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT Refresh() override { return note("Refresh"); }
    HRESULT EnablePolling(LONG enable) override {
        // The argument is part of the logged text, so a test can tell polling switched on from
        // polling switched off, or refuse just one of the two.
        return note(enable ? "EnablePolling 1" : "EnablePolling 0");
    }
    HRESULT WriteProps(RT3180_unit_props* props) override {
        if (HRESULT hr = note("WriteProps"); FAILED(hr))
            return hr;
        // Taken only after note has returned and released the same mutex. std::mutex is not
        // recursive, so locking before the call to note would deadlock.
        std::lock_guard lock(m_mutex);
        // The texts are copied into strings the fake owns, so a test can read them after the
        // caller has released its props.
        settings.push_back({props->Name, props->Mask, props->ReadCommunity, props->WriteCommunity});
        return S_OK;
    }
    HRESULT ReadInfo(RT3180_unit_info* info) override {
        if (HRESULT hr = note("ReadInfo"); FAILED(hr))
            return hr;
        *info = RT3180_unit_info{task_text(u"Hub A"),   0, 0xFFFFFF00, address, task_text(u"public"),
                                 task_text(u"private"), 0};
        return S_OK;
    }
    HRESULT ReadVariables(record* read) override {
        if (HRESULT hr = note("ReadVariables"); FAILED(hr))
            return hr;
        // The whole record is copied under the lock, so a reader cannot get half of a
        // WriteVariables running on another thread.
        std::lock_guard lock(m_mutex);
        *read = variables;
        return S_OK;
    }
    HRESULT WriteVariables(record* sent) override {
        if (HRESULT hr = note("WriteVariables"); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        written.push_back(*sent);
        // The accepted record also becomes the current one, so the next ReadVariables returns what
        // was last sent, while written keeps the full sequence of writes.
        variables = *sent;
        return S_OK;
    }

    // Returns a copy, so the caller can walk it without holding the lock while further calls are
    // logged.
    std::vector<std::string> log() {
        std::lock_guard lock(m_mutex);
        return calls;
    }

    struct written_settings {
        std::u16string name;
        ULONG mask;
        std::u16string read_community, write_community;
    };
    record variables{};
    std::vector<record> written;
    std::vector<written_settings> settings;
    ULONG address = 0xC0A80A05;
    // Must equal the logged text exactly: "EnablePolling 1" refuses switching on and still lets
    // "EnablePolling 0" through.
    std::string refused; // the call that fails, with refusal's text
    const char16_t* refusal = u"No answer from the modem.";

private:
    HRESULT note(const std::string& call) {
        std::lock_guard lock(m_mutex);
        // Logged before the refusal is decided, so a test can see that a failing call was
        // attempted.
        calls.push_back(call);
        return call == refused ? refuse(refusal) : S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> calls;
};

} // namespace qx520l_ui_testing
