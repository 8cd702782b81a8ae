// COnchannelSubnet: IKwsModulatorEvents and IKwsIbModulatorSite, and the ties to the modulator.
#include "onchannel_subnet_internal.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/atlcom.h>
#include <win/objbase.h>
#include <win/synch.h>

namespace onchannel {

using namespace subnet_detail;

HRESULT COnchannelSubnet::OnKwsModStateChanged(KWS_MOD_STATE* pNewState) {
    com::guarded([&] {
        if (!pNewState)
            return;
        ObjectLock lock(this);
        clear_modulator_state();
        KWS_MOD_STATE copy = *pNewState;
        copy.Extra = KWS_EXTRA{};
        copy_extra(bytes_of(pNewState->Extra), copy.Extra);
        m_modulator_state = copy;
        evaluate_drift_watch();
    });
    follow_drift_watch();
    return S_OK;
}

// IKwsIbModulatorSite

HRESULT COnchannelSubnet::RequestHome(IKwsIbModulator*, LONG Confirm) {
    if (WaitForSingleObject(m_switch_mutex, INFINITE) == WAIT_FAILED)
        return S_OK;
    if (Confirm)
        RevertUplink();
    else
        ResetUplink();
    ReleaseMutex(m_switch_mutex);
    return S_OK;
}

HRESULT COnchannelSubnet::RequestSwitch(IKwsIbModulator*, KWS_IB_SWITCH_REQUEST* Request) {
    com::guarded([&] {
        if (Request)
            change_home(*Request);
    });
    return S_OK;
}

// The modulator ties.

void COnchannelSubnet::connect_modulator() {
    IKwsIbModulator* modulator = m_state.modulator.object();
    com::check(modulator->SetKwsIbModulatorSite(static_cast<IKwsIbModulatorSite*>(this)));
    m_modulator_advised = true;
    com::check(AtlAdvise(modulator, static_cast<IKwsModulatorEvents*>(this), IID_IKwsModulatorEvents,
                         &m_advise_cookie));
}

void COnchannelSubnet::disconnect_modulator() {
    IKwsIbModulator* modulator = m_state.modulator.object();
    if (!modulator)
        return;
    if (m_advise_cookie != 0) {
        AtlUnadvise(modulator, IID_IKwsModulatorEvents, m_advise_cookie);
        m_advise_cookie = 0;
    }
    if (m_modulator_advised) {
        modulator->SetKwsIbModulatorSite(nullptr);
        m_modulator_advised = false;
    }
}

void COnchannelSubnet::read_modulator_state() {
    clear_modulator_state();
    KWS_MOD_STATE state{};
    com::check(m_state.modulator.object()->GetKwsModState(&state));
    m_modulator_state = state;
}

void COnchannelSubnet::clear_modulator_state() noexcept {
    CoTaskMemFree(m_modulator_state.Extra.Data);
    m_modulator_state = KWS_MOD_STATE{};
}

com_ptr<IKwsIbModule> COnchannelSubnet::modulator_module() {
    IKwsIbModulator* modulator = m_state.modulator.object();
    if (!modulator)
        throw bad_pointer();
    com_ptr<IKwsModule> module;
    com::check(modulator->GetKwsModule(module.put()));
    com_ptr<IKwsIbModule> ib_module;
    if (module)
        module->QueryInterface(IID_IKwsIbModule, ib_module.put_void());
    if (!ib_module)
        throw bad_pointer();
    return ib_module;
}

} // namespace onchannel
