// A unit of the tests' own, made by the unit factory table in place of a model's: it keeps its name in the
// value "Name" (saving also the value also_writes names) and in the backup stream, fails its load when the
// value "Fail" exists, and counts its steps.
// The bind step after a restore writes both event records, as a write of the restored name and a poll that
// found one alarm would (the module has its event log only while bound); stop
// queues a work item of the module that takes the module lock after 300 ms and then traces "test unit work
// done".
#pragma once

#include <manager.h>
#include <snmp_unit.h>

#include <MibDevice/mib_device.h>
#include <win/atlcom.h>

#include <atomic>
#include <optional>
#include <string>

namespace mibdevice::testing {

class CTestUnit : public CComObjectRootGlobalCS, public CUnitBase, public ISnmpUnit {
public:
    CTestUnit() : CUnitBase(0) {}

    BEGIN_COM_MAP(CTestUnit)
    COM_INTERFACE_ENTRY(cppISnmpUnit)
    COM_INTERFACE_ENTRY(ISnmpUnit)
    END_COM_MAP()

    // The model the factory registers the unit for.
    static constexpr UNIT_TYPE type = unit_qx520l;

    void load(const krx::registry::_key& key) override;
    void save(krx::registry::_key& key) override;
    void saved_names(krx::registry::key_tree& names) override {
        add_value_names(names, {u"Name"});
        if (!also_writes.empty())
            add_value_names(names, {also_writes});
    }
    void backup_fields(bool system, com::record_writer& out) override;
    void restore(bool system, IStream* stream) override;
    void bind(IBindCtx* bind_context) override;
    UNIT_TYPE unit_type() override { return type; }
    void start(LONG first_poll) override;
    void stop() override;
    void shutdown() override;

    HRESULT Refresh() override { return S_OK; }
    HRESULT Destroy() override { return S_OK; }
    HRESULT EnablePolling(LONG) override { return S_OK; }

    // The name before a restore, until the next bind reports the change.
    std::optional<std::u16string> name_before_restore;
    int starts = 0;
    int shutdowns = 0;
    // When set, save throws after writing its value.
    bool fail_save = false;
    // When not empty, save writes this value too (a DWORD 1).
    std::u16string also_writes;
};

// Registers the test unit's factory for CTestUnit::type (and null for every other model).
void register_test_unit();

// The test unit behind a unit of the manager.
CTestUnit& test_unit(cppISnmpUnit* unit);

} // namespace mibdevice::testing
