/*
 * Gives the server a unit whose failures, saved values and late work a test can steer. A restore
 * only remembers the old name, and the bind that follows turns it into event records, so the two
 * calls work as a pair. Stopping leaves a queued work item behind that outlives the call and holds
 * its own reference to the unit.
 */
#include "test_unit.h"

#include <foundation/com/error.h>
#include <win/debug.h>
#include <win/threadpool.h>
#include <foundation/error.h>
#include <event_records.h>

#include <modulekit/pending_work.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <memory>
#include <span>

namespace mibdevice::testing {

void CTestUnit::load(const krx::registry::_key& key) {
    DWORD fail = 0;
    try {
        // A missing value throws and counts as 0; a "Fail" that is present but 0 also lets the
        // load go on.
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
    if (!also_writes.empty())
        key.set_value(also_writes.c_str(), DWORD{1});
    // Thrown last, so a failed save leaves its values in the key.
    if (fail_save)
        throw generic_error(u"test unit refuses to save");
}

void CTestUnit::backup_fields(bool, com::record_writer& out) {
    out.write_string(m_name.c_str());
}

void CTestUnit::restore(bool, IStream* stream) {
    WCHAR name[260];
    com::stream_reader(stream).read_string(name);
    // The old name must be kept before it is overwritten, as bind reports both.
    name_before_restore = m_name;
    m_name = name;
}

void CTestUnit::bind(IBindCtx*) {
    if (!name_before_restore)
        return;
    const auto bytes_of = [](const std::u16string& text) {
        // The size is in bytes without a terminator, so "ab" gives 4. The spans point into the two
        // strings, so the reset has to come after the writes.
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size() * 2);
    };
    const change_entry changes[] = {{bytes_of(*name_before_restore), bytes_of(m_name)}};
    write_parameters_changed(GetUnknown(), kind_unit, type, changes, event_source_text(m_name));
    // From -1, disconnected, to one alarm.
    write_alarm_status_changed(GetUnknown(), type, -1, 1, std::nullopt, event_source_text(m_name));
    name_before_restore.reset();
}

void CTestUnit::start(LONG first_poll) {
    ++starts;
    CUnitBase::start(first_poll);
}

void CTestUnit::stop() {
    CUnitBase::stop();
    struct work {
        krx::com::com_ptr<IUnknown> unit;
        krx::pending_work_item pending;
    };
    auto* item = new work{krx::com::com_ptr<IUnknown>(GetUnknown()), {}};
    const auto run = [](void* context) -> DWORD {
        // Owns the item from here, so every return frees it.
        std::unique_ptr<work> held(static_cast<work*>(context));
        Sleep(300);
        CManager* manager = CManager::instance();
        // After the wait the manager may be gone, and then there is no lock to take.
        if (manager) {
            CManager::ObjectLock lock(manager);
            OutputDebugStringW(u"test unit work done\n");
        }
        return 0;
    };
    // If queueing fails, run is never called and the item must be freed here.
    if (!QueueUserWorkItem(run, item, 0))
        delete item;
}

void CTestUnit::shutdown() {
    ++shutdowns;
    CUnitBase::shutdown();
}

void register_test_unit() {
    for (std::int32_t type = first_unit_type; type <= last_unit_type; ++type)
        register_unit_factory(static_cast<UNIT_TYPE>(type), nullptr);
    // Must follow the loop, which would otherwise overwrite this factory with null.
    register_unit_factory(CTestUnit::type, [](std::uint32_t address) {
        CComObject<CTestUnit>* unit = nullptr;
        com::check(CComObject<CTestUnit>::CreateInstance(&unit));
        // CreateInstance hands out an object with no reference; this takes the first.
        krx::com::com_ptr<cppISnmpUnit> held(static_cast<cppISnmpUnit*>(unit));
        unit->m_address = address;
        return held;
    });
}

CTestUnit& test_unit(cppISnmpUnit* unit) {
    // The casts are unchecked, so the unit must come from the factory above.
    return *static_cast<CTestUnit*>(static_cast<CUnitBase*>(unit));
}

} // namespace mibdevice::testing
