// The driver's QX520L unit in process, for the device-UI tests: its record and information, the calls it
// received (with what WriteVariables and WriteProps were given), scripted refusals, and its two event
// points, fired from any thread.
#pragma once

#include "plugin_fakes.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/testing/mib_device_notimpl.h>
#include <Network/network_shared.h>

#include <win/ocidl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qx520l_ui_testing {

using R = QX520L_unit_variables;

inline LPWSTR task_text(const char16_t* text) {
    const std::size_t size = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(size));
    std::memcpy(copy, text, size);
    return copy;
}

// The driver's QX520L unit in process: its record and information, the calls it received, its two event
// points.
class fake_qx_unit : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<IQx520LUnit>,
                     public IConnectionPointContainerImpl<fake_qx_unit>,
                     public IConnectionPointImpl<fake_qx_unit, &IID_ISnmpUnitEvents>,
                     public IConnectionPointImpl<fake_qx_unit, &IID_IAlarmStatusEvents> {
public:
    using unit_point = IConnectionPointImpl<fake_qx_unit, &IID_ISnmpUnitEvents>;
    using alarm_point = IConnectionPointImpl<fake_qx_unit, &IID_IAlarmStatusEvents>;

    BEGIN_COM_MAP(fake_qx_unit)
    COM_INTERFACE_ENTRY(IQx520LUnit)
    COM_INTERFACE_ENTRY(ISnmpUnit)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_qx_unit)
    CONNECTION_POINT_ENTRY(IID_ISnmpUnitEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT Refresh() override {
        if (on_refresh)
            on_refresh();
        return note("Refresh", refresh_answer);
    }
    HRESULT EnablePolling(LONG enable) override {
        return note(enable ? "EnablePolling 1" : "EnablePolling 0", polling_answer);
    }
    HRESULT WriteProps(QX520L_unit_props* props) override {
        if (HRESULT hr = note("WriteProps", nullptr); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        settings.push_back(
            {props->Name, props->Mask, props->ReadCommunity, props->WriteCommunity, props->EnableRadio});
        return S_OK;
    }
    HRESULT ReadInfo(QX520L_unit_info* info) override {
        if (HRESULT hr = note("ReadInfo", info_answer); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        *info = QX520L_unit_info{task_text(name),       0, 0xFFFFFF00, address, task_text(u"public"),
                                 task_text(u"private"), 0, 0};
        return S_OK;
    }
    HRESULT ReadVariables(R* record) override {
        if (HRESULT hr = note("ReadVariables", read_answer); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        *record = variables;
        return S_OK;
    }
    HRESULT WriteVariables(R* record) override {
        if (HRESULT hr = note("WriteVariables", write_answer); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        written.push_back(*record);
        return S_OK;
    }

    std::size_t listeners() { return unit_point::connections().size() + alarm_point::connections().size(); }
    std::size_t alarm_listeners() { return alarm_point::connections().size(); }
    // The distinct sink objects (identities) connected to either point.
    std::size_t sink_objects() {
        std::vector<IUnknown*> seen;
        const auto note_identity = [&](IUnknown* sink) {
            com_ptr<IUnknown> identity;
            if (SUCCEEDED(sink->QueryInterface(IID_IUnknown, identity.put_void())) &&
                std::find(seen.begin(), seen.end(), identity.get()) == seen.end())
                seen.push_back(identity.get());
        };
        for (auto& c : unit_point::connections())
            note_identity(c.sink.get());
        for (auto& c : alarm_point::connections())
            note_identity(c.sink.get());
        return seen.size();
    }
    void fire_refreshed() {
        for (auto& c : unit_point::connections()) {
            com_ptr<ISnmpUnitEvents> sink;
            if (SUCCEEDED(c.sink->QueryInterface(IID_ISnmpUnitEvents, sink.put_void())))
                sink->OnRefreshed(static_cast<IQx520LUnit*>(this));
        }
    }
    void fire_polling(LONG enabled) {
        for (auto& c : unit_point::connections()) {
            com_ptr<ISnmpUnitEvents> sink;
            if (SUCCEEDED(c.sink->QueryInterface(IID_ISnmpUnitEvents, sink.put_void())))
                sink->OnPollingEnabled(static_cast<IQx520LUnit*>(this), enabled);
        }
    }
    void fire_alarm(LONG count) {
        for (auto& c : alarm_point::connections()) {
            com_ptr<IAlarmStatusEvents> sink;
            if (SUCCEEDED(c.sink->QueryInterface(IID_IAlarmStatusEvents, sink.put_void())))
                sink->AlarmCountChanged(static_cast<IQx520LUnit*>(this), count);
        }
    }
    std::vector<std::string> log() {
        std::lock_guard lock(m_mutex);
        return calls;
    }
    int count(const std::string& call) {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    void change(const std::function<void(R&)>& edit) {
        std::lock_guard lock(m_mutex);
        edit(variables);
    }

    struct written_settings {
        std::u16string name;
        ULONG mask;
        std::u16string read_community, write_community;
        LONG radio;
    };
    R variables{};
    std::vector<R> written;
    std::vector<written_settings> settings;
    const char16_t* name = u"Unit 7";
    ULONG address = 0x0A000107;
    const char16_t* refresh_answer = nullptr; // a refusal's text, null: S_OK
    std::function<void()> on_refresh;         // runs inside Refresh
    const char16_t* polling_answer = nullptr;
    const char16_t* info_answer = nullptr;
    const char16_t* read_answer = nullptr;
    const char16_t* write_answer = nullptr;

private:
    HRESULT note(const std::string& call, const char16_t* refusal) {
        {
            std::lock_guard lock(m_mutex);
            calls.push_back(call);
        }
        return refusal ? refuse(refusal) : S_OK;
    }

    std::mutex m_mutex;
    std::vector<std::string> calls;
};

inline R sample_record() {
    R r{};
    r.unitStatus = 0;
    std::memcpy(r.equipmentID, "QX520L", 6);
    std::memcpy(r.circuitID, "LINK-1", 6);
    r.localRemoteState = 0;
    r.deviceTemperature = 41;
    r.modemReferenceClock = 1;
    std::memset(r.dropAndInsert, '0', sizeof r.dropAndInsert);
    r.dropAndInsert[24] = '1';
    r.dropAndInsert[49] = '2';
    r.zendaAddress = 12;
    r.unitTestMode = 0;
    r.unitAlarmMask = 0x55;
    r.aupcEnable = 1;
    r.remoteEbno = 85;
    r.bufferFillState = 50;
    return r;
}

} // namespace qx520l_ui_testing
