#include "test_unit.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

namespace mibdevice::testing {

void CTestUnit::load(const krx::registry::_key& key) {
    DWORD fail = 0;
    try {
        key.query_value(u"Fail", fail);
    } catch (const krx::registry::_key::_error&) {
        fail = 0;
    }
    if (fail)
        throw generic_error(u"test unit refuses to load");
    key.query_value(u"Name", m_name);
}

void CTestUnit::save(krx::registry::_key& key) {
    key.set_string(u"Name", m_name);
    if (fail_save)
        throw generic_error(u"test unit refuses to save");
}

void CTestUnit::backup(bool, IStream* stream) {
    com::stream_writer(stream).write_string(m_name.c_str());
}

void CTestUnit::restore(bool, IStream* stream) {
    WCHAR name[260];
    com::stream_reader(stream).read_string(name);
    m_name = name;
}

void CTestUnit::start() {
    ++starts;
    CUnitBase::start();
}

void CTestUnit::shutdown() {
    ++shutdowns;
    CUnitBase::shutdown();
}

void register_test_unit() {
    for (std::int32_t type = first_unit_type; type <= last_unit_type; ++type)
        register_unit_factory(static_cast<UNIT_TYPE>(type), nullptr);
    register_unit_factory(CTestUnit::type, [](std::uint32_t address) {
        CComObject<CTestUnit>* unit = nullptr;
        com::check(CComObject<CTestUnit>::CreateInstance(&unit));
        krx::com::com_ptr<cppISnmpUnit> held(static_cast<cppISnmpUnit*>(unit));
        unit->m_address = address;
        return held;
    });
}

CTestUnit& test_unit(cppISnmpUnit* unit) {
    return *static_cast<CTestUnit*>(static_cast<CUnitBase*>(unit));
}

} // namespace mibdevice::testing
