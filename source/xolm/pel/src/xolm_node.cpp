#include "xolm_node.h"

#include "activity_record.h"
#include "manager.h"

#include <xolm/config/unit_configs.h>
#include <xolm/core/command_socket.h>
#include <xolm/core/device.h>
#include <xolm/core/global_list.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/poller.h>
#include <xolm/core/reset_queue.h>
#include <xolm/core/timer.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/datagram_writer.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/io/text/write_range.h>
#include <foundation/win32/error.h>
#include <modulekit/object_access.h>
#include <naming/pel_interfaces.h>
#include <xolm/xolm.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/heap.h>
#include <win/objbase.h>
#include <win/synch.h>
#include <win/winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>

namespace pel {

namespace {

std::atomic<device_factory*> installed_factory{nullptr};

// The properties-saved record of a node.
inline constexpr activity_type properties_saved{KIND_UnitSettingsSaved, true};

// The longest part number and name a record of the object carries.
constexpr std::size_t part_number_length = 127;
constexpr std::size_t data_name_length = 127;
constexpr std::size_t unit_name_length = 255;

// Device types of the legacy modems.
constexpr bool is_modulator(std::uint8_t type) noexcept {
    return type == 200 || type == 202;
}

using node_list = tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>;

// Under the model lock; the node list's not_found_error when there is no such node.
tarnwick::node::object& model_node(tarnwick::node_key key) {
    return *node_list::get(key);
}

// Re-arms the node's timer 0, after which the node sends its settings again; under the model lock.
void resend_settings(tarnwick::node::object& node) {
    tarnwick::timer::start(&node, tarnwick::node::timer_id::save, false, settings_resend_ms);
}

// A task-memory block of count T, released unless handed out.
template <class T>
struct task_memory {
    explicit task_memory(std::size_t count) {
        if (count == 0)
            return;
        items = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
        if (!items)
            com::raise(E_OUTOFMEMORY, nullptr);
        std::memset(items, 0, count * sizeof(T));
    }
    ~task_memory() { CoTaskMemFree(items); }
    task_memory(const task_memory&) = delete;
    task_memory& operator=(const task_memory&) = delete;
    T* release() noexcept { return std::exchange(items, nullptr); }

    T* items = nullptr;
};

// A task-memory copy of at most limit characters of text.
WCHAR* task_text(std::u16string_view text, std::size_t limit) {
    text = text.substr(0, limit);
    task_memory<WCHAR> copy(limit + 1);
    std::copy(text.begin(), text.end(), copy.items);
    copy.items[text.size()] = 0;
    return copy.release();
}

std::u16string default_name(tarnwick::node_key key) {
    WCHAR text[64];
    io::text::write_range out(text, std::size(text));
    tarnwick::write_node_key(out, key);
    return std::u16string(text);
}

// Sends one 'C' request of a single command block to the unit; blind: sent once, no reply awaited, else
// exchanged with the configured retries.
void send_command(std::uint32_t address, std::uint8_t command, std::span<const std::uint8_t> payload,
                  bool blind) {
    tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
    {
        tarnwick::mcm::datagram_writer writer(request, tarnwick::mcm::unicast_request);
        {
            tarnwick::mcm::block_writer block(writer, command);
            for (std::uint8_t byte : payload)
                block.write_u8(byte);
        }
        writer.finish();
    }
    tarnwick::mcm::command_socket socket;
    socket.open(address);
    if (!blind) {
        socket.exchange(request);
        return;
    }
    const auto bytes = request.bytes();
    if (send(socket.handle(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
             0) < 0)
        win32::raise(static_cast<DWORD>(WSAGetLastError()));
}

// The node as its configurations see it: a reference to the object, so that it outlives them.
class xolm_unit final : public CUnitConfig::unit_interface {
public:
    explicit xolm_unit(CXolm& node) : m_node(&node), m_hold(node.GetUnknown()) {}
    std::u16string display_name() const override { return m_node->display_name(); }
    krx::com::com_ptr<IMoniker> moniker() const override { return m_node->node_moniker(); }
    data::node_identity identity() const override {
        const tarnwick::node_key key = m_node->key();
        return {{key.type}, {key.address}};
    }

private:
    CXolm* m_node;
    krx::com::com_ptr<IUnknown> m_hold;
};

// Keeps the outcome of a configuration transfer.
class transfer_outcome : public CComObjectRootEx<CComMultiThreadModel>, public ICallProgress {
public:
    BEGIN_COM_MAP(transfer_outcome)
    COM_INTERFACE_ENTRY(ICallProgress)
    END_COM_MAP()

    HRESULT OnProgress(LPCWSTR, ULONG, ULONG) override { return S_OK; }
    HRESULT OnComplete(HRESULT result) override {
        m_result.store(result);
        return S_OK;
    }
    // E_FAIL until the transfer has completed.
    HRESULT result() const noexcept { return m_result.load(); }

private:
    std::atomic<HRESULT> m_result{E_FAIL};
};

// Runs the transfer that start begins with a sink of its own, waits for its end and raises its failure.
template <class Start>
void run_transfer(Start&& start) {
    CComObject<transfer_outcome>* made = nullptr;
    com::check(CComObject<transfer_outcome>::CreateInstance(&made));
    krx::com::com_ptr<ICallProgress> sink(static_cast<ICallProgress*>(made));
    krx::com::com_ptr<ITask2> task;
    com::check(start(sink.get(), task.put()));
    if (!task)
        throw bad_pointer();
    com::check(task->Wait(INFINITE));
    com::check(made->result());
}

} // namespace

device_factory* current_device_factory() noexcept {
    return installed_factory.load();
}

void set_device_factory(device_factory* installed) noexcept {
    installed_factory.store(installed);
}

CXolm::CXolm() = default;

HRESULT CXolm::FinalConstruct() {
    return com::guarded([&] {
        m_security = std::make_shared<xolm_security>();
        m_home_state = make_home_state_context(*this);
    });
}

void CXolm::FinalRelease() {
    device_factory* factory = current_device_factory();
    for (auto& slot : m_devices) {
        if (slot && factory) {
            factory->node_destroyed(slot.get());
            factory->detach(slot.get());
        }
        slot.reset();
    }
    m_subnet.reset();
    m_moniker.reset();
    m_security.reset();
}

ULONG CXolm::InternalRelease() {
    tarnwick::model_guard lock;
    const ULONG count =
        m_link ? m_link->release_owner([this] { return CComObjectRootGlobalCS::InternalRelease(); })
               : CComObjectRootGlobalCS::InternalRelease();
    if (count == 0 && m_bound)
        xolm_components::detach(m_key, GetUnknown());
    if (count == 0)
        leave_node_sinks();
    return count;
}

void CXolm::leave_node_sinks() noexcept {
    if (!m_link)
        return;
    if (tarnwick::node::object* node = node_list::find(m_key))
        node->sinks().remove(m_link);
    std::exchange(m_link, nullptr)->release();
}

void CXolm::bind(tarnwick::node_key key) {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> devices;
    std::int32_t alarms;
    {
        tarnwick::model_guard lock;
        tarnwick::node::object& node = model_node(key);
        for (const tarnwick::device::object* device : node.devices().items())
            devices.emplace_back(static_cast<std::uint8_t>(device->device_number()), device->device_type());
        alarms = node.online() ? node.total_alarm_count() : -1;
        if (!m_link)
            m_link = new node_sink_link(*this, GetUnknown());
        node.sinks().add(m_link);
    }
    ObjectLock lock(this);
    m_key = key;
    m_bound = true;
    for (const auto& [address, type] : devices) {
        if (address < xolm_device_slots)
            create_device(address, type);
    }
    m_alarm_count = alarms;
}

void CXolm::unbind() noexcept {
    tarnwick::model_guard lock;
    if (!std::exchange(m_bound, false))
        return;
    leave_node_sinks();
    xolm_components::detach(m_key, GetUnknown());
    m_key = {};
}

void CXolm::set_security(std::span<const BYTE> descriptor) {
    auto replaced = std::make_shared<xolm_security>();
    replaced->descriptor.assign(descriptor.begin(), descriptor.end());
    if (!replaced->descriptor.empty())
        replaced->security.descriptor = replaced->descriptor.data();
    ObjectLock lock(this);
    m_security = std::move(replaced);
}

void xolm_descriptor_view::check_access(ACCESS_MASK right) const {
    m_node.check_access(right);
}

PSECURITY_DESCRIPTOR xolm_descriptor_view::descriptor() const {
    // Self-relative, with no owner, group, SACL or DACL: what an unguarded node reads as.
    static SECURITY_DESCRIPTOR_RELATIVE unguarded = {
        SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE, 0, 0, 0, 0};
    if (!m_node.m_security || m_node.m_security->descriptor.empty())
        return &unguarded;
    return m_node.m_security->descriptor.data();
}

void xolm_descriptor_view::apply(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor) {
    krx::caller_token token;
    GENERIC_MAPPING mapping = xolm_mapping;
    PSECURITY_DESCRIPTOR made = nullptr;
    const std::vector<BYTE>* held = m_node.m_security ? &m_node.m_security->descriptor : nullptr;
    if (!held || held->empty()) {
        if (!CreatePrivateObjectSecurity(nullptr, descriptor, &made, FALSE, token.get(), &mapping))
            win32::raise(GetLastError());
    } else {
        // SetPrivateObjectSecurity replaces a block of the process heap.
        made = HeapAlloc(GetProcessHeap(), 0, held->size());
        if (!made)
            com::raise(E_OUTOFMEMORY, nullptr);
        std::memcpy(made, held->data(), held->size());
        if (!SetPrivateObjectSecurity(info, descriptor, &made, &mapping, token.get())) {
            const DWORD code = GetLastError();
            DestroyPrivateObjectSecurity(&made);
            win32::raise(code);
        }
    }
    const auto* bytes = static_cast<const BYTE*>(made);
    std::vector<BYTE> copy(bytes, bytes + GetSecurityDescriptorLength(made));
    DestroyPrivateObjectSecurity(&made);
    m_node.set_security(copy);
}

void CXolm::check_access(ACCESS_MASK right) const {
    std::shared_ptr<xolm_security> security;
    {
        ObjectLock lock(const_cast<CXolm*>(this));
        security = m_security;
    }
    if (!security)
        return;
    // The check takes specific rights only: generic ones go through the object's mapping first.
    GENERIC_MAPPING mapping = security->security.mapping;
    MapGenericMask(&right, &mapping);
    tarnwick::object_security::check_access(right, security->security);
}

void CXolm::create_device(std::uint8_t address, std::uint8_t device_type) {
    device_factory* factory = current_device_factory();
    if (!factory || address >= xolm_device_slots)
        return;
    krx::com::com_ptr<IUnknown> made = factory->create(*this, address, device_type);
    if (!made)
        com::raise(E_OUTOFMEMORY, nullptr);
    krx::com::com_ptr<IUnknown> replaced;
    {
        ObjectLock lock(this);
        replaced = std::exchange(m_devices[address], std::move(made));
        m_device_types[address] = device_type;
    }
    if (replaced)
        factory->detach(replaced.get());
}

krx::com::com_ptr<IUnknown> CXolm::device(std::uint8_t address) {
    ObjectLock lock(this);
    return address < xolm_device_slots ? m_devices[address] : krx::com::com_ptr<IUnknown>();
}

std::uint32_t CXolm::unit_address() const {
    tarnwick::model_guard lock;
    return model_node(m_key).address();
}

std::u16string CXolm::source_name() const {
    try {
        tarnwick::model_guard lock;
        const tarnwick::node::object* node = node_list::find(m_key);
        return node ? node->name().substr(0, tarnwick::node::max_name_length) : std::u16string();
    } catch (...) {
        return {};
    }
}

std::u16string CXolm::display_name() const {
    tarnwick::model_guard lock;
    return model_node(m_key).name().substr(0, unit_name_length);
}

krx::com::com_ptr<IMoniker> CXolm::node_moniker() {
    krx::com::com_ptr<IMoniker> moniker;
    com::check(GetNodeMoniker(moniker.put()));
    return moniker;
}

// IXolmX

HRESULT CXolm::ReadData(XOLMDATA* Data) {
    if (!Data)
        return E_POINTER;
    return com::guarded([&] {
        check_access(xolm_read_right);
        ObjectLock lock(this);
        tarnwick::model_guard model;
        const tarnwick::node::object& node = model_node(m_key);
        const std::u16string_view stored = node.name();
        const std::u16string name = stored.empty() ? default_name(m_key) : std::u16string(stored);
        task_memory<WCHAR> text(data_name_length + 1);
        {
            const std::u16string_view cut = std::u16string_view(name).substr(0, data_name_length);
            std::copy(cut.begin(), cut.end(), text.items);
        }
        const auto& routes = node.routes();
        task_memory<XOLM_ROUTE> route_items(routes.size());
        for (std::size_t i = 0; i < routes.size(); ++i) {
            const tarnwick::node::route& r = routes[i];
            route_items.items[i] = {r.Enabled ? 1 : 0,
                                    r.Network,
                                    r.Mask,
                                    r.Gateway,
                                    static_cast<ULONG>(r.Interface),
                                    r.HeaderComp ? 1 : 0,
                                    r.PayloadComp ? 1 : 0,
                                    r.Encrypt ? 1 : 0};
        }
        const auto& rules = node.qos_rules();
        task_memory<QOS_RULE> rule_items(rules.size());
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const tarnwick::node::qos_rule& q = rules[i];
            rule_items.items[i] = {q.Enabled ? 1 : 0,
                                   q.DestinationAddress,
                                   q.DestinationMask,
                                   q.DestinationPortMax,
                                   q.DestinationPortMin,
                                   q.SourceAddress,
                                   q.SourceMask,
                                   q.SourcePortMax,
                                   q.SourcePortMin,
                                   static_cast<ULONG>(q.Protocol),
                                   q.Priority,
                                   q.Filter ? 1 : 0,
                                   q.WRED ? 1 : 0,
                                   static_cast<ULONG>(q.MinBW),
                                   static_cast<ULONG>(q.MaxBW)};
        }
        if (m_bound)
            Data->Address = static_cast<LONG>(m_key.address);
        Data->FrontPanelLockout = node.front_panel_lockout() ? 1 : 0;
        Data->UnlockAlarmMask = node.unlock_alarm_mask() ? 1 : 0;
        Data->EnableHeartbeat = node.heartbeat_enabled() ? 1 : 0;
        Data->AutoHomeStateTimeout = node.auto_home_state_timeout();
        Data->QosEnable = node.qos_management() ? 1 : 0;
        Data->Routes.Count = static_cast<ULONG>(routes.size());
        Data->Routes.Items = route_items.release();
        Data->QosRules.Count = static_cast<ULONG>(rules.size());
        Data->QosRules.Items = rule_items.release();
        Data->Name = text.release();
    });
}

bool CXolm::switch_heartbeat(bool enable) {
    bool was;
    {
        tarnwick::model_guard lock;
        was = model_node(m_key).heartbeat_enabled();
    }
    if (was != enable) {
        const std::uint8_t value = enable ? heartbeat_on : heartbeat_off;
        send_command(unit_address(), heartbeat_command, {&value, 1}, false);
    }
    tarnwick::model_guard lock;
    tarnwick::node::object& node = model_node(m_key);
    node.set_heartbeat_enabled(enable);
    resend_settings(node);
    return was;
}

HRESULT CXolm::WriteData(XOLMDATA* Data) {
    if (!Data)
        return E_POINTER;
    if (!Data->Name)
        return E_POINTER;
    activity_record record(properties_saved, GetUnknown(), Data->Name);
    return com::guarded([&] {
        try {
            record.write_u32(static_cast<std::uint32_t>(Data->FrontPanelLockout));
            record.write_u32(static_cast<std::uint32_t>(Data->UnlockAlarmMask));
            record.write_u32(static_cast<std::uint32_t>(Data->EnableHeartbeat));
            record.write_u32(Data->AutoHomeStateTimeout);
            record.write_u8(0);
            record.write_u8(0);
            check_access(GENERIC_WRITE);
            const std::u16string_view name(Data->Name);
            {
                tarnwick::model_guard lock;
                tarnwick::node::object& node = model_node(m_key);
                if (node.name() != name)
                    node.set_name(name);
                node.set_front_panel_lockout(Data->FrontPanelLockout != 0);
                node.set_unlock_alarm_mask(Data->UnlockAlarmMask != 0);
                resend_settings(node);
            }
            const bool enable = Data->EnableHeartbeat != 0;
            if (switch_heartbeat(enable) != enable) {
                if (CManager* manager = CManager::instance()) {
                    krx::com::com_ptr<IMoniker> mac;
                    com::check(GetMacMoniker(mac.put()));
                    manager->fire_OnDeviceStatusChanged(mac.get());
                }
            }
            std::vector<tarnwick::node::route> routes;
            if (Data->Routes.Count && !Data->Routes.Items)
                throw bad_pointer();
            for (ULONG i = 0; i < Data->Routes.Count; ++i) {
                const XOLM_ROUTE& r = Data->Routes.Items[i];
                routes.push_back({r.Enabled != 0, r.Network, r.Mask, r.Gateway,
                                  static_cast<std::int32_t>(r.Interface), r.HeaderComp != 0,
                                  r.PayloadComp != 0, r.Encrypt != 0});
            }
            std::vector<tarnwick::node::qos_rule> rules;
            if (Data->QosRules.Count && !Data->QosRules.Items)
                throw bad_pointer();
            for (ULONG i = 0; i < Data->QosRules.Count; ++i) {
                const QOS_RULE& q = Data->QosRules.Items[i];
                tarnwick::node::qos_rule rule;
                rule.Enabled = q.Enabled != 0;
                rule.DestinationAddress = q.DestinationAddress;
                rule.DestinationMask = static_cast<std::uint8_t>(q.DestinationMask);
                rule.DestinationPortMax = static_cast<std::uint16_t>(q.DestinationPortMax);
                rule.DestinationPortMin = static_cast<std::uint16_t>(q.DestinationPortMin);
                rule.SourceAddress = q.SourceAddress;
                rule.SourceMask = static_cast<std::uint8_t>(q.SourceMask);
                rule.SourcePortMax = static_cast<std::uint16_t>(q.SourcePortMax);
                rule.SourcePortMin = static_cast<std::uint16_t>(q.SourcePortMin);
                rule.Protocol = static_cast<tarnwick::node::qos_rule::protocol>(q.Protocol);
                rule.Priority = static_cast<std::uint8_t>(q.Priority);
                rule.Filter = q.Filter != 0;
                rule.WRED = q.WRED != 0;
                rule.MinBW = q.MinBW;
                rule.MaxBW = q.MaxBW;
                rules.push_back(rule);
            }
            {
                tarnwick::model_guard lock;
                tarnwick::node::object& node = model_node(m_key);
                tarnwick::timer::stop(tarnwick::node::timer_id::home_state, &node);
                node.set_auto_home_state_timeout(Data->AutoHomeStateTimeout);
                node.set_routes(std::move(routes));
                if (!Data->QosEnable)
                    node.set_qos_management(false);
                node.set_qos_rules(std::move(rules));
                if (Data->QosEnable)
                    node.set_qos_management(true);
            }
            fire_name_changed(Data->Name);
        } catch (...) {
            record.post();
            throw;
        }
    });
}

HRESULT CXolm::ReadStatus(XOLMSTATUS* Status) {
    if (!Status)
        return E_POINTER;
    HRESULT hr = com::guarded([&] {
        check_access(xolm_read_right);
        ObjectLock lock(this);
        std::memset(Status, 0, sizeof *Status);
        if (!m_bound)
            return;
        tarnwick::model_guard model;
        const tarnwick::node::object& node = model_node(m_key);
        const auto& version = node.version();
        const char* text = reinterpret_cast<const char*>(version.text.data());
        const std::string part(text, strnlen(text, version.text.size()));
        const std::u16string wide(part.begin(), part.end());
        Status->PartNumber = task_text(wide, part_number_length);
        Status->Polling.Enabled = (m_flags & polling_enabled) ? 1 : 0;
        Status->Polling.Success = node.last_poll_failed() ? 0 : 1;
        Status->Status = m_alarm_count;
        Status->Type = m_key.type;
        Status->VERSION.Major = static_cast<LONG>(version.first);
        Status->VERSION.Minor = static_cast<LONG>(version.second);
        Status->AlarmState = node.alarm_state();
    });
    if (FAILED(hr))
        return hr;
    hr = ReadData(&Status->Data);
    if (FAILED(hr)) {
        CoTaskMemFree(Status->PartNumber);
        Status->PartNumber = nullptr;
    }
    return hr;
}

HRESULT CXolm::ReadModemData(INT, MODEMDATA*) {
    return E_NOTIMPL;
}

HRESULT CXolm::GetDevice(BYTE Address, IUnknown** ppDevice) {
    if (!ppDevice)
        return E_POINTER;
    *ppDevice = nullptr;
    return com::guarded([&] {
        check_access(xolm_read_right);
        if (Address >= xolm_device_slots)
            com::raise(E_INVALIDARG, nullptr);
        krx::com::com_ptr<IUnknown> held = device(Address);
        if (!held)
            com::raise(E_INVALIDARG, nullptr);
        com::check(held->QueryInterface(IID_IDeviceX, reinterpret_cast<void**>(ppDevice)));
    });
}

HRESULT CXolm::enumerate_devices(REFIID iid, IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        check_access(xolm_read_right);
        std::vector<krx::com::com_ptr<IUnknown>> items;
        {
            ObjectLock lock(this);
            for (std::size_t i = 0; i < xolm_listed_devices; ++i) {
                if (!m_devices[i])
                    continue;
                krx::com::com_ptr<IUnknown> answer;
                if (SUCCEEDED(m_devices[i]->QueryInterface(iid, answer.put_void())))
                    items.push_back(m_devices[i]);
            }
        }
        std::vector<IUnknown*> pointers;
        for (const auto& item : items)
            pointers.push_back(item.get());
        if (FAILED(krx::com::create_enumerator(pointers, ppenum)))
            com::raise(E_OUTOFMEMORY, nullptr);
    });
}

HRESULT CXolm::EnumDevices(IEnumUnknown** ppenum) {
    return enumerate_devices(IID_IUnknown, ppenum);
}

// IXolmCommands

HRESULT CXolm::Destroy() {
    tarnwick::node_key key;
    {
        ObjectLock lock(this);
        key = m_key;
    }
    const std::u16string name = source_name();
    std::optional<activity_record> record;
    return com::guarded([&] {
        check_access(GENERIC_WRITE);
        {
            ObjectLock lock(this);
            if (m_subnet)
                throw generic_error(u"Cannot delete node when it is contained by a subnet.");
        }
        record.emplace(activity::unit_deleted, GetUnknown(), name.c_str());
        record->write_node_key(key);
        try {
            tarnwick::model_guard lock;
            model_node(key).remove();
            // The node's MAC address is bound to nothing from now on.
            tarnwick::mac_bindings::unbind_node(key);
        } catch (const error& e) {
            record->fail(e);
            throw;
        }
        record->succeed();
    });
}

// The sinks are called after the object's lock is left: a sink may call back from another thread.
HRESULT CXolm::Connect() {
    return com::guarded([&] {
        {
            ObjectLock lock(this);
            tarnwick::poller::subscribe(m_key);
            m_flags |= polling_enabled;
        }
        fire_connected();
    });
}

HRESULT CXolm::Disconnect() {
    return com::guarded([&] {
        {
            ObjectLock lock(this);
            tarnwick::poller::unsubscribe(m_key);
            m_flags &= static_cast<std::uint8_t>(~polling_enabled);
        }
        fire_disconnected();
    });
}

HRESULT CXolm::Poll() {
    return com::guarded([&] {
        tarnwick::node_key key;
        {
            ObjectLock lock(this);
            key = m_key;
        }
        try {
            tarnwick::poller::poll_node(key);
        } catch (const node_list::not_found_error&) {
            // A node that is gone is not polled.
        }
    });
}

HRESULT CXolm::Tune(LONG, INT, MODEMDATA*) {
    return E_NOTIMPL;
}

HRESULT CXolm::Reset(LONG Blind, LONG Type) {
    const std::u16string name = source_name();
    activity_record record(activity::unit_reset, GetUnknown(), name.c_str());
    return com::guarded([&] {
        record.write_u32(static_cast<std::uint32_t>(Type));
        record.write_u32(static_cast<std::uint32_t>(Blind));
        try {
            check_access(GENERIC_WRITE);
            const std::uint8_t type = static_cast<std::uint8_t>(Type);
            send_command(unit_address(), reset_command, {&type, 1}, Blind != 0);
        } catch (const error& e) {
            record.fail(e);
            throw;
        }
        record.succeed();
    });
}

HRESULT CXolm::SaveEEPROM(LONG Blind) {
    const std::u16string name = source_name();
    activity_record record(activity::save_to_flash, GetUnknown(), name.c_str());
    return com::guarded([&] {
        record.write_u32(static_cast<std::uint32_t>(Blind));
        try {
            check_access(GENERIC_WRITE);
            tarnwick::node::send_reset(unit_address());
        } catch (const error& e) {
            record.fail(e);
            throw;
        }
        record.succeed();
    });
}

HRESULT CXolm::ForceRegistration() {
    const std::u16string name = source_name();
    activity_record record(activity::force_registration, GetUnknown(), name.c_str());
    return com::guarded([&] {
        try {
            check_access(GENERIC_WRITE);
            tarnwick::model_guard lock;
            model_node(m_key);
            if (tarnwick::manager* manager = tarnwick::current_manager())
                manager->start_registration(m_key);
        } catch (const error& e) {
            record.fail(e);
            throw;
        }
        record.succeed();
    });
}

// IQxUnit

HRESULT CXolm::GetDeviceParameters(BYTE* Data, ULONG Size) {
    if (!Data && Size)
        return E_POINTER;
    return com::guarded([&] {
        check_access(xolm_read_right);
        tarnwick::model_guard lock;
        const auto block = model_node(m_key).unit_record();
        std::memset(Data, 0, Size);
        std::memcpy(Data, block.data(), std::min<std::size_t>(Size, block.size()));
    });
}

HRESULT CXolm::ReadDeviceParameters(BYTE* Data, ULONG Size) {
    const HRESULT hr = Poll();
    if (FAILED(hr))
        return hr;
    return GetDeviceParameters(Data, Size);
}

HRESULT CXolm::WriteDeviceParameters(BYTE* Data, ULONG Size) {
    if (!Data && Size)
        return E_POINTER;
    return com::guarded([&] {
        check_access(GENERIC_WRITE);
        if (m_key.type < '4' || m_key.type > '9')
            throw generic_error(u"Bad device type.");
        const std::span<const std::uint8_t> block(Data, Size);
        tarnwick::poller::write_parameters(m_key, block, false);
        tarnwick::model_guard lock;
        model_node(m_key).apply_unit_status(Data, Size);
    });
}

// IPersist

HRESULT CXolm::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_POINTER;
    return com::guarded([&] {
        check_access(xolm_read_right);
        *pClassID = CLSID_Xolm;
    });
}

// IIpGateway

HRESULT CXolm::GetInterface(ULONG nIndex, IIpInterface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    if (nIndex != 0)
        return E_INVALIDARG;
    *ppInterface = static_cast<IIpInterface*>(this);
    (*ppInterface)->AddRef();
    return S_OK;
}

HRESULT CXolm::GetInterfaceCount(ULONG* pCount) {
    if (!pCount)
        return E_POINTER;
    *pCount = 1;
    return S_OK;
}

HRESULT CXolm::EnumInterfaces(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        IUnknown* self = GetUnknown();
        return krx::com::create_enumerator(std::vector<IUnknown*>{self}, ppenum);
    });
}

HRESULT CXolm::FindPath(IIpSubnet*, ULONG dwDestination, IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        std::vector<krx::com::com_ptr<IUnknown>> modulators;
        {
            ObjectLock lock(this);
            for (std::size_t i = 0; i < xolm_device_slots; ++i) {
                if (m_devices[i] && is_modulator(m_device_types[i]))
                    modulators.push_back(m_devices[i]);
            }
        }
        device_factory* factory = current_device_factory();
        if (factory) {
            for (const auto& modulator : modulators) {
                for (const device_factory::link& link : factory->links(modulator.get())) {
                    if (find_path_through(link, dwDestination, ppenum))
                        return;
                }
            }
        }
        com::raise(E_FAIL, nullptr);
    });
}

bool CXolm::find_path_through(const device_factory::link& link, ULONG destination, IEnumUnknown** ppenum) {
    if (!link.unit)
        return false;
    krx::com::com_ptr<IIpGateway> gateway;
    if (FAILED(link.unit->QueryInterface(IID_IIpGateway, gateway.put_void())))
        return false;
    krx::com::com_ptr<IEnumUnknown> interfaces;
    if (FAILED(gateway->EnumInterfaces(interfaces.put())) || !interfaces)
        return false;
    for (;;) {
        krx::com::com_ptr<IUnknown> item;
        ULONG fetched = 0;
        if (interfaces->Next(1, item.put(), &fetched) != S_OK || fetched != 1)
            return false;
        krx::com::com_ptr<IIpInterface> face;
        if (FAILED(item->QueryInterface(IID_IIpInterface, face.put_void())))
            continue;
        krx::com::com_ptr<IIpSubnet> subnet;
        if (FAILED(face->GetSubnet(subnet.put())) || !subnet)
            continue;
        krx::com::com_ptr<IEnumUnknown> found;
        if (FAILED(subnet->FindPath(gateway.get(), destination, found.put())) || !found)
            continue;
        std::vector<krx::com::com_ptr<IUnknown>> path;
        path.emplace_back(static_cast<IXolmX*>(this));
        path.push_back(link.site);
        path.push_back(link.demodulator);
        path.push_back(link.unit);
        for (;;) {
            krx::com::com_ptr<IUnknown> element;
            ULONG count = 0;
            if (found->Next(1, element.put(), &count) != S_OK || count != 1)
                break;
            path.push_back(std::move(element));
        }
        std::vector<IUnknown*> pointers;
        for (const auto& element : path)
            pointers.push_back(element.get());
        com::check(krx::com::create_enumerator(pointers, ppenum));
        return true;
    }
}

// IIpInterface

HRESULT CXolm::GetAddress(FULL_IP_ADDRESS* pAddress) {
    if (!pAddress)
        return E_POINTER;
    return com::guarded([&] {
        tarnwick::model_guard lock;
        pAddress->Address = m_key.address;
        pAddress->Mask = model_node(m_key).subnet_mask();
    });
}

HRESULT CXolm::GetNode(IIpNode** ppNode) {
    if (!ppNode)
        return E_POINTER;
    *ppNode = static_cast<IIpGateway*>(this);
    (*ppNode)->AddRef();
    return S_OK;
}

HRESULT CXolm::SetSubnet(IIpSubnet* pSubnet) {
    ObjectLock lock(this);
    m_subnet = krx::com::com_ptr<IIpSubnet>(pSubnet);
    return S_OK;
}

HRESULT CXolm::GetSubnet(IIpSubnet** ppSubnet) {
    if (!ppSubnet)
        return E_POINTER;
    ObjectLock lock(this);
    *ppSubnet = krx::com::com_ptr<IIpSubnet>(m_subnet).detach();
    return S_OK;
}

// IKwsObUnit

bool CXolm::has_serial_interface() const noexcept {
    return m_key.type == '4' || m_key.type == '5';
}

HRESULT CXolm::GetKwsModule(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    CManager* manager = CManager::instance();
    if (!manager)
        return E_UNEXPECTED;
    return manager->GetUnknown()->QueryInterface(IID_IKwsModule, reinterpret_cast<void**>(ppModule));
}

HRESULT CXolm::EnumModulators(IEnumUnknown** ppenum) {
    return enumerate_devices(IID_IKwsModulator, ppenum);
}

HRESULT CXolm::EnumDemodulators(IEnumUnknown** ppenum) {
    return enumerate_devices(IID_IKwsDemodulator, ppenum);
}

HRESULT CXolm::GetSerialInterface(LONG index, IKwsSerialInterface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    return com::guarded([&] {
        check_access(xolm_read_right);
        {
            ObjectLock lock(this);
            if (!has_serial_interface())
                com::raise(E_UNEXPECTED, nullptr);
        }
        if (index != 0)
            com::raise(E_INVALIDARG, nullptr);
        *ppInterface = static_cast<IKwsSerialInterface*>(this);
        (*ppInterface)->AddRef();
    });
}

HRESULT CXolm::EnumSerialInterfaces(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        check_access(xolm_read_right);
        std::vector<IUnknown*> items;
        {
            ObjectLock lock(this);
            if (has_serial_interface())
                items.push_back(static_cast<IKwsSerialInterface*>(this));
        }
        if (FAILED(krx::com::create_enumerator(items, ppenum)))
            com::raise(E_OUTOFMEMORY, nullptr);
    });
}

// IKwsSerialInterface

HRESULT CXolm::GetKwsObUnit(IKwsObUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = static_cast<IKwsObUnit*>(this);
    (*ppUnit)->AddRef();
    return S_OK;
}

HRESULT CXolm::serial_modem(bool (*type_passes)(std::uint8_t), const char16_t* missing, REFIID iid,
                            void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return com::guarded([&] {
        check_access(xolm_read_right);
        krx::com::com_ptr<IUnknown> found;
        {
            ObjectLock lock(this);
            if (!has_serial_interface())
                com::raise(E_UNEXPECTED, nullptr);
            for (std::size_t i = 0; i < xolm_device_slots && !found; ++i) {
                if (m_devices[i] && type_passes(m_device_types[i]))
                    found = m_devices[i];
            }
        }
        if (!found)
            throw generic_error(missing);
        com::check(found->QueryInterface(iid, out));
    });
}

HRESULT CXolm::GetModulator(IKwsModulator** ppModulator) {
    return serial_modem(tarnwick::device::is_modulator_type, u"modulator not found", IID_IKwsModulator,
                        reinterpret_cast<void**>(ppModulator));
}

HRESULT CXolm::GetDemodulator(IKwsDemodulator** ppDemodulator) {
    return serial_modem(tarnwick::device::is_demodulator_type, u"demodulator not found", IID_IKwsDemodulator,
                        reinterpret_cast<void**>(ppDemodulator));
}

// IContainer

HRESULT CXolm::EnumContained(IEnumUnknown** ppenum) {
    return enumerate_devices(IID_IUnknown, ppenum);
}

HRESULT CXolm::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    return com::guarded([&] {
        check_access(xolm_read_right);
        ObjectLock lock(this);
        *pCount = static_cast<LONG>(std::count_if(m_devices.begin(), m_devices.begin() + xolm_listed_devices,
                                                  [](const auto& slot) { return slot != nullptr; }));
    });
}

HRESULT CXolm::CanInsert(IUnknown*) {
    return S_FALSE;
}

HRESULT CXolm::Insert(IUnknown*) {
    return E_UNEXPECTED;
}

// IUnitConfigs

tarnwick::configuration::unit_configs CXolm::configurations() {
    return tarnwick::configuration::unit_configs(std::make_shared<xolm_unit>(*this));
}

HRESULT CXolm::GetConfigurations(ULONG* pCount, UNITCONFIG_INFO** ppItems) {
    if (!pCount || !ppItems)
        return E_POINTER;
    return com::guarded([&] {
        check_access(xolm_read_right);
        com::check(configurations().GetConfigurations(pCount, ppItems));
    });
}

HRESULT CXolm::OpenConfiguration(LPCWSTR pszName, IUnitConfig** ppConfig) {
    if (!ppConfig)
        return E_POINTER;
    return com::guarded([&] {
        check_access(xolm_read_right);
        com::check(configurations().OpenConfiguration(pszName, ppConfig));
    });
}

HRESULT CXolm::CreateConfiguration(LPCWSTR pszName, IUnitConfig** ppConfig) {
    if (!pszName || !ppConfig)
        return E_POINTER;
    return com::guarded([&] {
        check_access(GENERIC_WRITE);
        com::check(configurations().CreateConfiguration(pszName, ppConfig));
    });
}

HRESULT CXolm::RenameConfiguration(LPCWSTR pszFrom, LPCWSTR pszTo) {
    if (!pszFrom || !pszTo)
        return E_POINTER;
    return com::guarded([&] {
        check_access(GENERIC_WRITE);
        com::check(configurations().RenameConfiguration(pszFrom, pszTo));
    });
}

HRESULT CXolm::DeleteConfiguration(LPCWSTR pszName) {
    if (!pszName)
        return E_POINTER;
    return com::guarded([&] {
        check_access(GENERIC_WRITE);
        com::check(configurations().DeleteConfiguration(pszName));
    });
}

HRESULT CXolm::EnumConfigurations(IUnknown** ppEnum) {
    return ppEnum ? E_NOTIMPL : E_POINTER;
}

// IMonikerSource

HRESULT CXolm::GetNodeMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        if (!m_moniker) {
            krx::com::com_ptr<ICreatePelMoniker> factory;
            com::check(CoGetClassObject(CLSID_PelMoniker, CLSCTX_ALL, nullptr, IID_ICreatePelMoniker,
                                        factory.put_void()));
            krx::com::com_ptr<IMoniker> made;
            com::check(factory->CreateNodeMoniker(m_key.type, m_key.address, made.put()));
            m_moniker = std::move(made);
        }
        *ppmk = krx::com::com_ptr<IMoniker>(m_moniker).detach();
    });
}

// IRedundantDevice

HRESULT CXolm::GetMacMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return com::guarded([&] {
        tarnwick::mac_address mac{};
        {
            tarnwick::model_guard model;
            tarnwick::mac_bindings::guard lock;
            const auto& by_node = tarnwick::mac_bindings::by_node();
            const auto found = by_node.find(m_key);
            if (found != by_node.end())
                mac = found->second;
        }
        krx::com::com_ptr<ICreatePelMoniker> factory;
        com::check(CoGetClassObject(CLSID_PelMoniker, CLSCTX_ALL, nullptr, IID_ICreatePelMoniker,
                                    factory.put_void()));
        com::check(factory->CreateMacMoniker(mac.data(), ppmk));
    });
}

HRESULT CXolm::GetStatus(ULONG* pStatus) {
    if (!pStatus)
        return E_POINTER;
    *pStatus = 0;
    try {
        tarnwick::model_guard lock;
        const tarnwick::node::object* node = node_list::find(m_key);
        if (node)
            *pStatus = static_cast<ULONG>(node->heartbeat_summary());
    } catch (...) {
        *pStatus = 0;
    }
    return S_OK;
}

HRESULT CXolm::SaveConfiguration(IStream* pStream) {
    return com::guarded([&] {
        krx::com::com_ptr<IUnitConfig> config;
        com::check(configurations().OpenConfiguration(u"", config.put()));
        if (!config)
            throw bad_pointer();
        krx::com::com_ptr<IPersistStream> persist;
        com::check(config->QueryInterface(IID_IPersistStream, persist.put_void()));
        run_transfer([&](ICallProgress* sink, ITask2** task) { return config->ReadFromUnit(sink, task); });
        com::check(persist->Save(pStream, FALSE));
    });
}

HRESULT CXolm::LoadConfiguration(IStream* pStream) {
    return com::guarded([&] {
        check_access(GENERIC_WRITE);
        tarnwick::mac_bindings::unbind_node(m_key);
        switch_heartbeat(false);
        krx::com::com_ptr<IUnitConfig> config;
        com::check(configurations().OpenConfiguration(u"", config.put()));
        if (!config)
            throw bad_pointer();
        krx::com::com_ptr<IPersistStream> persist;
        com::check(config->QueryInterface(IID_IPersistStream, persist.put_void()));
        krx::com::com_ptr<IUnitConfigEx> extended;
        com::check(config->QueryInterface(IID_IUnitConfigEx, extended.put_void()));
        com::check(persist->Load(pStream));
        run_transfer(
            [&](ICallProgress* sink, ITask2** task) { return extended->WriteToUnitEx(3, sink, task); });
    });
}

HRESULT CXolm::Replace(IRedundantDevice* pFailed) {
    return com::guarded([&] {
        check_access(GENERIC_WRITE);
        if (!pFailed)
            throw bad_pointer();
        tarnwick::node::status_snapshot snapshot(m_key);
        {
            tarnwick::model_guard lock;
            model_node(m_key).mark_offline();
        }
        snapshot.compare();
        krx::com::com_ptr<IXolmCommands> failed;
        com::check(pFailed->QueryInterface(IID_IXolmCommands, failed.put_void()));
        com::check(failed->ForceRegistration());
    });
}

HRESULT CXolm::IsCompatible(IRedundantDevice* pOther) {
    if (!pOther)
        return S_FALSE;
    krx::com::com_ptr<IXolmInternal> internal;
    if (FAILED(pOther->QueryInterface(IID_IXolmInternal, internal.put_void())))
        return S_FALSE;
    void* object = nullptr;
    if (FAILED(internal->GetImplementation(&object)) || !object)
        return S_FALSE;
    CXolm* other = static_cast<CXolm*>(object);
    const bool same = other->m_key.type == m_key.type;
    other->GetUnknown()->Release();
    return same ? S_OK : S_FALSE;
}

HRESULT CXolm::ReleaseBinding() {
    return com::guarded([&] {
        check_access(GENERIC_WRITE);
        tarnwick::mac_bindings::unbind_node(m_key);
    });
}

// ISupportErrorInfo

HRESULT CXolm::InterfaceSupportsErrorInfo(REFIID riid) {
    return (riid == IID_IXolmX || riid == IID_IXolmCommands || riid == IID_ISecureObject2) ? S_OK : S_FALSE;
}

} // namespace pel
