// A driver device in process for the device-UI tests, of any model: a modulator, demodulator or converter
// (Model with its unit, info, settings and variables records), its record and information, the calls it
// received (with what WriteVariables and WriteProps were given), scripted refusals, and its two event
// points. And the rows of a configuration walked by group, with the row helpers the tests share.
#pragma once

#include "plugin_fakes.h"
#include "unit_fakes.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/testing/mib_device_notimpl.h>
#include <Network/network_shared.h>
#include <panekit/config/configuration.h>

#include <win/ocidl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qx520l_ui_testing {

// The fake answers from whatever thread calls it: note() logs the call under m_mutex, then the
// method takes the mutex again to copy its record. The scripted answers are read without the lock,
// so a test sets them before another thread calls in.
template <class Model, class Unit, class Info, class Props, class Record>
class fake_device
    : public CComObjectRootEx<CComMultiThreadModel>,
      public krx::testing::notimpl<Model>,
      public IConnectionPointContainerImpl<fake_device<Model, Unit, Info, Props, Record>>,
      public IConnectionPointImpl<fake_device<Model, Unit, Info, Props, Record>, &IID_ISnmpDeviceEvents>,
      public IConnectionPointImpl<fake_device<Model, Unit, Info, Props, Record>, &IID_IAlarmStatusEvents> {
public:
    using device_point = IConnectionPointImpl<fake_device, &IID_ISnmpDeviceEvents>;
    using alarm_point = IConnectionPointImpl<fake_device, &IID_IAlarmStatusEvents>;
    using record = Record;
    using info_type = Info;

    // The two event interfaces are not listed: sinks implement them, and a caller reaches them
    // through the connection point container.
    BEGIN_COM_MAP(fake_device)
    COM_INTERFACE_ENTRY(Model)
    COM_INTERFACE_ENTRY(ISnmpDevice)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_device)
    CONNECTION_POINT_ENTRY(IID_ISnmpDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT Refresh() override { return note("Refresh", nullptr); }
    // The call is logged before the refusal is looked at, so a refused write still counts in
    // count("WriteProps") but leaves no entry in settings.
    HRESULT WriteProps(Props* props) override {
        if (HRESULT hr = note("WriteProps", props_answer); FAILED(hr))
            return hr;
        // Taken after note() has returned and released the mutex: std::mutex is not recursive, so
        // locking earlier would hang inside note().
        std::lock_guard lock(m_mutex);
        // A null Name is kept as an empty text, since a u16string cannot be built from null. The
        // text is copied, so a test can read it after the caller has freed its own.
        written_settings sent{props->Name ? props->Name : u"", -1};
        // props has a template-dependent type, so a settings record without this member makes the
        // condition false and the assignment is dropped, instead of failing to compile.
        if constexpr (requires { props->MaskUnlockAlarm; })
            sent.mask_unlock = props->MaskUnlockAlarm;
        settings.push_back(sent);
        return S_OK;
    }
    HRESULT ReadInfo(Info* read) override {
        if (HRESULT hr = note("ReadInfo", info_answer); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        *read = information;
        // Set after the struct copy, which would otherwise put information's own pointer back over
        // it.
        read->Name = task_text(name);
        if constexpr (requires { read->UnitName; })
            read->UnitName = task_text(unit_name);
        return S_OK;
    }
    // On a refusal the caller's record is left untouched.
    HRESULT ReadVariables(Record* read) override {
        if (HRESULT hr = note("ReadVariables", read_answer); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        *read = variables;
        return S_OK;
    }
    HRESULT WriteVariables(Record* sent) override {
        if (HRESULT hr = note("WriteVariables", write_answer); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        // The record sent is stored apart from variables, so the next ReadVariables still gives
        // what the test set there, not what was written.
        written.push_back(*sent);
        return S_OK;
    }

    // Counts connections, not objects: one sink advised on both points gives 2 here and 1 in
    // sink_objects().
    std::size_t listeners() { return device_point::connections().size() + alarm_point::connections().size(); }
    // The distinct sink objects (identities) connected to either point.
    std::size_t sink_objects() {
        // Plain pointers without references, which is enough because they are only compared while
        // the connections still hold the sinks.
        std::vector<IUnknown*> seen;
        // COM promises the same IUnknown pointer for the same object whichever interface is asked,
        // so comparing these pointers tells objects apart where the stored sink pointers might
        // not.
        const auto note_identity = [&](IUnknown* sink) {
            com_ptr<IUnknown> identity;
            if (SUCCEEDED(sink->QueryInterface(IID_IUnknown, identity.put_void())) &&
                std::find(seen.begin(), seen.end(), identity.get()) == seen.end())
                seen.push_back(identity.get());
        };
        for (auto& c : device_point::connections())
            note_identity(c.sink.get());
        for (auto& c : alarm_point::connections())
            note_identity(c.sink.get());
        return seen.size();
    }
    // The sinks are called on the thread that calls this, so a test picks the thread an event
    // comes from by where it fires it.
    void fire_refreshed() {
        for (auto& c : device_point::connections()) {
            com_ptr<ISnmpDeviceEvents> sink;
            // A sink that does not answer the event interface is passed over without a failure.
            if (SUCCEEDED(c.sink->QueryInterface(IID_ISnmpDeviceEvents, sink.put_void())))
                sink->OnRefreshed(static_cast<Model*>(this));
        }
    }
    // The count goes to the sinks as given and is not stored, so a test can send any number,
    // negative ones included.
    void fire_alarm(LONG count) {
        for (auto& c : alarm_point::connections()) {
            com_ptr<IAlarmStatusEvents> sink;
            if (SUCCEEDED(c.sink->QueryInterface(IID_IAlarmStatusEvents, sink.put_void())))
                sink->AlarmCountChanged(static_cast<Model*>(this), count);
        }
    }
    // Compares the whole name, counts refused calls too, and gives 0 for a method that was not
    // called.
    int count(const std::string& call) {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    struct written_settings {
        std::u16string name;
        LONG mask_unlock; // -1: the record has none
    };
    Record variables{};
    Info information{}; // what ReadInfo gives but the two names
    // One entry for each write that was accepted, in the order they came.
    std::vector<Record> written;
    std::vector<written_settings> settings;
    // A pointer, not a copy: a test that changes it must keep the text alive for as long as
    // ReadInfo may be called.
    const char16_t* name = u"Demod 1";
    const char16_t* unit_name = u"Unit 7";
    const char16_t* info_answer = nullptr; // a refusal's text, null: S_OK
    // Each of these gates its own method alone, so a test can let the reads pass and refuse the
    // write. Refresh has no such script and succeeds.
    const char16_t* read_answer = nullptr;
    const char16_t* write_answer = nullptr;
    const char16_t* props_answer = nullptr;

private:
    // Shared first step of the driver methods: log the call, then turn the scripted text into a
    // failing result. The inner block ends the lock before refuse() runs and before the caller
    // locks again.
    HRESULT note(const std::string& call, const char16_t* refusal) {
        {
            std::lock_guard lock(m_mutex);
            calls.push_back(call);
        }
        return refusal ? refuse(refusal) : S_OK;
    }

    // Guards calls, written and settings, and the copying of the two records in the reads.
    std::mutex m_mutex;
    std::vector<std::string> calls;
};

using fake_qx520l_demodulator = fake_device<IQx520LDemodulator, IQx520LUnit, QX520L_demodulator_info,
                                            QX520L_demodulator_props, QX520L_demodulator_variables>;
using fake_qx520l_modulator = fake_device<IQx520LModulator, IQx520LUnit, QX520L_modulator_info,
                                          QX520L_modulator_props, QX520L_modulator_variables>;
using fake_qx520l_up_converter = fake_device<IQx520LUpConverter, IQx520LUnit, QX520L_converter_info,
                                             QX520L_converter_props, QX520L_up_converter_variables>;
using fake_qx520l_down_converter = fake_device<IQx520LDownConverter, IQx520LUnit, QX520L_converter_info,
                                               QX520L_converter_props, QX520L_down_converter_variables>;
using fake_qx520i_demodulator = fake_device<IQx520IDemodulator, IQx520IUnit, QX520I_demodulator_info,
                                            QX520I_demodulator_props, QX520I_demodulator_variables>;
using fake_qx520i_modulator = fake_device<IQx520IModulator, IQx520IUnit, QX520I_modulator_info,
                                          QX520I_modulator_props, QX520I_modulator_variables>;
using fake_rt3180_demodulator = fake_device<IRt3180Demodulator, IRt3180Unit, RT3180_demodulator_info,
                                            RT3180_demodulator_props, RT3180_demodulator_variables>;
using fake_rt3180_modulator = fake_device<IRt3180Modulator, IRt3180Unit, RT3180_modulator_info,
                                          RT3180_modulator_props, RT3180_modulator_variables>;

// A unit of another model than the QX520L in process: its record, its settings as WriteProps got them.
template <class Model, class Info, class Props, class Record>
class fake_other_unit : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<Model> {
public:
    using record = Record;

    // There is no connection point container here, so a caller that looks for events on this unit
    // gets none.
    BEGIN_COM_MAP(fake_other_unit)
    COM_INTERFACE_ENTRY(Model)
    COM_INTERFACE_ENTRY(ISnmpUnit)
    END_COM_MAP()

    HRESULT Refresh() override { return S_OK; }
    // Accepts either state and keeps no trace of it.
    HRESULT EnablePolling(LONG) override { return S_OK; }
    // Name and both communities must be non-null, as each goes straight into a u16string.
    HRESULT WriteProps(Props* props) override {
        settings.push_back({props->Name, props->Mask, props->ReadCommunity, props->WriteCommunity});
        return S_OK;
    }
    // Filled by position, and one template serves several models, so their information records
    // must agree in the order of these fields. The address is the one value a test can change.
    HRESULT ReadInfo(Info* info) override {
        *info = Info{task_text(u"Unit 9"),  0, 0xFFFFFF00, address, task_text(u"public"),
                     task_text(u"private"), 0};
        return S_OK;
    }
    // No lock and no scripted refusal, unlike fake_device: meant for calls from one thread that
    // succeed.
    HRESULT ReadVariables(Record* record) override {
        *record = variables;
        return S_OK;
    }
    HRESULT WriteVariables(Record* record) override {
        written.push_back(*record);
        return S_OK;
    }

    struct written_settings {
        std::u16string name;
        ULONG mask;
        std::u16string read_community, write_community;
    };
    Record variables{};
    std::vector<Record> written;
    std::vector<written_settings> settings;
    // The first octet is in the high byte: 0x0A000001 is 10.0.0.1.
    ULONG address = 0x0A000001;
};

using fake_qx520i_unit =
    fake_other_unit<IQx520IUnit, QX520I_unit_info, QX520I_unit_props, QX520I_unit_variables>;
using fake_rt3180_unit =
    fake_other_unit<IRt3180Unit, RT3180_unit_info, RT3180_unit_props, RT3180_unit_variables>;

// --- rows ------------------------------------------------------------------------------------------------

// The rows of a configuration by group (a composite's elements with it).
struct walked_row {
    std::u16string name;
    // Holds a reference, so the row stays usable after the enumerator that gave it is gone.
    com_ptr<ui::config::IParameter> parameter;
    // Empty for a plain row.
    std::vector<walked_row> elements;
};
struct walked_group {
    std::u16string title;
    std::vector<walked_row> rows;
};

// Calls itself for a row that is a group too, so elements nest as deep as the configuration does.
inline std::vector<walked_row> walk_rows(ui::config::IParameterGroup* group) {
    std::vector<walked_row> rows;
    com_ptr<ui::config::IEnumParameter> items;
    EXPECT_EQ(group->EnumParameters(items.put()), S_OK);
    for (;;) {
        com_ptr<ui::config::IParameter> p;
        ULONG fetched = 0;
        // One item is asked for at a time, so S_OK means an item was delivered. Any other result
        // ends the walk, an error just as the normal end.
        if (items->Next(1, p.put(), &fetched) != S_OK)
            break;
        WCHAR text[128] = {};
        EXPECT_TRUE(SUCCEEDED(p->GetName(text, 128)));
        walked_row r{text, p, {}};
        com_ptr<ui::config::IParameterGroup> composite;
        // A row is known as a composite by answering the group interface; a plain row fails the
        // query and keeps no elements.
        if (SUCCEEDED(p->QueryInterface(ui::config::IID_IParameterGroup, composite.put_void())))
            r.elements = walk_rows(composite.get());
        rows.push_back(std::move(r));
    }
    return rows;
}

inline std::vector<walked_group> walk_groups(ui::config::IConfiguration* config) {
    std::vector<walked_group> groups;
    com_ptr<ui::config::IEnumGroup> list;
    EXPECT_EQ(config->EnumGroups(list.put()), S_OK);
    for (;;) {
        com_ptr<ui::config::IGroup> g;
        ULONG fetched = 0;
        if (list->Next(1, g.put(), &fetched) != S_OK)
            break;
        WCHAR title[128] = {};
        g->GetName(title, 128);
        groups.push_back({title, walk_rows(g.get())});
    }
    return groups;
}

// The pointer is borrowed from groups, so keep the walked vector in a variable for as long as the
// row is used.
inline ui::config::IParameter* find_row(const std::vector<walked_group>& groups, const std::u16string& label,
                                        const std::u16string& element = {}) {
    for (const auto& g : groups)
        for (const auto& r : g.rows)
            if (r.name == label) {
                if (element.empty())
                    return r.parameter.get();
                // When the label matches but no element does, the search goes on through later
                // rows of the same name before it fails.
                for (const auto& e : r.elements)
                    if (e.name == element)
                        return e.parameter.get();
            }
    // A failure that does not stop the test: the caller still gets null and has to check it before
    // use.
    ADD_FAILURE() << "no row " << utf8(label);
    return nullptr;
}

// The parameter must offer IStringFormat; the expectation reports a missing one but does not
// return.
inline std::u16string row_text(ui::config::IParameter* p) {
    com_ptr<ui::config::IStringFormat> format;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()), S_OK);
    WCHAR text[260] = {};
    EXPECT_EQ(format->Format(text, 260), S_OK);
    return text;
}
inline LONG row_flags(ui::config::IParameter* p) {
    LONG flags = 0;
    EXPECT_EQ(p->GetFlags(&flags), S_OK);
    return flags;
}
// Parse moves the pointer it is given, so it gets a local copy. How far it moved is not looked at.
inline HRESULT row_parse(ui::config::IParameter* p, const char16_t* text) {
    com_ptr<ui::config::IStringFormat> format;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()), S_OK);
    const WCHAR* position = text;
    return format->Parse(&position);
}
// The result is handed back, not expected to be S_OK, so a test can check a refused index.
inline HRESULT row_select(ui::config::IParameter* p, LONG index) {
    com_ptr<ui::config::IOptionFormat> options;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IOptionFormat, options.put_void()), S_OK);
    return options->SetSelection(index);
}

} // namespace qx520l_ui_testing
