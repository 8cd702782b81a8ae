#include "manager.h"
#include "legacy_search.h"
#include "qx_device.h"

#include "binding.h"
#include "transponder.h"

#include <units/unit_factory.h>

#include <krx/platform/registry_store.h>

#include <foundation/error.h>
#include <modulekit/key_tree_stream.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <xolm/core/announcement.h>
#include <xolm/core/dispatcher.h>
#include <xolm/core/event.h>
#include <xolm/core/ignore_errors.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/model_backup.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/qx_codec.h>
#include <xolm/core/reset_queue.h>
#include <xolm/core/settings.h>
#include <xolm/core/transponder.h>
#include <xolm/unit/buffer_pool.h>

#include <cstring>
#include <utility>

namespace pel {

namespace {

std::atomic<CManager*> g_manager{nullptr};

// Marks the section of what loaded unit and node keys hold that the units and nodes do not write, after the
// kept part: the MOKA list's, the RT3180 list's and the nodes' parts; written only when one holds some.
constexpr GUID unit_values_mark = {
    0x5450454B, 0x219E, 0x0D4D, {0xB3, 0x57, 0xA1, 0x6F, 0xC8, 0x02, 0xE4, 0x7B}};

// The sub-key of a unit list, or false when it cannot be opened for reading.
bool open_unit_key(krx::registry::_key& key, const WCHAR* name) {
    WCHAR path[512];
    krx::registry::module_key_path(path, 512);
    std::u16string full = std::u16string(path) + u"\\" + name;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, full.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    key.open(HKEY_LOCAL_MACHINE, full.c_str(), KEY_READ);
    return true;
}

void backup_units(unit_list_hook& units, IStream* stream, bool system) {
    com::stream_writer(stream).write_u32(units.size());
    units.backup(stream, system);
}

void restore_units(unit_list_hook& units, IStream* stream, bool system) {
    const std::uint32_t count = com::stream_reader(stream).read_u32();
    units.restore(stream, system, count);
}

// The record of a MAC-binding update: the node key, then the MAC address.
void apply_mac_binding(const BYTE* record) {
    tarnwick::node_key key;
    key.type = record[4];
    std::memcpy(&key.address, record + 5, 4);
    tarnwick::mac_address mac;
    std::memcpy(mac.data(), record + 9, 6);
    tarnwick::mac_bindings::bind_or_unbind(mac, key);
}

} // namespace

void manager_hooks::create_transponder_component(tarnwick::transponder::object& transponder) {
    CTransponder* component = nullptr;
    CFromTarnwickImpl<CTransponder, std::uint8_t>::create(transponder.id(), &component);
    // The slot keeps the component alive.
    component->GetUnknown()->Release();
}

void unit_list_hook::restore(IStream*, bool, std::uint32_t count) {
    if (count != 0)
        throw not_implemented();
}

void unit_list_hook::backup_kept(IStream* stream) {
    com::stream_writer out(stream);
    out.write_u32(0);
    out.write_u32(0);
}

void unit_list_hook::restore_kept(IStream* stream) {
    com::stream_reader in(stream);
    if (in.read_u32() != 0 || in.read_u32() != 0)
        throw not_implemented();
}

void unit_list_hook::backup_values(std::vector<std::uint8_t>& bytes) const {
    bytes.insert(bytes.end(), 4, 0);
}

void unit_list_hook::restore_values(IStream* stream) {
    if (com::stream_reader(stream).read_u32() != 0)
        throw not_implemented();
}

// Under the module-wide lock, as the lists are.
class CManager::units_by_network final : public network_units {
public:
    explicit units_by_network(CManager& owner) noexcept : m_owner(owner) {}

    std::size_t count(std::uint8_t network_id) override {
        ObjectLock lock(&m_owner);
        std::size_t listed = 0;
        for (const unit_list* list : {&m_owner.m_moka_units, &m_owner.m_rt3180_units})
            for (const declared_unit* unit : list->units())
                listed += unit->listed_network() == network_id;
        return listed;
    }
    void append(std::uint8_t network_id, std::vector<krx::com::com_ptr<IUnknown>>& units) override {
        ObjectLock lock(&m_owner);
        for (const unit_list* list : {&m_owner.m_moka_units, &m_owner.m_rt3180_units})
            for (declared_unit* unit : list->units())
                if (unit->listed_network() == network_id)
                    units.emplace_back(unit->identity());
    }

private:
    CManager& m_owner;
};

CManager::CManager()
    : m_hooks(std::make_unique<manager_hooks>()), m_unit_factory(make_unit_factory()),
      m_network_scan(make_network_scan()), m_units_by_network(std::make_unique<units_by_network>(*this)) {
    m_hooks->set_unit_lists(std::make_unique<unit_list_store>(m_moka_units, make_moka_kind()),
                            std::make_unique<unit_list_store>(m_rt3180_units, make_rt3180_kind()));
}

CManager::~CManager() = default;

HRESULT CManager::FinalConstruct() {
    set_active(false);
    try {
        // The install path may have been set since the module was loaded.
        if (!*krx::registry::data_folder())
            tarnwick::ignore_errors([] { krx::registry::set_module_name(u"PEL"); });
        m_receiver = std::make_unique<tarnwick::unsolicited_receiver>(tarnwick::dispatch_unsolicited);
        tarnwick::mcm::buffer_pool::initialise();
        tarnwick::timer::start_thread();
        m_shared_services = true;
    } catch (...) {
        return ::com::hresult_of_current_exception();
    }
    g_manager.store(this);
    tarnwick::set_manager(this);
    if (!current_device_factory())
        set_device_factory(&qx_devices());
    if (!current_network_units())
        set_network_units(m_units_by_network.get());
    set_legacy_node_search(&search_legacy_node);
    return S_OK;
}

void CManager::FinalRelease() {
    if (tarnwick::current_manager() == this)
        tarnwick::set_manager(nullptr);
    CManager* self = this;
    if (current_device_factory() == &qx_devices())
        set_device_factory(nullptr);
    if (current_network_units() == m_units_by_network.get())
        set_network_units(nullptr);
    if (g_manager.load() == this)
        set_legacy_node_search(nullptr);
    g_manager.compare_exchange_strong(self, nullptr);
    // The server's shutdown releases the module without Unload: the model goes with its manager, so that
    // nothing of it outlives the module (a manager made again starts from an empty model).
    tarnwick::ignore_errors([&] { on_unload(); });
    m_hooks->release_node_components();
    tarnwick::wait_for_drained(INFINITE);
    m_receiver.reset();
    if (m_shared_services) {
        tarnwick::timer::stop_thread();
        tarnwick::mcm::buffer_pool::uninitialise();
        m_shared_services = false;
    }
    set_site(nullptr);
}

CManager* CManager::instance() noexcept {
    return g_manager.load();
}

void CManager::set_hooks(std::unique_ptr<manager_hooks> hooks) {
    ObjectLock lock(this);
    hooks->take_unit_lists(*m_hooks);
    m_hooks = std::move(hooks);
}

HRESULT CManager::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_Manager;
    return S_OK;
}

void CManager::on_load() {
    {
        tarnwick::model_guard lock;
        tarnwick::ignore_errors([] {
            krx::registry::_key key;
            krx::registry::open_module_key(key);
            tarnwick::settings::read(key);
        });
        // The loaded nodes keep their creation references: the model's.
        tarnwick::ignore_errors([] { tarnwick::node::load_all(); });
        tarnwick::ignore_errors([&] { m_hooks->load_allocations(); });
        tarnwick::ignore_errors([&] { m_hooks->load_mac_bindings(); });
    }
    load_heartbeat_and_units();
    {
        // Each node's component looks up its devices' classes: one read transaction for all of them.
        krx::platform::registry_read_scope reading(HKEY_LOCAL_MACHINE);
        create_node_components();
    }
    create_transponder_components();
}

void CManager::load_heartbeat_and_units() {
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    m_heartbeat = tarnwick::settings::read_heartbeat(key);
    // A list without its key loads nothing and keeps nothing.
    krx::registry::_key units;
    open_unit_key(units, u"moka");
    m_hooks->moka_units().load(units);
    krx::registry::_key rt3180;
    open_unit_key(rt3180, u"rt3180");
    m_hooks->rt3180_units().load(rt3180);
}

void CManager::save_heartbeat_and_units(bool with_units) {
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    tarnwick::settings::write_heartbeat(key, m_heartbeat);
    if (!with_units)
        return;
    krx::registry::_key moka;
    krx::registry::open_module_key(moka, u"moka");
    m_hooks->moka_units().save(moka);
    krx::registry::_key rt3180;
    krx::registry::open_module_key(rt3180, u"rt3180");
    m_hooks->rt3180_units().save(rt3180);
}

void CManager::create_node_components() {
    std::vector<tarnwick::node_key> keys;
    {
        tarnwick::model_guard lock;
        tarnwick::node::object::for_each([&](tarnwick::node::object* node) { keys.push_back(node->key()); });
    }
    for (const tarnwick::node_key& key : keys)
        tarnwick::ignore_errors([&] { m_hooks->create_node_component(key); });
}

void CManager::create_transponder_components() {
    tarnwick::model_guard lock;
    tarnwick::transponder::object::for_each([&](tarnwick::transponder::object* transponder) {
        tarnwick::ignore_errors([&] { m_hooks->create_transponder_component(*transponder); });
    });
}

void CManager::on_bind(IBindCtx* bind_context) {
    krx::log::attach(site());
    m_hooks->rt3180_units().bind_sites(bind_context);
    {
        tarnwick::model_guard lock;
        tarnwick::node::bind_transponders<tarnwick::node::object>();
    }
    m_hooks->bind_allocations(bind_context);
}

void CManager::on_connect() {
    // A standby server writes and polls its nodes too: the codecs serve from Connect to Disconnect, not only
    // while the poller runs.
    tarnwick::parameters::install_qx_codecs();
    {
        tarnwick::model_guard lock;
        if (!m_connected) {
            tarnwick::register_receiver(this);
            m_connected = true;
        }
    }
    m_hooks->moka_units().connect();
    m_hooks->rt3180_units().connect();
}

void CManager::on_start() {
    size_receiver();
    {
        tarnwick::model_guard lock;
        m_receiver->start();
    }
    m_hooks->start_poller();
    {
        // Each node's report time-out (timer 1, node::start_report_timeout_ms).
        tarnwick::model_guard lock;
        tarnwick::node::start_all_timers();
    }
    m_model_running.store(true);
}

void CManager::on_update() {
    tarnwick::model_guard lock;
    m_hooks->rebind_allocations();
}

void CManager::on_stop() {
    // The receiver's and the poller's threads end while the timers stop; they are waited for below.
    m_receiver->signal_stop();
    m_hooks->signal_poller_stop();
    m_hooks->rt3180_units().stop_timers();
    m_hooks->moka_units().stop_timers();
    {
        tarnwick::model_guard lock;
        m_model_running.store(false);
        tarnwick::node::stop_all_timers();
    }
    // The poller takes the model lock while it runs: it is waited for without it.
    m_hooks->stop_poller(poller_stop_wait_ms);
    // The receiver's thread ends at its stop event; it is joined, never killed with its socket and block.
    m_receiver->stop();
    // No lock held: deliveries still queued take the locks they need.
    tarnwick::wait_for_drained(INFINITE);
}

void CManager::on_disconnect() {
    m_hooks->rt3180_units().disconnect();
    m_hooks->moka_units().disconnect();
    tarnwick::parameters::remove_qx_codecs();
    tarnwick::model_guard lock;
    // Without a Connect before, the model's receivers stay as they are.
    if (m_connected) {
        tarnwick::unregister_receiver(this);
        m_connected = false;
    }
}

void CManager::on_unbind() {
    m_hooks->unbind_allocations();
    {
        tarnwick::model_guard lock;
        tarnwick::node::unbind_transponders<tarnwick::node::object>();
    }
    m_hooks->rt3180_units().release_sites();
    krx::log::detach();
}

void CManager::on_save() {
    tarnwick::model_backup::save_all();
    save_heartbeat_and_units(true);
}

void CManager::save_settings() {
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    tarnwick::settings::write(key);
}

void CManager::on_backup(bool system, IStream* stream) {
    // What the lists kept of their stored keys follows them, in a stream of the kept format version.
    const bool with_kept = tarnwick::model_backup::backup(stream, m_hooks->moka_units().keeps() ||
                                                                      m_hooks->rt3180_units().keeps());
    com::stream_writer out(stream);
    out.write_u32(m_heartbeat.debounce);
    out.write_u32(m_heartbeat.interval);
    out.write_u32(m_heartbeat.timeout);
    backup_units(m_hooks->moka_units(), stream, system);
    backup_units(m_hooks->rt3180_units(), stream, system);
    if (with_kept) {
        m_hooks->moka_units().backup_kept(stream);
        m_hooks->rt3180_units().backup_kept(stream);
    }
    std::vector<std::uint8_t> node_parts;
    bool nodes_keep = false;
    {
        tarnwick::model_guard lock;
        nodes_keep = tarnwick::node::keeps_unknown_parts();
        if (nodes_keep)
            tarnwick::node::append_unknown_parts(node_parts);
    }
    if (m_hooks->moka_units().keeps_values() || m_hooks->rt3180_units().keeps_values() || nodes_keep) {
        std::vector<std::uint8_t> bytes;
        m_hooks->moka_units().backup_values(bytes);
        m_hooks->rt3180_units().backup_values(bytes);
        if (!nodes_keep)
            node_parts.assign(4, 0); // a count of none
        bytes.insert(bytes.end(), node_parts.begin(), node_parts.end());
        krx::registry::write_section_mark(stream, unit_values_mark);
        out.write_exact(bytes.data(), static_cast<ULONG>(bytes.size()));
    }
}

void CManager::on_restore(bool system, IStream* stream) {
    try {
        const bool with_kept = tarnwick::model_backup::restore(stream);
        com::stream_reader in(stream);
        tarnwick::settings::heartbeat_settings restored;
        restored.debounce = in.read_u32();
        restored.interval = in.read_u32();
        restored.timeout = in.read_u32();
        m_heartbeat = restored;
        restore_units(m_hooks->moka_units(), stream, system);
        restore_units(m_hooks->rt3180_units(), stream, system);
        if (with_kept) {
            m_hooks->moka_units().restore_kept(stream);
            m_hooks->rt3180_units().restore_kept(stream);
        }
        if (krx::registry::read_section_mark(stream, unit_values_mark)) {
            m_hooks->moka_units().restore_values(stream);
            m_hooks->rt3180_units().restore_values(stream);
            tarnwick::model_guard lock;
            tarnwick::node::restore_unknown_parts(stream);
        }
    } catch (...) {
        // What was read goes again: the rollback loads the stored data into an empty model.
        tarnwick::ignore_errors([&] { on_unload(); });
        throw;
    }
    create_node_components();
    create_transponder_components();
}

HRESULT CManager::Restore(LONG System, IStream* pStream) {
    const HRESULT hr = IServiceDatabaseImpl<CManager, IServiceDatabase>::Restore(System, pStream);
    if (FAILED(hr)) {
        // As after an Unload: the components of the nodes read go, and so do the events the emptying
        // queued, before the rollback's Load.
        m_hooks->release_node_components();
        tarnwick::wait_for_drained(INFINITE);
    }
    return hr;
}

void CManager::save_mac_bindings() {
    tarnwick::mac_bindings::save();
}

HRESULT CManager::Unload() {
    // A scan still running hands over no more answers, and those it handed over are decoded before the
    // model is emptied.
    end_scans();
    tarnwick::wait_for_drained(INFINITE);
    const HRESULT hr = IServiceDatabaseImpl<CManager, IServiceDatabase>::Unload();
    // The node components go once their nodes are gone, with no lock held.
    m_hooks->release_node_components();
    // The removals queue events that hold model objects; none may outlive the module's data.
    tarnwick::wait_for_drained(INFINITE);
    return hr;
}

void CManager::on_unload() {
    m_hooks->rt3180_units().clear();
    m_hooks->moka_units().clear();
    tarnwick::mac_bindings::clear();
    tarnwick::model_guard lock;
    m_hooks->clear_allocations();
    std::vector<tarnwick::transponder::object*> transponders;
    tarnwick::transponder::object::for_each(
        [&](tarnwick::transponder::object* transponder) { transponders.push_back(transponder); });
    // Unbind dropped the nodes' links but not their memberships: a node leaves its transponder's list
    // before it goes, and the transponders go without removing (and deleting the keys of) any node.
    for (tarnwick::transponder::object* transponder : transponders) {
        const std::vector<tarnwick::node::member*> members = transponder->nodes();
        for (tarnwick::node::member* member : members)
            tarnwick::transponder::object::detach_node(transponder, member);
    }
    std::vector<tarnwick::node::object*> nodes;
    tarnwick::node::object::for_each([&](tarnwick::node::object* node) { nodes.push_back(node); });
    for (tarnwick::node::object* node : nodes)
        node->discard();
    for (tarnwick::transponder::object* transponder : transponders)
        tarnwick::transponder::object::remove(transponder);
    // The settings' read appends the stored networks: a Load after this one starts from none.
    tarnwick::transponder::replace_configured_networks({});
}

void CManager::on_activate(SERVICE_DEACTIVATE_REASON) {
    arm_announcement(first_announcement_ms);
}

void CManager::on_deactivate(SERVICE_DEACTIVATE_REASON) {
    // Cleared first, so that an announcement firing from now on does not arm the timer again. One that
    // was firing may have armed it again before the first clear returned: the second takes that arming.
    set_active(false);
    disarm_announcement();
    disarm_announcement();
}

void CManager::arm_announcement(std::uint32_t milliseconds) {
    krx::timer::create(tarnwick::announcement_timer, &m_announcement_timer, milliseconds, false);
}

void CManager::disarm_announcement() {
    krx::timer::clear(tarnwick::announcement_timer, &m_announcement_timer);
}

HRESULT CManager::announcement_timer::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IKrxTimerCallback)) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IKrxTimerCallback*>(this);
    AddRef();
    return S_OK;
}

HRESULT CManager::announcement_timer::OnTimer(ULONG id) {
    if (id != tarnwick::announcement_timer)
        return S_OK;
    if (m_owner.is_active())
        m_owner.arm_announcement(tarnwick::settings::krx_announcement_period());
    tarnwick::ignore_errors([] { tarnwick::announce(); });
    return S_OK;
}

void CManager::on_apply_redundant_update(ULONG cb, BYTE* pb) {
    if (!pb || cb != mac_binding_update_size)
        return;
    std::uint32_t type = 0;
    std::memcpy(&type, pb, 4);
    if (type == mac_binding_update)
        apply_mac_binding(pb);
}

void CManager::size_receiver() {
    ObjectLock guard(this);
    std::size_t units = m_moka_units.size() + m_rt3180_units.size();
    {
        tarnwick::model_guard lock;
        units += tarnwick::node::object::count();
    }
    if (m_receiver)
        m_receiver->set_unit_count(units);
}

void CManager::restart_receiver(std::uint16_t) {
    // The receiver reads BasePort from the settings when it opens its socket.
    if (m_receiver)
        m_receiver->restart();
}

void CManager::declare_identified_node(tarnwick::node_key node, std::uint8_t network_id, std::uint32_t mask) {
    tarnwick::model_guard lock;
    tarnwick::node::object* found = tarnwick::node::object::find(node);
    // The creation's reference is the model's.
    if (!found)
        found = tarnwick::node::object::create(node, network_id);
    if (mask != 0)
        found->set_subnet_mask(mask);
}

void CManager::bind_mac_address(const std::array<std::uint8_t, 6>& mac, tarnwick::node_key node) {
    tarnwick::model_guard lock;
    tarnwick::mac_bindings::update(mac, node);
}

void CManager::update_node_identity(tarnwick::node_key node, const std::u16string& name,
                                    std::uint8_t version_1, std::uint8_t version_2, std::uint8_t network_id) {
    tarnwick::model_guard lock;
    tarnwick::node::object* found = tarnwick::node::object::get(node);
    found->set_name(name);
    tarnwick::node::version_record version = found->version();
    version.first = version_1;
    version.second = version_2;
    found->set_version(version);
    found->set_network(network_id);
}

bool CManager::read_configuration(tarnwick::node_key node, bool read_16, bool notify, bool hold) {
    return tarnwick::node::read_configuration(node, read_16, notify, hold);
}

} // namespace pel
