// The equipment manager's four connection points, in the order of its connection-point map:
//
//     BEGIN_CONNECTION_POINT_MAP(CManager)
//     CONNECTION_POINT_ENTRY(IID_IContainerEvents)
//     CONNECTION_POINT_ENTRY(IID_IIpHardwareModuleEvents)
//     CONNECTION_POINT_ENTRY(IID_IRedundantHardwareEvents)
//     CONNECTION_POINT_ENTRY(IID_IMokaInfoEvents)
//     END_CONNECTION_POINT_MAP()
//
// Each fire operation takes a reference on its arguments and on the manager, queues one delivery per sink
// and returns; it calls no sink, so it may be called with the module-wide lock held. It takes that lock
// to read the sinks, so it is never called under the model lock (which is only ever taken inside it).
// IMokaInfoEvents is advised like the others and never fired.
#pragma once

#include "queued_connection_point.h"

#include <krx/com/ptr.h>
#include <redundancy/redundancy_shared.h>
#include <xolm/xolm.h>
#include <xolm/xolm_shared.h>

namespace pel {

template <class T>
class IContainerEventsCP : public queued_connection_point<T, &IID_IContainerEvents> {
public:
    // Inserted(the manager, item).
    void fire_Inserted(IUnknown* item) { fire(&IContainerEvents::Inserted, item); }
    // Removed(the manager, item).
    void fire_Removed(IUnknown* item) { fire(&IContainerEvents::Removed, item); }

private:
    void fire(HRESULT (IContainerEvents::*method)(IUnknown*, IUnknown*), IUnknown* item) {
        this->template post<IContainerEvents>(
            [method, container = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown()),
             item = krx::com::com_ptr<IUnknown>(item)](IContainerEvents* sink) {
                return (sink->*method)(container.get(), item.get());
            });
    }
};

template <class T>
class IIpHardwareModuleEventsCP : public queued_connection_point<T, &IID_IIpHardwareModuleEvents> {
public:
    void fire_IpNodeCreated(IIpNode* node) { fire(&IIpHardwareModuleEvents::IpNodeCreated, node); }
    void fire_IpNodeDestroyed(IIpNode* node) { fire(&IIpHardwareModuleEvents::IpNodeDestroyed, node); }
    void fire_IpInterfaceChanged(IIpInterface* changed) {
        fire(&IIpHardwareModuleEvents::IpInterfaceChanged, changed);
    }

private:
    template <class Argument>
    void fire(HRESULT (IIpHardwareModuleEvents::*method)(Argument*), Argument* argument) {
        this->template post<IIpHardwareModuleEvents>(
            [method, held = krx::com::com_ptr<Argument>(argument)](IIpHardwareModuleEvents* sink) {
                return (sink->*method)(held.get());
            });
    }
};

template <class T>
class IRedundantHardwareEventsCP : public queued_connection_point<T, &IID_IRedundantHardwareEvents> {
public:
    // Each passes the manager as the source, then the device's moniker.
    void fire_OnFaultDetected(IMoniker* device) { fire(&IRedundantHardwareEvents::OnFaultDetected, device); }
    void fire_OnBoundDeviceChanged(IMoniker* device) {
        fire(&IRedundantHardwareEvents::OnBoundDeviceChanged, device);
    }
    void fire_OnDeviceStatusChanged(IMoniker* device) {
        fire(&IRedundantHardwareEvents::OnDeviceStatusChanged, device);
    }

private:
    void fire(HRESULT (IRedundantHardwareEvents::*method)(IUnknown*, IMoniker*), IMoniker* device) {
        this->template post<IRedundantHardwareEvents>(
            [method, source = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown()),
             device = krx::com::com_ptr<IMoniker>(device)](IRedundantHardwareEvents* sink) {
                return (sink->*method)(source.get(), device.get());
            });
    }
};

template <class T>
class IMokaInfoEventsCP : public queued_connection_point<T, &IID_IMokaInfoEvents> {};

} // namespace pel
