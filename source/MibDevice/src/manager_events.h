// The manager's two connection points, in the order of its connection-point map: IContainerEvents (advised
// like the other, never fired by the manager) and IIpHardwareModuleEvents, which the unit objects fire
// through CManager::instance when a unit's subnet mask changes. Each fire queues one delivery per sink on
// the thread pool, counted as pending work of the module until it has run, so that Stop waits for it; it
// calls no sink, so it may be called with the module lock held.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/pending_work.h>
#include <system/ip_model.h>
#include <win/ocidl.h>
#include <xolm/xolm_shared.h>

namespace mibdevice {

// Each queued delivery is pending work of the module.
struct pending_delivery_count {
    static void begin() { krx::pending_work_counter::increment(); }
    static void end() { krx::pending_work_counter::decrement(); }
};

template <class T>
class IContainerEventsPoint : public IConnectionPointImpl<T, &IID_IContainerEvents> {};

template <class T>
class IIpHardwareModuleEventsPoint : public IConnectionPointImpl<T, &IID_IIpHardwareModuleEvents> {
public:
    // A unit became an IP node (its mask went from 0 to a mask).
    void fire_ip_node_created(IIpNode* node) { fire(&IIpHardwareModuleEvents::IpNodeCreated, node); }
    // A unit is no IP node any more (its mask went to 0).
    void fire_ip_node_destroyed(IIpNode* node) { fire(&IIpHardwareModuleEvents::IpNodeDestroyed, node); }
    // A unit's mask changed from one mask to another.
    void fire_ip_interface_changed(IIpInterface* changed) {
        fire(&IIpHardwareModuleEvents::IpInterfaceChanged, changed);
    }

private:
    template <class Argument>
    void fire(HRESULT (IIpHardwareModuleEvents::*method)(Argument*), Argument* argument) {
        this->template post<IIpHardwareModuleEvents, pending_delivery_count>(
            [method, held = krx::com::com_ptr<Argument>(argument)](IIpHardwareModuleEvents* sink) {
                return (sink->*method)(held.get());
            });
    }
};

} // namespace mibdevice
