// COnchannelSubnet: IKrxAllocator, the slot and demodulators given back to the subnet.
#include "onchannel_subnet_internal.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <win/synch.h>

#include <algorithm>

namespace onchannel {

using namespace subnet_detail;

// IKrxAllocator

HRESULT COnchannelSubnet::Free(IKrxAllocated* pAllocated) {
    if (!pAllocated)
        return E_POINTER;
    com_ptr<IKwsSlot> slot;
    com_ptr<IKwsDemodulator> demodulator;
    // The object is tried as a slot first and as a demodulator only if that fails, so at most one
    // of the two pointers is set.
    if (FAILED(pAllocated->QueryInterface(IID_IKwsSlot, slot.put_void())))
        pAllocated->QueryInterface(IID_IKwsDemodulator, demodulator.put_void());
    if (!slot && !demodulator)
        return E_NOINTERFACE;
    // Keeps other holders of the switch mutex out while the object is given back. It is taken
    // before the object lock, and guarded turns exceptions into a result, so the release at the
    // end is reached.
    if (WaitForSingleObject(m_switch_mutex, INFINITE) == WAIT_FAILED)
        return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = com::guarded([&] {
        bool in_use = false;
        {
            ObjectLock lock(this);
            if (slot) {
                in_use = same_object(slot.get(), m_state.slot.object());
            } else {
                in_use = same_object(demodulator.get(), m_state.primary.object()) ||
                         std::any_of(m_state.secondaries.begin(), m_state.secondaries.end(),
                                     [&](const secondary& item) {
                                         return same_object(demodulator.get(), item.demodulator.object());
                                     });
            }
        }
        // Giving up what the subnet uses takes it home.
        if (in_use) {
            // Kept so that a failed return home can put back the type and status shown before.
            std::int32_t type = 0;
            std::int32_t status = 0;
            {
                ObjectLock lock(this);
                type = m_state.type;
                status = m_state.status;
                m_state.type = type_home;
                m_state.status = status_busy;
                fire_state_changed();
            }
            try {
                // Runs without the object lock, which is why the busy status was set and announced
                // first: readers meanwhile see a subnet on its way home.
                return_home_directly(false, false);
            } catch (...) {
                ObjectLock lock(this);
                m_state.type = type;
                m_state.status = status;
                fire_state_changed();
                throw;
            }
            ObjectLock lock(this);
            m_state.type = type_home;
            m_state.status = status_idle;
            fire_state_changed();
            // Ends here for an object in use; the direct release below is only for one the subnet
            // does not hold.
            return;
        }
        if (slot) {
            com::check(slot->Free(this));
            return;
        }
        // A demodulator is given back through the module it belongs to, not by a call on itself as
        // a slot is.
        com_ptr<IKwsModule> module;
        com::check(demodulator->GetKwsModule(module.put()));
        com_ptr<IKwsIbModule> ib_module;
        com::check(module->QueryInterface(IID_IKwsIbModule, ib_module.put_void()));
        com::check(ib_module->ReleaseDemodulator(this, demodulator.get()));
    });
    ReleaseMutex(m_switch_mutex);
    return hr;
}

} // namespace onchannel
