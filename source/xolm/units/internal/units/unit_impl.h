// The class templates of the unit and device objects (MOKA and RT3180 units, the RT3180 modulator and
// demodulator): what all of them share, each layer over the one before.
//
//   device_impl<T, B>                   the object lock, IConnectionPointContainer, IAlarmStatus and the
//                                       alarm-status events
//   unit_impl<T, NodeType, B>           a unit: its datagrams (liveness, timer 0), IContainer, IIpNode,
//                                       IIpInterface, its node moniker and its face to the manager's lists
//   subdevice_impl<T, Unit, B>          a device of a unit: its device moniker and its unit
//
// T derives from one of these and from its connection-point classes, lists them in its maps, and supplies:
//   bool report_items(std::span<const std::uint8_t> datagram);  the 'I' datagram's items, under the lock;
//                                                               true when the unit asked for an
//                                                               acknowledgement
//   void acknowledge(bool asked);        the 'C'/'D' exchange, called with the lock released
//   std::vector<IUnknown*> contained();  its devices, in order (units; none by default)
//   void alive_changed(bool alive);      its devices follow the unit (optional)
//   void withdraw_record() noexcept;     deletes its registry key (units)
//
// Threading: every object holds the module-wide lock (CComObjectRootGlobalCS) while it reads or changes its
// state; exchanges with a unit run without it; events are queued, never called under it.
#pragma once

#include "unit_events.h"

#include <pel/allocatable_demodulator.h>
#include <pel/unit_lists.h>

#include <xolm/core/dispatcher.h>
#include <xolm/core/timer.h>
#include <xolm/unit/buffer_pool.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <krx/com/ptr.h>
#include <modulekit/service_contract.h>
#include <naming/pel_interfaces.h>
#include <system/ip_model.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pel {

// Node types of the units.
inline constexpr std::uint8_t moka_unit_type = 0x80;
inline constexpr std::uint8_t rt3180_unit_type = 0x3A;

// Timers of a unit: liveness (0), automatic home state (1) and heartbeat (2).
inline constexpr std::uint32_t liveness_timer = 0;
inline constexpr std::uint32_t home_state_timer = 1;
inline constexpr std::uint32_t heartbeat_timer = 2;
// A unit is alive for this long after its last datagram.
inline constexpr std::uint32_t liveness_ms = 190000;

// Fields of every unit and device object.
struct krx_object_base {
    std::u16string name;
    bool alive = false;
    std::int32_t alarm_count = 0;
};

// A unit: its IPv4 address (host order), fixed for the object's life, its mask and network id.
struct unit_base : krx_object_base {
    std::uint32_t ip_address = 0;
    std::uint32_t subnet_mask = 0;
    std::uint32_t network_id = 0;
};

// A second-platform unit: heartbeat and home-state supervision.
struct platform2_unit_base : unit_base {
    bool HeartBeatEnabled = false;
    std::uint32_t heartbeat_faults = 0;
    std::uint32_t heartbeat_state = 0;
    bool home_pending = false;
    bool first_alive_seen = false;
    std::uint32_t AutoHomeStateTimeout = 0;
    std::uint32_t debounce = 1;
};

// The allocator that holds or reserved a device: the live object and its moniker (what survives a restart).
struct allocation_link {
    krx::com::com_ptr<IUnknown> allocator;
    krx::com::com_ptr<IMoniker> moniker;
};

// A device of a unit. FailureCount is read by the search without the lock.
struct subdevice_base : krx_object_base {
    allocation_link ReservedFor;
    allocation_link AllocatedTo;
    bool Allocatable = false;
    std::atomic<std::uint32_t> FailureCount{0};
};

// Holds the module-wide lock of an object; unlocked() lets it go for a network exchange and takes it again
// on every path out.
template <class T>
class object_lock {
public:
    explicit object_lock(T& owner) : m_owner(owner) { m_owner.Lock(); }
    ~object_lock() { m_owner.Unlock(); }
    object_lock(const object_lock&) = delete;
    object_lock& operator=(const object_lock&) = delete;

    template <class Body>
    void unlocked(Body&& body) {
        m_owner.Unlock();
        struct relock {
            T& owner;
            ~relock() { owner.Lock(); }
        } again{m_owner};
        body();
    }

private:
    T& m_owner;
};

// A block of the module's pool for a request, waited for with the lock left: the blocks come back from
// datagram work items that take this lock. Throws the pool's "all bufferes in use" after its wait.
template <class T>
tarnwick::mcm::buffer_ref request_block(object_lock<T>& lock) {
    return tarnwick::mcm::acquire_leaving(tarnwick::mcm::buffer_pool::process(),
                                          [&lock](auto&& body) { lock.unlocked(body); });
}

template <class T, class B>
class device_impl : public CComObjectRootGlobalCS,
                    public B,
                    public IConnectionPointContainerImpl<T>,
                    public IAlarmStatus,
                    public alarm_status_events<T> {
public:
    using alarm_snapshot = typename alarm_status_events<T>::snapshot;

    // What GetAlarmCount reports: -1 while not alive, negative counts folded to -1. Under the lock.
    std::int32_t alarm_value() const noexcept {
        if (!this->alive)
            return -1;
        return this->alarm_count < 0 ? -1 : this->alarm_count;
    }

    // IAlarmStatus
    HRESULT GetAlarmCount(LONG* pCount) override {
        if (!pCount)
            return E_POINTER;
        object_lock<T> lock(self());
        *pCount = alarm_value();
        return S_OK;
    }
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }

protected:
    T& self() noexcept { return static_cast<T&>(*this); }
};

template <class T, std::uint8_t NodeType, class B = unit_base>
class unit_impl : public device_impl<T, B>,
                  public tarnwick::unsolicited_sink,
                  public tarnwick::timer::callback,
                  public IContainer,
                  public IIpNode,
                  public IIpInterface,
                  public IMonikerSource,
                  public declared_unit {
public:
    static constexpr std::uint8_t node_type = NodeType;

    ~unit_impl() {
        if (m_subnet)
            m_subnet->Release();
    }

    // unsolicited_sink and timer::callback
    void add_ref() noexcept override { this->self().GetUnknown()->AddRef(); }
    void release() noexcept override { this->self().GetUnknown()->Release(); }
    void receive(std::uint32_t, std::uint16_t, tarnwick::datagram_buffer& datagram) override {
        on_datagram(datagram);
    }
    void on_timer(std::uint32_t id) override {
        if (id != liveness_timer)
            return;
        object_lock<T> lock(this->self());
        if (!this->alive)
            return;
        typename device_impl<T, B>::alarm_snapshot before(this->self());
        this->alive = false;
        this->self().alive_changed(false);
        before.compare();
    }

    // A datagram from the unit: re-arms the liveness timer first, then parses under the lock. An error
    // drops the rest of the datagram; what came before it stays.
    void on_datagram(tarnwick::datagram_buffer& datagram) {
        tarnwick::timer::start(this, liveness_timer, false, liveness_ms);
        object_lock<T> lock(this->self());
        typename device_impl<T, B>::alarm_snapshot before(this->self());
        bool came_alive = false;
        if (!this->alive) {
            this->alive = true;
            came_alive = true;
            this->self().alive_changed(true);
        }
        const std::span<const std::uint8_t> bytes(datagram.data(), datagram.size());
        bool asked = false;
        try {
            if (bytes.empty())
                throw io::underflow(1, 0);
            if (bytes[0] == 0) {
                if (bytes.size() < 2)
                    throw io::underflow(1, 0);
                if (bytes[1] == 'I')
                    asked = this->self().report_items(bytes);
            }
        } catch (...) {
            before.compare();
            throw;
        }
        before.compare();
        if (came_alive || asked)
            lock.unlocked([&] { this->self().acknowledge(asked); });
    }

    // Devices follow the unit; nothing by default.
    void alive_changed(bool) {}
    std::vector<IUnknown*> contained() { return {}; }

    // declared_unit
    IUnknown* identity() noexcept override { return this->self().GetUnknown(); }
    std::uint32_t address() const noexcept override { return this->ip_address; }
    tarnwick::node_key key() const noexcept override { return {NodeType, this->ip_address}; }
    std::uint32_t listed_network() const noexcept override { return this->unit_base::network_id; }
    IIpNode* ip_node() noexcept override { return static_cast<IIpNode*>(this); }
    void receive(tarnwick::datagram_buffer& datagram) override {
        try {
            on_datagram(datagram);
        } catch (const error&) {
        }
    }
    void withdraw() noexcept override {
        this->self().withdraw_record();
        stop_timers();
        disconnect();
        object_lock<T> lock(this->self());
        this->name.clear();
    }

    // The manager's steps: the datagram handler of the unit's address, its timers.
    void connect() { tarnwick::handler_table::add(this->ip_address, this); }
    void disconnect() noexcept {
        try {
            tarnwick::handler_table::remove(this->ip_address);
        } catch (const error&) {
        }
    }
    void stop_timers() noexcept { tarnwick::timer::stop(liveness_timer, this); }

    // IContainer
    HRESULT EnumContained(IEnumUnknown** ppenum) override {
        if (!ppenum)
            return E_POINTER;
        *ppenum = nullptr;
        return com::guarded([&] {
            object_lock<T> lock(this->self());
            return krx::com::create_enumerator(this->self().contained(), ppenum);
        });
    }
    HRESULT ContainedCount(LONG* pCount) override {
        if (!pCount)
            return E_POINTER;
        return com::guarded([&] {
            object_lock<T> lock(this->self());
            *pCount = static_cast<LONG>(this->self().contained().size());
            return S_OK;
        });
    }
    HRESULT CanInsert(IUnknown* punk) override { return punk ? S_FALSE : E_POINTER; }
    HRESULT Insert(IUnknown* punk) override { return punk ? E_UNEXPECTED : E_POINTER; }

    // IIpNode: the unit is its only interface.
    HRESULT GetInterface(ULONG nIndex, IIpInterface** ppInterface) override {
        if (!ppInterface)
            return E_POINTER;
        *ppInterface = nullptr;
        return com::guarded([&] {
            if (nIndex != 0)
                throw generic_error_t<WCHAR>(u"invalid index!");
            *ppInterface = static_cast<IIpInterface*>(this);
            (*ppInterface)->AddRef();
        });
    }
    HRESULT GetInterfaceCount(ULONG* pCount) override {
        if (!pCount)
            return E_POINTER;
        *pCount = 1;
        return S_OK;
    }
    HRESULT EnumInterfaces(IEnumUnknown** ppenum) override {
        if (!ppenum)
            return E_POINTER;
        *ppenum = nullptr;
        return com::guarded([&] {
            return krx::com::create_enumerator(std::vector<IUnknown*>{static_cast<IIpInterface*>(this)},
                                               ppenum);
        });
    }

    // IIpInterface
    HRESULT GetAddress(FULL_IP_ADDRESS* pAddress) override {
        if (!pAddress)
            return E_POINTER;
        object_lock<T> lock(this->self());
        pAddress->Address = this->ip_address;
        pAddress->Mask = this->subnet_mask;
        return S_OK;
    }
    HRESULT GetNode(IIpNode** ppNode) override {
        if (!ppNode)
            return E_POINTER;
        *ppNode = static_cast<IIpNode*>(this);
        (*ppNode)->AddRef();
        return S_OK;
    }
    HRESULT SetSubnet(IIpSubnet* pSubnet) override {
        return com::guarded([&] {
            object_lock<T> lock(this->self());
            if (m_subnet && pSubnet)
                throw generic_error_t<WCHAR>(u"Subnet already set!");
            if (pSubnet)
                pSubnet->AddRef();
            if (m_subnet)
                m_subnet->Release();
            m_subnet = pSubnet;
        });
    }
    HRESULT GetSubnet(IIpSubnet** ppSubnet) override {
        if (!ppSubnet)
            return E_POINTER;
        object_lock<T> lock(this->self());
        *ppSubnet = m_subnet;
        if (m_subnet)
            m_subnet->AddRef();
        return S_OK;
    }

    // IMonikerSource: the node moniker of the equipment moniker's class.
    HRESULT GetMoniker(IMoniker** ppmk) override {
        if (!ppmk)
            return E_POINTER;
        *ppmk = nullptr;
        return com::guarded([&] {
            krx::com::com_ptr<ICreatePelMoniker> factory;
            com::check(CoGetClassObject(CLSID_PelMoniker, CLSCTX_ALL, nullptr, IID_ICreatePelMoniker,
                                        factory.put_void()));
            com::check(factory->CreateNodeMoniker(NodeType, this->ip_address, ppmk));
        });
    }

private:
    IIpSubnet* m_subnet = nullptr;
};

// A device of a unit (device address 1 the modulator, 2 the demodulator). The unit outlives its devices'
// use of m_unit: it holds them and lets them go when it goes.
template <class T, class Unit, class B = subdevice_base>
class subdevice_impl : public device_impl<T, B>, public IMonikerSource {
public:
    void attach(Unit* unit, std::uint32_t device_address) noexcept {
        m_unit = unit;
        m_device_address = device_address;
    }
    Unit* unit() const noexcept { return m_unit; }
    std::uint32_t device_address() const noexcept { return m_device_address; }

    // IMonikerSource: the device moniker (device type 0).
    HRESULT GetMoniker(IMoniker** ppmk) override {
        if (!ppmk)
            return E_POINTER;
        *ppmk = nullptr;
        return com::guarded([&] {
            krx::com::com_ptr<ICreatePelMoniker> factory;
            com::check(CoGetClassObject(CLSID_PelMoniker, CLSCTX_ALL, nullptr, IID_ICreatePelMoniker,
                                        factory.put_void()));
            com::check(factory->CreateDeviceMoniker(rt3180_unit_type, m_unit ? m_unit->address() : 0, 0,
                                                    m_device_address, ppmk));
        });
    }

protected:
    Unit* m_unit = nullptr;
    std::uint32_t m_device_address = 0;
};

} // namespace pel
