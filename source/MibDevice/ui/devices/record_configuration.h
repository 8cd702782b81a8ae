// The configuration a device UI hands to the parameter view: one driver object's variables record, read
// whole (ReadVariables) and written whole (WriteVariables), with the rows of its table over two copies of
// it, the edited one the rows change and the current one they compare with.
//
// A third copy keeps the record as last read, untouched by the rows (SetDirty marks a row changed by
// spoiling its bytes in the current copy): Revert returns to it. Apply reads the driver's record and sends
// it with the fields of the changed rows copied in, so that a field without a row, or a row left alone,
// goes back as the driver has it now and not as it was when the view opened. A fresh read (Refresh, the
// driver's OnRefreshed) replaces the copies but keeps the changed rows' fields in the edited copy.
//
// The first IConfigurationEvents listener advises a sink on the driver object's refresh events, the last
// one (a listener dropped because its call failed included) unadvises it.
#pragma once

#include "event_sinks.h"
#include "record_rows.h"

#include <krx-ctrls/configuration.h>
#include <panekit/config/configuration.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace qx520l_ui::devices {

// Model: the driver interface (Refresh, ReadVariables, WriteVariables of Record); Events: the interface of
// its refresh events, void for an object that has none (no driver sink is advised then).
template <class Model, class Record, class Events>
class record_configuration
    : public CComObjectRootEx<CComSingleThreadModel>,
      public ui::config::IConfiguration,
      public ProxyIConnectionPointBase<record_configuration<Model, Record, Events>>,
      public IConnectionPointContainerImpl<record_configuration<Model, Record, Events>>,
      public ProxyIConnectionPointImpl<record_configuration<Model, Record, Events>,
                                       &ui::config::IID_IConfigurationEvents> {
public:
    using self = record_configuration;
    using point = ProxyIConnectionPointImpl<self, &ui::config::IID_IConfigurationEvents>;

    BEGIN_COM_MAP(record_configuration)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::config::IConfiguration)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(record_configuration)
    CONNECTION_POINT_ENTRY(ui::config::IID_IConfigurationEvents)
    END_CONNECTION_POINT_MAP()

    ~record_configuration() {
        m_sink.unadvise();
        for (ui::config::IGroup* group : m_groups)
            group->Release();
    }

    HRESULT GetFlags(LONG* flags) override {
        if (!flags)
            return E_POINTER;
        *flags = 7;
        return S_OK;
    }

    // The driver's record read now with the changed rows' fields; the driver's answer as it gave it.
    // After a write the record sent is the one read.
    HRESULT Apply() override {
        return com::guarded([&]() -> HRESULT {
            Record sent{};
            if (HRESULT hr = object()->ReadVariables(&sent); FAILED(hr))
                return hr;
            sent = with_changes(sent);
            const HRESULT hr = object()->WriteVariables(&sent);
            if (SUCCEEDED(hr))
                synchronize(sent);
            return hr;
        });
    }

    HRESULT Revert() override {
        m_current = m_read;
        m_edited = m_read;
        return S_OK;
    }

    // The driver reads the object again, then the record is read; the changed rows keep their edits. No
    // event: the view that asked re-reads its rows.
    HRESULT Refresh() override {
        return com::guarded([&]() -> HRESULT {
            if (HRESULT hr = object()->Refresh(); FAILED(hr))
                return hr;
            Record fresh{};
            if (HRESULT hr = object()->ReadVariables(&fresh); FAILED(hr))
                return hr;
            synchronize(fresh);
            return S_OK;
        });
    }

    HRESULT EnumGroups(ui::config::IEnumGroup** groups) override {
        return ui::config::enumerate<ui::config::IGroup>(this->GetUnknown(), m_groups, groups);
    }

    // Reads the record and builds the rows of table; throws the read's or a row's failure.
    void attach(Model* model, std::span<const record_row> table) {
        if (!model)
            throw bad_pointer{};
        m_model = krx::com::com_ptr<Model>(model);
        Record read{};
        com::check(m_model->ReadVariables(&read));
        m_read = read;
        m_current = read;
        m_edited = read;
        build(table);
    }

    // UI thread, from the sink's work item: the record read again, the listeners told.
    void on_refreshed() {
        Record fresh{};
        com::check(object()->ReadVariables(&fresh));
        synchronize(fresh);
        fire_changed();
    }
    void on_polling_enabled(LONG) {}

    void on_first_connection() { m_sink.advise(this); }
    void on_last_connection() { m_sink.unadvise(); }

    Model* object() const {
        if (!m_model)
            throw bad_pointer{};
        return m_model.get();
    }

    const Record& edited() const noexcept { return m_edited; }
    const Record& current() const noexcept { return m_current; }
    bool sink_held() const noexcept { return m_sink.held(); }

private:
    static std::uint8_t* bytes(Record& r) noexcept { return reinterpret_cast<std::uint8_t*>(&r); }

    // base with the fields of every row that counts as changed taken from the edited copy.
    Record with_changes(const Record& base) {
        Record result = base;
        for (const noted_field& field : m_fields) {
            LONG flags = 0;
            if (SUCCEEDED(field.row->GetFlags(&flags)) && (flags & 0x02))
                std::memcpy(bytes(result) + field.offset, bytes(m_edited) + field.offset, field.size);
        }
        return result;
    }

    void synchronize(const Record& fresh) {
        Record edited = with_changes(fresh);
        m_read = fresh;
        m_current = fresh;
        m_edited = edited;
    }

    // Every listener in turn; those whose call fails are dropped (and counted down) afterwards.
    void fire_changed() {
        std::vector<krx::com::held_connection> failed;
        for (krx::com::held_connection& connection : point::connections()) {
            krx::com::com_ptr<ui::config::IConfigurationEvents> sink;
            if (FAILED(
                    connection.sink->QueryInterface(ui::config::IID_IConfigurationEvents, sink.put_void())) ||
                !sink || FAILED(sink->Changed()))
                failed.push_back(connection);
        }
        for (const krx::com::held_connection& gone : failed)
            for (const krx::com::held_connection& now : point::connections())
                if (now.cookie == gone.cookie && now.id == gone.id) {
                    this->Unadvise(gone.cookie);
                    break;
                }
    }

    void build(std::span<const record_row> table) {
        std::vector<krx::com::com_ptr<ui::config::parameter_group>> built;
        const row_context context{bytes(m_edited), bytes(m_current), sizeof(Record), &m_fields};
        for (const record_row& row : table) {
            if (built.empty() || row.group) {
                CComObject<ui::config::parameter_group>* group = nullptr;
                if (FAILED(CComObject<ui::config::parameter_group>::CreateInstance(&group)) || !group)
                    throw std::bad_alloc();
                built.emplace_back(group);
                group->name = row.group ? row.group : u"";
            }
            row.create(built.back()->parameters, context, row);
        }
        m_groups.reserve(built.size());
        for (auto& group : built) {
            group->AddRef();
            m_groups.push_back(static_cast<ui::config::IGroup*>(group.get()));
        }
    }

    std::vector<ui::config::IGroup*> m_groups;
    krx::com::com_ptr<Model> m_model;
    Record m_read{};
    Record m_current{};
    Record m_edited{};
    std::vector<noted_field> m_fields;
    std::conditional_t<std::is_void_v<Events>, no_sink, held_sink<object_sink<self, Events>>> m_sink;
};

// A configuration over model with the rows of table, one reference for the caller; throws when the read
// or a row fails (nothing is left of it then).
template <class Model, class Record, class Events>
krx::com::com_ptr<record_configuration<Model, Record, Events>>
make_record_configuration(Model* model, std::span<const record_row> table) {
    using config = record_configuration<Model, Record, Events>;
    CComObject<config>* made = nullptr;
    if (FAILED(CComObject<config>::CreateInstance(&made)) || !made)
        throw std::bad_alloc();
    krx::com::com_ptr<config> held(made);
    held->attach(model, table);
    return held;
}

} // namespace qx520l_ui::devices
