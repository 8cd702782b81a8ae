// IManagerX and the unit lists of the manager: the settings record, the reset datagrams, the declaration of
// legacy nodes and of MOKA and RT3180 units, the networks' components and the network scan.
#include "activity_record.h"
#include "manager.h"
#include "transponder.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <xolm/core/announcement.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/multicast_exchange.h>
#include <xolm/core/node.h>
#include <xolm/core/reset_queue.h>
#include <xolm/core/settings.h>
#include <xolm/core/transponder.h>
#include <xolm/unit/datagram_writer.h>

#include <modulekit/pending_work.h>

#include <krx/com/ptr.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/threadpool.h>

#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace pel {

namespace {

namespace settings = tarnwick::settings;

inline constexpr std::uint8_t reset_command = 9;
inline constexpr std::uint8_t reinit_type = 1;
// BasePort + 3 is the highest port the server uses.
inline constexpr ULONG max_base_port = 65532;
inline constexpr std::uint8_t moka_node_type = 0x80;

// Set while a scan runs: one at a time in the process.
std::atomic<bool> g_scanning{false};

// The loaded model a scan began with. An Unload moves the generation on: the scan hands over no answer
// from then on, so none is decoded into the emptied (or a later) model. The lock holds a hand-over and
// the move apart, so every answer handed over is queued before the Unload waits for the queued events.
std::mutex g_scan_lock;
std::uint64_t g_scan_generation = 0;

// Thrown out of the exchange at the first answer after an Unload: the scan ends there.
struct scan_ended {};

// The record's network list, or E_INVALIDARG for an id above 255 or a mode other than 0 and 1.
std::vector<tarnwick::network_entry> checked_networks(const NETWORK_CONFIG_ARRAY& configs) {
    if (configs.Count != 0 && !configs.Items)
        throw com::error(E_POINTER, nullptr);
    std::vector<tarnwick::network_entry> networks;
    networks.reserve(configs.Count);
    for (UINT i = 0; i < configs.Count; ++i) {
        const NETWORK_CONFIG& config = configs.Items[i];
        if (config.Identifier > 255 || config.Mode > 1)
            throw com::error(E_INVALIDARG, nullptr);
        networks.push_back(
            {static_cast<std::uint8_t>(config.Identifier), static_cast<std::uint8_t>(config.Mode)});
    }
    return networks;
}

// Command 9 with the type byte to every unit at the record address, sent once on the multicast command
// socket.
void send_reset_datagram(std::uint32_t address, std::uint8_t type) {
    tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
    tarnwick::mcm::datagram_writer w(request, tarnwick::mcm::multicast_request);
    {
        tarnwick::mcm::record_writer record(w, address);
        tarnwick::mcm::block_writer block(record, reset_command);
        block.write_u8(type);
    }
    w.finish();
    tarnwick::mcm::send_once(request);
}

// The scan work item: the request of the installed scan, five rounds of replies handed to it. It counts as
// the module's pending work from its queueing until its failure record, if any, is posted, so that whoever
// waits for the module to be idle sees the scan's whole outcome.
struct scan_item {
    network_scan* scan = nullptr;
    krx::com::com_ptr<IUnknown> manager;
    krx::pending_work_item pending;
    std::uint64_t generation = 0;

    static DWORD run(void* argument) {
        std::unique_ptr<scan_item> item(static_cast<scan_item*>(argument));
        if (g_scanning.exchange(true))
            return 0;
        try {
            tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
            item->scan->write_request(request);
            tarnwick::mcm::collect_replies(
                request,
                [&](std::uint32_t sender, std::span<const std::uint8_t> reply) {
                    std::lock_guard hold(g_scan_lock);
                    if (item->generation != g_scan_generation)
                        throw scan_ended{};
                    item->scan->reply(sender, reply);
                },
                item->scan->cycles(), item->scan->listen());
        } catch (const scan_ended&) {
        } catch (const error& e) {
            activity_record record(activity::network_scan, item->manager.get(), manager_source_text);
            record.fail(e);
        } catch (const std::bad_alloc&) {
        }
        g_scanning.store(false);
        return 0;
    }
};

} // namespace

HRESULT CManager::ReadData(_MANAGERDATA* pData) {
    if (!pData)
        return E_POINTER;
    return com::guarded([&] {
        _MANAGERDATA d{};
        d.LocalAddress = settings::local_address();
        d.TxMulticastAddress = settings::tx_multicast_address();
        d.ModemFailureThreshold = settings::modem_failure_threshold();
        d.TxFlowcastDatarate = settings::tx_flowcast_datarate();
        d.RxFlowcastDatarate = settings::rx_flowcast_datarate();
        d.DisconnectTimeout = settings::disconnect_timeout();
        d.RetryTimeout = settings::retry_timeout();
        d.RetryCount = static_cast<UINT>(settings::retry_count());
        d.Guardband = settings::guardband();
        d.BasePort = settings::base_port();
        d.McmTosValue = settings::mcm_tos_value();
        d.KrxAnnouncementPeriod = settings::krx_announcement_period();
        d.LegacyBroadcastMulticastMode = settings::legacy_broadcast_multicommand_mode() ? 1 : 0;
        const tarnwick::settings::heartbeat_settings heartbeat = m_heartbeat;
        d.HeartBeat = {heartbeat.interval, heartbeat.timeout, heartbeat.debounce};
        std::vector<tarnwick::network_entry> networks;
        {
            tarnwick::model_guard lock;
            networks = tarnwick::transponder::configured_networks();
        }
        if (!networks.empty()) {
            d.NetworkConfigs.Items =
                static_cast<NETWORK_CONFIG*>(CoTaskMemAlloc(networks.size() * sizeof(NETWORK_CONFIG)));
            if (!d.NetworkConfigs.Items)
                throw std::bad_alloc();
            for (std::size_t i = 0; i < networks.size(); ++i)
                d.NetworkConfigs.Items[i] = {networks[i].id, networks[i].mode};
            d.NetworkConfigs.Count = static_cast<UINT>(networks.size());
        }
        *pData = d;
    });
}

HRESULT CManager::WriteData(_MANAGERDATA* pData, LONG ForceRestartComm) {
    if (!pData)
        return E_POINTER;
    const _MANAGERDATA& d = *pData;
    bool restart = ForceRestartComm != 0;
    activity_record record(activity::manager_properties_saved, GetUnknown(), manager_source_text);
    return com::guarded([&] {
        try {
            // Refused before anything is stored: values the settings cannot hold.
            if (d.BasePort > max_base_port)
                throw com::error(E_INVALIDARG, nullptr);
            const std::vector<tarnwick::network_entry> networks = checked_networks(d.NetworkConfigs);

            m_heartbeat = {d.HeartBeat.Interval, d.HeartBeat.Timeout, d.HeartBeat.Debounce};
            if (d.TxMulticastAddress != settings::tx_multicast_address() ||
                d.LocalAddress != settings::local_address() || d.BasePort != settings::base_port())
                restart = true;
            const bool period_changed = d.KrxAnnouncementPeriod != settings::krx_announcement_period();
            settings::set_modem_failure_threshold(d.ModemFailureThreshold);
            settings::set_tx_flowcast_datarate(d.TxFlowcastDatarate);
            settings::set_rx_flowcast_datarate(d.RxFlowcastDatarate);
            settings::set_disconnect_timeout(d.DisconnectTimeout);
            settings::set_retry_timeout(d.RetryTimeout);
            settings::set_retry_count(static_cast<std::int32_t>(d.RetryCount));
            settings::set_guardband(d.Guardband);
            // A changed port restarts the receiver at once.
            settings::set_base_port(static_cast<std::uint16_t>(d.BasePort));
            settings::set_mcm_tos_value(d.McmTosValue);
            settings::set_tx_multicast_address(d.TxMulticastAddress);
            settings::set_local_address(d.LocalAddress);
            settings::set_krx_announcement_period(d.KrxAnnouncementPeriod);
            settings::set_legacy_broadcast_multicommand_mode(d.LegacyBroadcastMulticastMode != 0);
            {
                tarnwick::model_guard lock;
                tarnwick::transponder::object::apply_networks(networks);
            }
            save_heartbeat_and_units(false);
            save_settings();
            if (is_active()) {
                if (period_changed)
                    arm_announcement(settings::krx_announcement_period());
                if (restart)
                    restart_receiver(settings::base_port());
            }
        } catch (const error& e) {
            record.write_u32(restart ? 1 : 0);
            record.fail(e);
            throw;
        }
        record.write_u32(restart ? 1 : 0);
        record.succeed();
        record.post();
    });
}

HRESULT CManager::LocalReset(UCHAR Type, FULL_IP_ADDRESS* pAddress) {
    if (!pAddress)
        return E_POINTER;
    activity_record record(activity::local_reset, GetUnknown(), manager_source_text);
    return com::guarded([&] {
        record.write_u8(Type);
        record.write_u32(pAddress->Address);
        record.write_u32(pAddress->Mask);
        try {
            send_reset_datagram(pAddress->Address | ~pAddress->Mask, Type);
        } catch (const error& e) {
            record.fail(e);
            throw;
        }
        record.succeed();
        record.post();
    });
}

HRESULT CManager::LocalRegister(FULL_IP_ADDRESS*) {
    return E_NOTIMPL;
}

HRESULT CManager::GlobalReinit() {
    activity_record record(activity::global_reinit, GetUnknown(), manager_source_text);
    return com::guarded([&] {
        try {
            send_reset_datagram(tarnwick::mcm::every_unit, reinit_type);
        } catch (const error& e) {
            record.fail(e);
            throw;
        }
        record.succeed();
        record.post();
    });
}

HRESULT CManager::CreateMoka(MOKA_DATA* Data, IMoka** ppMoka) {
    if (!Data || !ppMoka)
        return E_POINTER;
    *ppMoka = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        declared_unit* unit = declare_moka_unit(*Data);
        return unit->identity()->QueryInterface(IID_IMoka, reinterpret_cast<void**>(ppMoka));
    });
}

HRESULT CManager::CreateRT3180(RT3180_DATA* Data, IRT3180Unit** ppUnit) {
    if (!Data || !ppUnit)
        return E_POINTER;
    *ppUnit = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        declared_unit* unit = declare_rt3180_unit(*Data);
        return unit->identity()->QueryInterface(IID_IRT3180Unit, reinterpret_cast<void**>(ppUnit));
    });
}

HRESULT CManager::DeclareXolm(UINT Type, ULONG Address, ULONG Mask, UINT NetworkId, LPWSTR Name) {
    activity_record record(activity::unit_declared, GetUnknown(), manager_source_text);
    return com::guarded([&] {
        record.write_u8(static_cast<std::uint8_t>(Type));
        record.write_u32(Address);
        try {
            if (Type > 255 || NetworkId > 255)
                throw com::error(E_INVALIDARG, nullptr);
            const tarnwick::node_key key{static_cast<std::uint8_t>(Type), Address};
            {
                tarnwick::model_guard lock;
                // The creation's reference is the model's.
                tarnwick::node::object* node =
                    tarnwick::node::object::create(key, static_cast<std::uint8_t>(NetworkId));
                if (Mask != 0)
                    node->set_subnet_mask(Mask);
            }
            {
                tarnwick::model_guard lock;
                auto* node = tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>::get(key);
                node->set_name(Name ? std::u16string_view(Name) : std::u16string_view());
                start_registration(key);
            }
        } catch (const error& e) {
            record.fail(e);
            throw;
        }
        record.succeed();
        record.post();
    });
}

HRESULT CManager::EnumTransponders(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        std::vector<krx::com::com_ptr<IUnknown>> items;
        {
            tarnwick::model_guard model;
            tarnwick::transponder::object::for_each([&](tarnwick::transponder::object* transponder) {
                CTransponder* component = nullptr;
                try {
                    transponder_components::get(transponder->id(), &component);
                } catch (const error&) {
                    return;
                }
                // get's reference is the list's.
                items.push_back(krx::com::com_ptr<IUnknown>::attach(component->GetUnknown()));
            });
        }
        std::vector<IUnknown*> pointers;
        pointers.reserve(items.size());
        for (const auto& item : items)
            pointers.push_back(item.get());
        com::check(krx::com::create_enumerator(pointers, ppenum));
    });
}

HRESULT CManager::ScanNetworkConfiguration() {
    {
        ObjectLock lock(this);
        if (m_network_scan) {
            auto item = std::make_unique<scan_item>();
            item->scan = m_network_scan.get();
            item->manager = krx::com::com_ptr<IUnknown>(GetUnknown());
            {
                std::lock_guard hold(g_scan_lock);
                item->generation = g_scan_generation;
            }
            if (QueueUserWorkItem(&scan_item::run, item.get(),
                                  WT_EXECUTELONGFUNCTION | WT_TRANSFER_IMPERSONATION))
                item.release();
        }
    }
    activity_record record(activity::network_scan, GetUnknown(), manager_source_text);
    record.succeed();
    record.post();
    return S_OK;
}

HRESULT CManager::Reserved() {
    return E_NOTIMPL;
}

void CManager::set_unit_factory(std::unique_ptr<unit_factory> factory) {
    ObjectLock lock(this);
    m_unit_factory = std::move(factory);
}

void CManager::end_scans() {
    std::lock_guard hold(g_scan_lock);
    ++g_scan_generation;
}

void CManager::set_network_scan(std::unique_ptr<network_scan> scan) {
    ObjectLock lock(this);
    m_network_scan = std::move(scan);
}

namespace {

// Appends the new unit, logs its declaration and tells of its IP node. Under the module-wide lock.
template <class Manager>
declared_unit* declared(Manager& manager, unit_list& list, declared_unit* unit, tarnwick::node_key key) {
    list.append(unit);
    activity_record record(activity::unit_declared, manager.GetUnknown(), manager_source_text);
    record.write_node_key(key);
    record.succeed();
    record.post();
    if (IIpNode* node = unit->ip_node())
        manager.fire_IpNodeCreated(node);
    return unit;
}

const WCHAR* const address_in_use = u"Ip Address already in use!";

} // namespace

declared_unit* CManager::declare_moka_unit(const MOKA_DATA& data) {
    ObjectLock lock(this);
    if (m_moka_units.find(data.IpAddress))
        throw generic_error_t<WCHAR>(address_in_use);
    if (!m_unit_factory)
        throw not_implemented();
    declared_unit* unit = m_unit_factory->create_moka(data);
    declared_unit* listed = declared(*this, m_moka_units, unit, {moka_node_type, data.IpAddress});
    size_receiver();
    return listed;
}

declared_unit* CManager::declare_rt3180_unit(const RT3180_DATA& data) {
    ObjectLock lock(this);
    if (m_rt3180_units.find(data.IpAddress))
        throw generic_error_t<WCHAR>(address_in_use);
    if (!m_unit_factory)
        throw not_implemented();
    declared_unit* unit = m_unit_factory->create_rt3180(data);
    declared_unit* listed = declared(*this, m_rt3180_units, unit, unit->key());
    size_receiver();
    return listed;
}

HRESULT CManager::find_moka_unit(bool lock, std::uint32_t address, REFIID riid, void** ppv) {
    if (!lock)
        return m_moka_units.query(address, riid, ppv);
    ObjectLock guard(this);
    return m_moka_units.query(address, riid, ppv);
}

HRESULT CManager::find_rt3180_unit(bool lock, std::uint32_t address, REFIID riid, void** ppv) {
    if (!lock)
        return m_rt3180_units.query(address, riid, ppv);
    ObjectLock guard(this);
    return m_rt3180_units.query(address, riid, ppv);
}

HRESULT CManager::find_rt3180_device(bool lock, std::uint32_t node_address, std::uint32_t device_address,
                                     REFIID riid, void** ppv) {
    return com::guarded([&] {
        std::optional<ObjectLock> guard;
        if (lock)
            guard.emplace(this);
        declared_unit* unit = m_rt3180_units.find(node_address);
        if (!unit)
            throw generic_error_t<WCHAR>(u"node not found!");
        return query_unit_device(*unit, device_address, riid, ppv);
    });
}

HRESULT CManager::find_unit_by_mac(const tarnwick::mac_address& mac, REFIID riid, void** ppv) {
    ObjectLock guard(this);
    const tarnwick::node_key node = tarnwick::mac_bindings::lookup(mac);
    if (tarnwick::mac_bindings::is_empty(node))
        return E_FAIL;
    return m_rt3180_units.query(node.address, riid, ppv);
}

// A removed unit's MAC address is bound to nothing from then on, and the network that listed it tells its
// sinks that it left.
void CManager::remove_moka_unit(declared_unit* unit) {
    const tarnwick::node_key key = unit->key();
    const std::uint32_t network = unit->listed_network();
    const krx::com::com_ptr<IUnknown> identity(unit->identity());
    m_moka_units.remove(unit);
    size_receiver();
    tarnwick::mac_bindings::unbind_node(key);
    network_unit_removed(network, identity.get());
}

void CManager::remove_rt3180_unit(declared_unit* unit) {
    const tarnwick::node_key key = unit->key();
    const std::uint32_t network = unit->listed_network();
    const krx::com::com_ptr<IUnknown> identity(unit->identity());
    m_rt3180_units.remove(unit);
    size_receiver();
    tarnwick::mac_bindings::unbind_node(key);
    network_unit_removed(network, identity.get());
}

void CManager::declare_unit(const tarnwick::unit_declaration& unit, tarnwick::datagram_buffer& datagram) {
    std::u16string name = unit.name;
    declared_unit* declared = nullptr;
    krx::com::com_ptr<IUnknown> held;
    {
        ObjectLock lock(this);
        try {
            if (unit.code == tarnwick::rt3180_unit_code) {
                RT3180_DATA data{name.data(), 0, unit.network_id, unit.address, unit.subnet_mask, 0, 0};
                declared = declare_rt3180_unit(data);
            } else if (unit.code == tarnwick::moka_unit_code) {
                MOKA_DATA data{name.data(), unit.network_id, unit.address, unit.subnet_mask};
                declared = declare_moka_unit(data);
            } else {
                return;
            }
        } catch (...) {
            // Raised as the COM error of its HRESULT.
            com::check(com::hresult_of_current_exception());
            throw;
        }
        held = declared->identity();
    }
    declared->receive(datagram);
}

void CManager::start_registration(tarnwick::node_key node) {
    // M&C: the node joins its network's registration (the reset queue); M or no network: the unicast
    // identity query on a work item of its own.
    tarnwick::node::read_configuration(node, false, false, false);
}

} // namespace pel
