// A unit of the tests' own, made by the unit factory table in place of a model's: it keeps its name in the
// value "Name" and in the backup stream, fails its load when the value "Fail" exists, and counts its steps.
#pragma once

#include <manager.h>
#include <snmp_unit.h>

#include <MibDevice/mib_device.h>
#include <win/atlcom.h>

#include <atomic>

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
    void backup(bool system, IStream* stream) override;
    void restore(bool system, IStream* stream) override;
    UNIT_TYPE unit_type() override { return type; }
    void start() override;
    void shutdown() override;

    HRESULT Refresh() override { return S_OK; }
    HRESULT Destroy() override { return S_OK; }
    HRESULT EnablePolling(LONG) override { return S_OK; }

    int starts = 0;
    int shutdowns = 0;
    // When set, save throws after writing its value.
    bool fail_save = false;
};

// Registers the test unit's factory for CTestUnit::type (and null for every other model).
void register_test_unit();

// The test unit behind a unit of the manager.
CTestUnit& test_unit(cppISnmpUnit* unit);

} // namespace mibdevice::testing
