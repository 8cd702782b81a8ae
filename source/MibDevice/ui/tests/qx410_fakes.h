// The driver's QX410L and QX410I objects in process, for the device-UI tests: a unit, modulator or
// demodulator of either model with its record and information (texts as BSTRs), the calls it received
// (with what WriteVariables and WriteProps were given), scripted refusals, and its two event points.
#pragma once

#include "plugin_fakes.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/testing/mib_device_notimpl.h>
#include <MibDevice/testing/mib_device_qx_notimpl.h>
#include <MibDevice/mib_device_qx.h>
#include <Network/network_shared.h>

#include <win/ocidl.h>
#include <win/oleauto.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qx520l_ui_testing {

// A BSTR's text by its length: a text that is no BSTR reads wrong.
inline std::u16string bstr_text(BSTR text) {
    // SysStringLen reads the length stored in front of a BSTR's characters, so embedded nulls
    // survive and a plain literal passed as a BSTR gives an arbitrary length. A null BSTR gives an
    // empty text, so null and empty look the same to a test.
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// The texts a fake's settings record carried.
struct sent_settings {
    std::u16string name;
    ULONG mask = 0;
    std::u16string read_community, write_community;
    // Stays -1 when the settings record has no MaskUnlockAlarm field, so that a mask sent as 0 can
    // be told from no mask at all. A unit's WriteProps passes -1 itself.
    LONG mask_unlock = -1;
};

// The driver calls, GetUnit apart, go through note first, which logs them and may refuse them; an
// accepted call that moves data then takes m_mutex for itself. Tests set the public fields
// directly, and change is the locked way to edit the record.
template <class Self, class Record, class Info>
class qx410_fake_base : public CComObjectRootEx<CComMultiThreadModel> {
public:
    // What the driver holds now: ReadVariables copies it out and an accepted WriteVariables
    // replaces it.
    Record variables{};
    Info info{}; // texts filled by ReadInfo from the strings below
    std::u16string name = u"Rx1", unit_name = u"Hub A";
    // Accepted records in the order they came; a refused write adds nothing here, though the log
    // still shows the call.
    std::vector<Record> written;
    std::vector<sent_settings> settings;
    // Refusals' texts by call name ("ReadInfo", "ReadVariables", ...), kept until cleared.
    std::vector<std::pair<std::string, const char16_t*>> refusals;

    // Returns a copy made under the lock, so a test can walk it while further calls are being
    // logged.
    std::vector<std::string> log() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Matches the whole logged text, so "EnablePolling 1" and "EnablePolling 0" are counted apart.
    int count(const std::string& call) {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), call));
    }
    void change(const std::function<void(Record&)>& edit) {
        std::lock_guard lock(m_mutex);
        edit(variables);
    }

protected:
    // The call is logged before a refusal is looked up, so a refused call still counts: a refused
    // Reboot adds one to count("Reboot"). The lock ends with this method, which the callers rely
    // on, since they lock the same non-recursive mutex afterwards.
    HRESULT note(const std::string& call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        // The first entry with the call's exact text decides, so a refusal of polling must be
        // keyed "EnablePolling 1" or "EnablePolling 0".
        for (const auto& [which, text] : refusals)
            if (which == call)
                return refuse(text);
        return S_OK;
    }
    HRESULT read_variables(Record* record) {
        if (HRESULT hr = note("ReadVariables"); FAILED(hr))
            return hr;
        // Taken only after note has returned and released the mutex; holding it across that call
        // would deadlock.
        std::lock_guard lock(m_mutex);
        *record = variables;
        return S_OK;
    }
    HRESULT write_variables(Record* record) {
        if (HRESULT hr = note("WriteVariables"); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        written.push_back(*record);
        // The written record becomes the current one, so a Compare or Reload after Apply sees what
        // was sent, as from a modem that took the values.
        variables = *record;
        return S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// An event point's sinks, each called through its interface.
template <class Events, class Point, class Call>
void fire(Point& point, Call&& call) {
    // The sinks run one after another on the caller's thread, which lets a test raise driver
    // events from a thread other than the UI's.
    for (auto& c : point.connections()) {
        com_ptr<Events> sink;
        // A sink that does not offer the event interface is skipped without an error; com_ptr
        // releases the queried reference on each pass.
        if (SUCCEEDED(c.sink->QueryInterface(krx::com::uuid_of<Events>(), sink.put_void())))
            call(sink.get());
    }
}

// A unit of either model; its information record as QX_unit_info.
template <class Model, class Record>
class fake_qx410_unit : public qx410_fake_base<fake_qx410_unit<Model, Record>, Record, QX_unit_info>,
                        public krx::testing::notimpl<Model>,
                        public IConnectionPointContainerImpl<fake_qx410_unit<Model, Record>>,
                        public IConnectionPointImpl<fake_qx410_unit<Model, Record>, &IID_ISnmpUnitEvents>,
                        public IConnectionPointImpl<fake_qx410_unit<Model, Record>, &IID_IAlarmStatusEvents> {
public:
    using self = fake_qx410_unit;
    using unit_point = IConnectionPointImpl<self, &IID_ISnmpUnitEvents>;
    using alarm_point = IConnectionPointImpl<self, &IID_IAlarmStatusEvents>;

    // The two event interfaces are absent here because the fake calls them and does not implement
    // them; clients reach them through the connection point map.
    BEGIN_COM_MAP(fake_qx410_unit)
    COM_INTERFACE_ENTRY(Model)
    COM_INTERFACE_ENTRY(ISnmpUnit)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_qx410_unit)
    CONNECTION_POINT_ENTRY(IID_ISnmpUnitEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    fake_qx410_unit() {
        this->name = u"Hub A";
        // The first octet is in the high byte: 0x0A010203 is shown as 10.1.2.3.
        this->info.Address = 0x0A010203;
        this->info.Mask = 0xFFFFFF00;
    }

    // The this-> is needed because note belongs to a base that depends on the template parameters,
    // where unqualified lookup does not search.
    HRESULT Refresh() override { return this->note("Refresh"); }
    // The flag becomes part of the logged text, so one log entry shows both the call and its
    // direction; any nonzero value logs as 1.
    HRESULT EnablePolling(LONG enable) override {
        return this->note(enable ? "EnablePolling 1" : "EnablePolling 0");
    }
    HRESULT WriteProps(QX_unit_props* props) override {
        if (HRESULT hr = this->note("WriteProps"); FAILED(hr))
            return hr;
        std::lock_guard lock(this->m_mutex);
        // The texts are copied out during the call, so nothing here points into the caller's BSTRs
        // later. The stored name and info stay as they were, so a following ReadInfo still reports
        // the old ones.
        this->settings.push_back({bstr_text(props->Name), props->Mask, bstr_text(props->ReadCommunity),
                                  bstr_text(props->WriteCommunity), -1});
        return S_OK;
    }
    HRESULT ReadInfo(QX_unit_info* out) override {
        if (HRESULT hr = this->note("ReadInfo"); FAILED(hr))
            return hr;
        std::lock_guard lock(this->m_mutex);
        *out = this->info;
        // Texts are set after the record is copied, since the copy would overwrite them. Every
        // call allocates new BSTRs, which then belong to the caller.
        out->Name = SysAllocString(this->name.c_str());
        out->ReadCommunity = SysAllocString(u"public");
        out->WriteCommunity = SysAllocString(u"private");
        return S_OK;
    }
    HRESULT ReadVariables(Record* record) override { return this->read_variables(record); }
    HRESULT WriteVariables(Record* record) override { return this->write_variables(record); }
    HRESULT Reboot() override { return this->note("Reboot"); }

    // Sums both points, so a client that hears refreshes and alarms counts as 2.
    std::size_t listeners() { return unit_point::connections().size() + alarm_point::connections().size(); }
    void fire_refreshed() {
        // The cast picks one of two connection point bases, each with its own connections(), which
        // would be ambiguous on the class itself.
        fire<ISnmpUnitEvents>(static_cast<unit_point&>(*this),
                              [&](ISnmpUnitEvents* s) { s->OnRefreshed(static_cast<Model*>(this)); });
    }
    void fire_alarm(LONG count) {
        fire<IAlarmStatusEvents>(static_cast<alarm_point&>(*this), [&](IAlarmStatusEvents* s) {
            s->AlarmCountChanged(static_cast<Model*>(this), count);
        });
    }
};

// A modulator or demodulator of either model; Info is QX410_modulator_info or QX_demodulator_info, Props
// its settings record.
template <class Model, class Record, class Info, class Props>
class fake_qx410_device
    : public qx410_fake_base<fake_qx410_device<Model, Record, Info, Props>, Record, Info>,
      public krx::testing::notimpl<Model>,
      public IConnectionPointContainerImpl<fake_qx410_device<Model, Record, Info, Props>>,
      public IConnectionPointImpl<fake_qx410_device<Model, Record, Info, Props>, &IID_ISnmpDeviceEvents>,
      public IConnectionPointImpl<fake_qx410_device<Model, Record, Info, Props>, &IID_IAlarmStatusEvents> {
public:
    using self = fake_qx410_device;
    using device_point = IConnectionPointImpl<self, &IID_ISnmpDeviceEvents>;
    using alarm_point = IConnectionPointImpl<self, &IID_IAlarmStatusEvents>;

    BEGIN_COM_MAP(fake_qx410_device)
    COM_INTERFACE_ENTRY(Model)
    COM_INTERFACE_ENTRY(ISnmpDevice)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_qx410_device)
    CONNECTION_POINT_ENTRY(IID_ISnmpDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT Refresh() override { return this->note("Refresh"); }
    // A template because GetUnit's parameter type differs between the models; the classes made by
    // the macro below override it and forward here. The caller's pointer is cleared before the
    // call fails.
    template <class Unit>
    HRESULT get_unit(Unit** unit) {
        *unit = nullptr;
        return E_NOTIMPL;
    }
    HRESULT WriteProps(Props* props) override {
        if (HRESULT hr = this->note("WriteProps"); FAILED(hr))
            return hr;
        std::lock_guard lock(this->m_mutex);
        sent_settings sent;
        sent.name = bstr_text(props->Name);
        // Tested at compile time, so one body serves both kinds of settings record; without the
        // field the branch is dropped and mask_unlock keeps its -1.
        if constexpr (requires { props->MaskUnlockAlarm; })
            sent.mask_unlock = props->MaskUnlockAlarm;
        this->settings.push_back(sent);
        return S_OK;
    }
    HRESULT ReadInfo(Info* out) override {
        if (HRESULT hr = this->note("ReadInfo"); FAILED(hr))
            return hr;
        std::lock_guard lock(this->m_mutex);
        *out = this->info;
        // The device's own name and its unit's name are separate texts; the UI joins them, as in
        // "Rx1 on Hub A".
        out->Name = SysAllocString(this->name.c_str());
        out->UnitName = SysAllocString(this->unit_name.c_str());
        return S_OK;
    }
    HRESULT ReadVariables(Record* record) override { return this->read_variables(record); }
    HRESULT WriteVariables(Record* record) override { return this->write_variables(record); }

    std::size_t listeners() { return device_point::connections().size() + alarm_point::connections().size(); }
    void fire_refreshed() {
        fire<ISnmpDeviceEvents>(static_cast<device_point&>(*this),
                                [&](ISnmpDeviceEvents* s) { s->OnRefreshed(static_cast<Model*>(this)); });
    }
    void fire_alarm(LONG count) {
        fire<IAlarmStatusEvents>(static_cast<alarm_point&>(*this), [&](IAlarmStatusEvents* s) {
            s->AlarmCountChanged(static_cast<Model*>(this), count);
        });
    }
};

// The GetUnit slot of each device interface.
#define KRX_QX410_FAKE_DEVICE(name, Model, Unit, Record, Info, Props)                                        \
    class name : public fake_qx410_device<Model, Record, Info, Props> {                                      \
    public:                                                                                                  \
        HRESULT GetUnit(Unit** unit) override { return this->get_unit(unit); }                               \
    };
// Each line pairs a device interface with the unit interface of the same model, since an override
// must repeat GetUnit's exact parameter type.
KRX_QX410_FAKE_DEVICE(fake_qx410l_modulator, IQx410LModulator, IQx410LUnit, QX410L_modulator_variables,
                      QX410_modulator_info, QX_modulator_props)
KRX_QX410_FAKE_DEVICE(fake_qx410i_modulator, IQx410IModulator, IQx410IUnit, QX410I_modulator_variables,
                      QX410_modulator_info, QX_modulator_props)
KRX_QX410_FAKE_DEVICE(fake_qx410l_demodulator, IQx410LDemodulator, IQx410LUnit, QX410L_demodulator_variables,
                      QX_demodulator_info, QX_demodulator_props)
KRX_QX410_FAKE_DEVICE(fake_qx410i_demodulator, IQx410IDemodulator, IQx410IUnit, QX410I_demodulator_variables,
                      QX_demodulator_info, QX_demodulator_props)
#undef KRX_QX410_FAKE_DEVICE
using fake_qx410l_unit = fake_qx410_unit<IQx410LUnit, QX410L_unit_variables>;
using fake_qx410i_unit = fake_qx410_unit<IQx410IUnit, QX410I_unit_variables>;

} // namespace qx520l_ui_testing
