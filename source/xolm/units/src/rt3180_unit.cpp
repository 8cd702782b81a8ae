#include "rt3180_unit.h"

#include "backup_fields.h"

#include <pel/manager.h>

#include <xolm/core/command_socket.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/registry_values.h>
#include <xolm/core/manager.h>
#include <xolm/units/rt3180_registration.h>
#include <xolm/unit/datagram_writer.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/read.h>
#include <foundation/win32/error.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <win/combaseapi.h>
#include <win/winsock2.h>

#include <cstring>
#include <mutex>

namespace pel {

namespace {

namespace RT3180 = tarnwick::parameters::RT3180;

// After a datagram, and after the switch engine found the unit reachable.
constexpr std::uint32_t reachable_ms = 180000;

enum : std::uint8_t {
    reset_command = 9,
    save_command = 10,
    alarm_mask_command = 20,
    heartbeat_command = 27,
    auto_home_command = 31
};

std::mutex g_hooks_lock;
RT3180_unit::device_maker g_device_maker;
RT3180_unit::redundancy_events g_redundancy_events;

std::uint32_t heartbeat_interval() {
    const tarnwick::manager* manager = tarnwick::current_manager();
    return manager ? manager->heartbeat_interval() : 2500;
}
std::uint32_t heartbeat_timeout() {
    const tarnwick::manager* manager = tarnwick::current_manager();
    return manager ? manager->heartbeat_timeout() : 10250;
}
std::uint32_t heartbeat_debounce() {
    const tarnwick::manager* manager = tarnwick::current_manager();
    return manager ? manager->heartbeat_debounce() : 10;
}

std::u16string dotted(std::uint32_t address) {
    std::string text = std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
                       std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
    return std::u16string(text.begin(), text.end());
}

WCHAR* task_string(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

} // namespace

void RT3180_unit::set_device_maker(device_maker maker) {
    std::lock_guard hold(g_hooks_lock);
    g_device_maker = std::move(maker);
}

void RT3180_unit::set_redundancy_events(redundancy_events events) {
    std::lock_guard hold(g_hooks_lock);
    g_redundancy_events = std::move(events);
}

RT3180_unit::~RT3180_unit() {
    if (m_modulator)
        m_modulator->release();
    if (m_demodulator)
        m_demodulator->release();
}

void RT3180_unit::initialise(const RT3180_DATA& data, bool mod_enabled, std::u16string_view modulator_name,
                             std::u16string_view demodulator_name) {
    name = data.Name ? data.Name : u"";
    FipsRate = data.FipsRate;
    unit_base::network_id = data.NetworkId;
    ip_address = data.IpAddress;
    subnet_mask = data.SubnetMask;
    HeartBeatEnabled = data.HeartBeatEnabled != 0;
    m_heartbeat_enabled = HeartBeatEnabled;
    AutoHomeStateTimeout = data.AutoHomeStateTimeout;
    ModEnabled = mod_enabled;
    device_maker maker;
    {
        std::lock_guard hold(g_hooks_lock);
        maker = g_device_maker;
    }
    if (!maker)
        maker = rt3180::create_device;
    m_modulator = maker(*this, modulator_name, rt3180::modulator_address);
    m_demodulator = maker(*this, demodulator_name, rt3180::demodulator_address);
}

// Datagrams and timers

void RT3180_unit::receive(std::uint32_t, std::uint16_t, tarnwick::datagram_buffer& datagram) {
    try {
        on_datagram(datagram);
    } catch (const error&) {
    }
}

void RT3180_unit::receive(tarnwick::datagram_buffer& datagram) {
    receive(0, 0, datagram);
}

void RT3180_unit::on_datagram(tarnwick::datagram_buffer& datagram) {
    tarnwick::timer::start(this, liveness_timer, false, liveness_ms);
    object_lock<RT3180_unit> lock(*this);
    const snapshot before = take_snapshot();
    const bool came_alive = !alive;
    if (came_alive)
        set_alive_all(true);
    const std::span<const std::uint8_t> bytes(datagram.data(), datagram.size());
    rt3180::report_elements seen;
    try {
        if (rt3180::is_report(bytes)) {
            std::uint8_t masks_before[rt3180::alarm_state_size];
            const std::size_t length = masks(masks_before);
            struct devices final : rt3180::report_handler {
                RT3180_unit& unit;
                explicit devices(RT3180_unit& owner) : unit(owner) {}
                void mod_enabled_changed(bool) override {}
                void modulator_status(std::span<const std::uint8_t> payload) override {
                    unit.m_modulator->status_element(payload);
                }
                void demodulator_status(std::span<const std::uint8_t> payload) override {
                    unit.m_demodulator->status_element(payload);
                }
            } handler(*this);
            try {
                rt3180::walk_report(bytes, m_cache, ModEnabled, handler, seen);
                recount();
                if (seen.heartbeat)
                    heartbeat_step();
            } catch (...) {
                report_alarm_state(masks_before, length);
                throw;
            }
            report_alarm_state(masks_before, length);
        }
    } catch (...) {
        compare(before);
        throw;
    }
    compare(before);
    if (came_alive || seen.registration_asked)
        register_unit(lock, seen.registration_asked);
}

void RT3180_unit::on_timer(std::uint32_t id) {
    object_lock<RT3180_unit> lock(*this);
    switch (id) {
    case liveness_timer:
        if (alive) {
            const snapshot before = take_snapshot();
            set_alive_all(false);
            compare(before);
        }
        break;
    case pel::home_state_timer:
        if (AutoHomeStateTimeout != 0 && ModEnabled)
            m_modulator->send_home_request(true);
        break;
    case pel::heartbeat_timer:
        if (m_heartbeat.expired())
            announce_heartbeat();
        break;
    default:
        break;
    }
}

void RT3180_unit::stop_timers() noexcept {
    unit_impl::stop_timers();
    tarnwick::timer::stop(pel::home_state_timer, this);
    tarnwick::timer::stop(pel::heartbeat_timer, this);
}

void RT3180_unit::withdraw() noexcept {
    tarnwick::timer::stop(pel::home_state_timer, this);
    tarnwick::timer::stop(pel::heartbeat_timer, this);
    unit_impl::withdraw();
}

// Alarms and liveness

RT3180_unit::snapshot RT3180_unit::take_snapshot() const noexcept {
    return {alarm_value(), m_modulator->alarm_count(), m_demodulator->alarm_count(), ModEnabled};
}

void RT3180_unit::compare(const snapshot& before) {
    if (before.mod_enabled && m_modulator->alarm_count() != before.modulator)
        m_modulator->post_alarm_count_changed(m_modulator->alarm_count());
    if (m_demodulator->alarm_count() != before.demodulator)
        m_demodulator->post_alarm_count_changed(m_demodulator->alarm_count());
    const std::int32_t total = alarm_value();
    if (total != before.unit)
        fire_AlarmCountChanged(total);
}

void RT3180_unit::recount() noexcept {
    alarm_count = rt3180::own_count(rt3180::alarm_mask(m_cache.unit));
    if (ModEnabled)
        m_modulator->set_alarm_count(rt3180::own_count(rt3180::alarm_mask(m_cache.modulator)));
    m_demodulator->set_alarm_count(rt3180::own_count(rt3180::alarm_mask(m_cache.demodulator)));
}

HRESULT RT3180_unit::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    object_lock<RT3180_unit> lock(*this);
    *pCount = alarm_value();
    return S_OK;
}

std::int32_t RT3180_unit::alarm_value() const noexcept {
    return rt3180::unit_total(rt3180::seen_count(alive, alarm_count), ModEnabled, m_modulator->alarm_count(),
                              m_demodulator->alarm_count());
}

void RT3180_unit::set_alive_all(bool value) {
    alive = value;
    if (ModEnabled)
        m_modulator->set_alive(value);
    m_demodulator->set_alive(value);
    alive_changed(value);
}

void RT3180_unit::alive_changed(bool value) {
    if (m_home_suppressed)
        m_home_suppressed = false;
    else if (ModEnabled)
        m_modulator->send_home_request(false);
    if (AutoHomeStateTimeout != 0) {
        if (value)
            tarnwick::timer::stop(pel::home_state_timer, this);
        else
            tarnwick::timer::start(this, pel::home_state_timer, false, AutoHomeStateTimeout);
    }
}

void RT3180_unit::set_reachable(bool reachable) {
    if (reachable)
        tarnwick::timer::start(this, liveness_timer, false, reachable_ms);
    if (reachable == alive)
        return;
    const snapshot before = take_snapshot();
    set_alive_all(reachable);
    compare(before);
}

std::size_t RT3180_unit::masks(std::uint8_t (&record)[rt3180::alarm_state_size]) const noexcept {
    return rt3180::alarm_state_masks(m_cache, ModEnabled, record);
}

void RT3180_unit::report_alarm_state(const std::uint8_t* before, std::size_t length) {
    std::uint8_t after[rt3180::alarm_state_size];
    const std::size_t after_length = masks(after);
    if (after_length == length && std::memcmp(before, after, length) == 0)
        return;
    // A change of ModEnabled changes the length: the shorter record is compared as it was taken.
    const auto record = rt3180::alarm_state_report({before, length}, {after, after_length});
    krx::log::post_event(rt3180::alarm_state_event_kind, record.data(), record.size(), false, GetUnknown(),
                         name.c_str());
}

void RT3180_unit::heartbeat_step() {
    if (!HeartBeatEnabled)
        return;
    tarnwick::timer::start(this, pel::heartbeat_timer, false, heartbeat_timeout());
    if (m_heartbeat.heartbeat(rt3180::has_any_alarm(m_cache, ModEnabled), heartbeat_debounce()))
        announce_heartbeat();
}

void RT3180_unit::announce_heartbeat() {
    krx::com::com_ptr<IMoniker> moniker;
    if (FAILED(GetMacMoniker(moniker.put())))
        moniker.reset();
    const bool fault = m_heartbeat.fault_detected();
    redundancy_events events;
    {
        std::lock_guard hold(g_hooks_lock);
        events = g_redundancy_events;
    }
    if (events) {
        events(fault, moniker.get());
        return;
    }
    if (CManager* manager = CManager::instance()) {
        if (fault)
            manager->fire_OnFaultDetected(moniker.get());
        else
            manager->fire_OnDeviceStatusChanged(moniker.get());
    }
}

// Exchanges

void RT3180_unit::exchange(object_lock<RT3180_unit>& lock, tarnwick::mcm::datagram& request) {
    const std::uint32_t to = ip_address;
    lock.unlocked([&] { tarnwick::mcm::transact(to, request); });
}

void RT3180_unit::register_unit(object_lock<RT3180_unit>& lock, bool acknowledge) {
    tarnwick::mcm::datagram request(request_block(lock));
    rt3180::registration_settings settings;
    settings.acknowledge = acknowledge;
    settings.heartbeat_interval_ms = heartbeat_interval();
    settings.auto_home_timeout_ms = AutoHomeStateTimeout;
    settings.unlock_alarm_mask = m_demodulator->record().unlock_alarm_mask;
    rt3180::write_registration_request(request, settings);
    exchange(lock, request);

    struct binding final : rt3180::registration_reply_handler {
        RT3180_unit& unit;
        explicit binding(RT3180_unit& owner) : unit(owner) {}
        void mac_address(std::span<const std::uint8_t, 6> mac) override {
            tarnwick::mac_address bound;
            std::copy(mac.begin(), mac.end(), bound.begin());
            tarnwick::mac_bindings::update(bound, unit.key());
        }
        void heartbeat_set() override {
            if (unit.HeartBeatEnabled)
                tarnwick::timer::start(&unit, pel::heartbeat_timer, false, heartbeat_timeout());
        }
    } handler(*this);
    const std::u16string reported = rt3180::read_registration_reply(request.bytes(), acknowledge, handler);
    if (reported != name) {
        name = reported;
        save();
    }
}

void RT3180_unit::send_single(object_lock<RT3180_unit>& lock, std::uint8_t command,
                              std::span<const std::uint8_t> payload, bool await_reply) {
    tarnwick::mcm::datagram request(request_block(lock));
    {
        tarnwick::mcm::datagram_writer writer(request, tarnwick::mcm::unicast_request);
        {
            tarnwick::mcm::block_writer block(writer, command);
            for (const std::uint8_t b : payload)
                block.write_u8(b);
        }
        writer.finish();
    }
    if (await_reply) {
        exchange(lock, request);
        return;
    }
    const std::uint32_t to = ip_address;
    lock.unlocked([&] {
        tarnwick::mcm::command_socket socket;
        socket.open(to);
        const auto length = static_cast<int>(request.end - request.begin);
        if (send(socket.handle(), reinterpret_cast<const char*>(request.begin), length, 0) != length)
            throw win32::error(static_cast<DWORD>(WSAGetLastError()));
    });
}

void RT3180_unit::send_unlock_alarm_mask(bool masked) {
    object_lock<RT3180_unit> lock(*this);
    const std::uint8_t payload[] = {0x00, static_cast<std::uint8_t>(masked ? 0x0F : 0x00)};
    send_single(lock, alarm_mask_command, payload, true);
}

// Parameters

void RT3180_unit::refresh_parameters() {
    std::uint32_t to = 0;
    bool with_modulator = true;
    RT3180::parameter_cache fresh;
    {
        object_lock<RT3180_unit> lock(*this);
        to = ip_address;
        with_modulator = ModEnabled;
        fresh = m_cache;
    }
    const auto decode = RT3180::make_group_decoder(fresh);
    tarnwick::query_parameter_groups(to, 0, tarnwick::unit_groups, decode);
    if (with_modulator)
        tarnwick::query_parameter_groups(to, 0, tarnwick::modulator_groups, decode);
    tarnwick::query_parameter_groups(to, 0, tarnwick::demodulator_groups, decode);

    object_lock<RT3180_unit> lock(*this);
    const snapshot before = take_snapshot();
    std::uint8_t masks_before[rt3180::alarm_state_size];
    const std::size_t length = masks(masks_before);
    m_cache = fresh;
    recount();
    tarnwick::timer::start(this, liveness_timer, false, reachable_ms);
    if (!alive)
        set_alive_all(true);
    m_modulator->parameters_refreshed();
    m_demodulator->parameters_refreshed();
    report_alarm_state(masks_before, length);
    compare(before);
}

HRESULT RT3180_unit::get_parameters(std::uint32_t device, BYTE* data, ULONG size) {
    if (!data)
        return E_POINTER;
    return com::guarded([&] {
        if (device == rt3180::modulator_address)
            pel::get_parameters(m_cache.modulator, data, size);
        else
            pel::get_parameters(m_cache.demodulator, data, size);
    });
}

HRESULT RT3180_unit::read_parameters(std::uint32_t device, BYTE* data, ULONG size) {
    if (!data)
        return E_POINTER;
    return com::guarded([&] {
        // The refresh takes the lock itself; the caller's hold is left for it.
        Unlock();
        struct relock {
            RT3180_unit& unit;
            ~relock() { unit.Lock(); }
        } again{*this};
        refresh_parameters();
        Lock();
        struct unlock_again {
            RT3180_unit& unit;
            ~unlock_again() { unit.Unlock(); }
        } once{*this};
        if (device == rt3180::modulator_address)
            pel::get_parameters(m_cache.modulator, data, size);
        else
            pel::get_parameters(m_cache.demodulator, data, size);
    });
}

HRESULT RT3180_unit::write_parameters(std::uint32_t device, const BYTE* data, ULONG size) {
    if (!data)
        return E_POINTER;
    return com::guarded([&] {
        rt3180::device& target = device == rt3180::modulator_address ? *m_modulator : *m_demodulator;
        IUnknown* source = target.identity();
        const auto text = [&] { return target.record().name + u" on " + name; };
        if (device == rt3180::modulator_address)
            pel::write_parameters(*this, m_cache.modulator, ip_address, 1, source, text, data, size);
        else
            pel::write_parameters(*this, m_cache.demodulator, ip_address, 2, source, text, data, size);
    });
}

// Registry

std::u16string RT3180_unit::key_path() const {
    return u"rt3180\\" + dotted(ip_address);
}

void RT3180_unit::save() {
    krx::registry::_key key;
    krx::registry::open_module_key(key, key_path().c_str());
    save_record(key);
}

bool RT3180_unit::writes_sub_key(std::u16string_view name) const noexcept {
    return krx::registry::same_key_name(name, u"demodulator") ||
           (ModEnabled && krx::registry::same_key_name(name, u"modulator"));
}

bool RT3180_unit::writes_value(std::u16string_view sub_key, std::u16string_view name) const noexcept {
    if (krx::registry::same_key_name(sub_key, u"modulator"))
        return rt3180::record_writes_value(name, false);
    if (krx::registry::same_key_name(sub_key, u"demodulator"))
        return rt3180::record_writes_value(name, true);
    if (!sub_key.empty())
        return false;
    for (const char16_t* written : {u"Name", u"SubnetMask", u"NetworkId", u"HeartBeatEnabled",
                                    u"AutoHomeStateTimeout", u"FipsRate", u"ModEnabled"})
        if (krx::registry::same_key_name(name, written))
            return true;
    return false;
}

void RT3180_unit::save_record(krx::registry::_key& key) {
    const auto number = [](std::uint32_t value) {
        const std::string text = std::to_string(value);
        return std::u16string(text.begin(), text.end());
    };
    key.set_value(u"Name", name.c_str());
    tarnwick::registry::write_address(key, u"SubnetMask", subnet_mask);
    key.set_value(u"NetworkId", number(unit_base::network_id).c_str());
    key.set_value(u"HeartBeatEnabled", HeartBeatEnabled ? u"true" : u"false");
    key.set_value(u"AutoHomeStateTimeout", number(AutoHomeStateTimeout).c_str());
    key.set_value(u"FipsRate", number(FipsRate).c_str());
    key.set_value(u"ModEnabled", ModEnabled ? u"true" : u"false");
    if (ModEnabled) {
        krx::registry::_key sub;
        sub.create(key.get(), u"modulator");
        m_modulator->save(sub.get());
    }
    krx::registry::_key sub;
    sub.create(key.get(), u"demodulator");
    m_demodulator->save(sub.get());
}

namespace {

// A REG_SZ value of the unit key, or none when it is missing.
bool query_text(const krx::registry::_key& key, const WCHAR* name, std::u16string& text) {
    try {
        key.query_value(name, text);
        return true;
    } catch (const krx::registry::_key::_error& e) {
        if (e.code == ERROR_FILE_NOT_FOUND)
            return false;
        throw;
    }
}

std::uint32_t query_number(const krx::registry::_key& key, const WCHAR* name) {
    std::u16string text;
    if (!query_text(key, name, text))
        return 0;
    io::text::input in(text.c_str());
    return io::text::read<integer<unsigned int, 10, 0, default_tag>>(in).value;
}

bool query_flag(const krx::registry::_key& key, const WCHAR* name, bool absent) {
    std::u16string text;
    if (!query_text(key, name, text))
        return absent;
    return text == u"true";
}

std::u16string read_text(com::stream_reader& in) {
    WCHAR buffer[260];
    in.read_string(buffer);
    return buffer;
}

void backup_device(com::stream_writer& out, const rt3180::device_record& record, bool demodulator) {
    out.write_string(record.name.c_str());
    out.write_string(record.allocated_to.c_str());
    out.write_string(record.reserved_for.c_str());
    write_flag(out, record.allocatable);
    out.write_u32(record.failure_count);
    if (demodulator) {
        write_flag(out, record.burst_controller);
        write_flag(out, record.unlock_alarm_mask);
    }
}

rt3180::device_record restore_device(com::stream_reader& in, bool demodulator) {
    rt3180::device_record record;
    record.name = read_text(in);
    record.allocated_to = read_text(in);
    record.reserved_for = read_text(in);
    record.allocatable = read_flag(in);
    record.failure_count = in.read_u32();
    if (demodulator) {
        record.burst_controller = read_flag(in);
        record.unlock_alarm_mask = read_flag(in);
    }
    return record;
}

} // namespace

RT3180_unit* RT3180_unit::create(std::uint32_t address) {
    CComObject<RT3180_unit>* made = nullptr;
    com::check(CComObject<RT3180_unit>::CreateInstance(&made));
    made->AddRef();
    try {
        RT3180_DATA data{};
        data.IpAddress = address;
        made->initialise(data, true, u"", u"");
    } catch (...) {
        made->Release();
        throw;
    }
    return made;
}

void RT3180_unit::load_record(const krx::registry::_key& key) {
    std::u16string text;
    name = query_text(key, u"Name", text) ? text : u"";
    subnet_mask =
        query_text(key, u"SubnetMask", text) ? tarnwick::registry::read_address(key, u"SubnetMask") : 0;
    unit_base::network_id = query_number(key, u"NetworkId");
    HeartBeatEnabled = query_flag(key, u"HeartBeatEnabled", false);
    m_heartbeat_enabled = HeartBeatEnabled;
    AutoHomeStateTimeout = query_number(key, u"AutoHomeStateTimeout");
    FipsRate = query_number(key, u"FipsRate");
    ModEnabled = query_flag(key, u"ModEnabled", true);
    if (ModEnabled) {
        krx::registry::_key sub;
        sub.open(key.get(), u"modulator", KEY_READ);
        m_modulator->load(sub.get());
    }
    krx::registry::_key sub;
    sub.open(key.get(), u"demodulator", KEY_READ);
    m_demodulator->load(sub.get());
}

void RT3180_unit::backup_record(com::stream_writer& out) {
    out.write_string(name.c_str());
    out.write_u32(subnet_mask);
    out.write_u32(unit_base::network_id);
    write_flag(out, HeartBeatEnabled);
    out.write_u32(AutoHomeStateTimeout);
    out.write_u32(FipsRate);
    write_flag(out, ModEnabled);
    if (ModEnabled)
        backup_device(out, m_modulator->record(), false);
    backup_device(out, m_demodulator->record(), true);
}

void RT3180_unit::restore_record(com::stream_reader& in) {
    name = read_text(in);
    subnet_mask = in.read_u32();
    unit_base::network_id = in.read_u32();
    HeartBeatEnabled = read_flag(in);
    m_heartbeat_enabled = HeartBeatEnabled;
    AutoHomeStateTimeout = in.read_u32();
    FipsRate = in.read_u32();
    ModEnabled = read_flag(in);
    if (ModEnabled)
        m_modulator->restore(restore_device(in, false));
    m_demodulator->restore(restore_device(in, true));
}

void RT3180_unit::bind_sites(IBindCtx* bind_context) {
    if (ModEnabled)
        m_modulator->bind_links(bind_context);
    m_demodulator->bind_links(bind_context);
}

void RT3180_unit::release_sites() noexcept {
    if (ModEnabled)
        m_modulator->unbind_links();
    m_demodulator->unbind_links();
}

void RT3180_unit::clear_names() noexcept {
    com::ignore_errors([&] {
        if (ModEnabled)
            m_modulator->clear_name();
        m_demodulator->clear_name();
    });
    name.clear();
}

void RT3180_unit::withdraw_record() noexcept {
    try {
        krx::registry::_key list;
        krx::registry::open_module_key(list, u"rt3180");
        list.delete_key(dotted(ip_address).c_str(), false);
    } catch (const error&) {
    }
}

// Container and lists

std::vector<IUnknown*> RT3180_unit::contained() {
    std::vector<IUnknown*> devices;
    if (ModEnabled)
        devices.push_back(m_modulator->identity());
    devices.push_back(m_demodulator->identity());
    return devices;
}

unit_device RT3180_unit::modulator() noexcept {
    return {m_modulator->identity(), rt3180::modulator_address};
}

unit_device RT3180_unit::demodulator() noexcept {
    return {m_demodulator->identity(), rt3180::demodulator_address};
}

// IRT3180Unit

RT3180_DATA RT3180_unit::data_record() const {
    RT3180_DATA data{};
    data.Name = nullptr;
    data.FipsRate = static_cast<UCHAR>(FipsRate);
    data.NetworkId = unit_base::network_id;
    data.IpAddress = ip_address;
    data.SubnetMask = subnet_mask;
    data.HeartBeatEnabled = HeartBeatEnabled ? 1 : 0;
    data.AutoHomeStateTimeout = AutoHomeStateTimeout;
    return data;
}

HRESULT RT3180_unit::ReadData(RT3180_DATA* pData) {
    if (!pData)
        return E_POINTER;
    return com::guarded([&] {
        object_lock<RT3180_unit> lock(*this);
        RT3180_DATA data = data_record();
        data.Name = task_string(name);
        *pData = data;
    });
}

HRESULT RT3180_unit::ReadStatus(RT3180_STATUS* pStatus) {
    if (!pStatus)
        return E_POINTER;
    object_lock<RT3180_unit> lock(*this);
    pStatus->Alarms = alarm_value();
    return S_OK;
}

HRESULT RT3180_unit::ReadDataAndStatus(RT3180_DATA* pData, RT3180_STATUS* pStatus) {
    if (!pData || !pStatus)
        return E_POINTER;
    return com::guarded([&] {
        object_lock<RT3180_unit> lock(*this);
        RT3180_DATA data = data_record();
        data.Name = task_string(name);
        *pData = data;
        pStatus->Alarms = alarm_value();
    });
}

// The registry is written before the unit is told, so a silent unit fails the call with memory and store
// alike.
HRESULT RT3180_unit::WriteData(RT3180_DATA* pData) {
    if (!pData)
        return E_POINTER;
    return com::guarded([&] {
        object_lock<RT3180_unit> lock(*this);
        if (pData->IpAddress != ip_address)
            throw generic_error(u"IP Address cannot change!");
        const std::u16string new_name = pData->Name ? pData->Name : u"";
        const bool name_changed = new_name != name;
        const bool heartbeat_changed = (pData->HeartBeatEnabled != 0) != HeartBeatEnabled;
        const bool auto_home_changed = pData->AutoHomeStateTimeout != AutoHomeStateTimeout;
        name = new_name;
        FipsRate = pData->FipsRate;
        unit_base::network_id = pData->NetworkId;
        subnet_mask = pData->SubnetMask;
        HeartBeatEnabled = pData->HeartBeatEnabled != 0;
        m_heartbeat_enabled = HeartBeatEnabled;
        AutoHomeStateTimeout = pData->AutoHomeStateTimeout;
        RT3180_DATA fired = data_record();
        fired.Name = const_cast<WCHAR*>(name.c_str());
        fire_OnDataChanged(fired);
        if (name_changed) {
            m_modulator->unit_name_changed();
            m_demodulator->unit_name_changed();
        }
        save();
        if (heartbeat_changed) {
            const std::uint8_t payload[] = {static_cast<std::uint8_t>(heartbeat_interval() / 250)};
            send_single(lock, heartbeat_command, payload, true);
            if (HeartBeatEnabled)
                tarnwick::timer::start(this, pel::heartbeat_timer, false, heartbeat_timeout());
            else
                tarnwick::timer::stop(pel::heartbeat_timer, this);
        }
        if (auto_home_changed) {
            const std::uint32_t seconds = AutoHomeStateTimeout / 1000;
            const std::uint8_t payload[] = {
                static_cast<std::uint8_t>(seconds >> 24), static_cast<std::uint8_t>(seconds >> 16),
                static_cast<std::uint8_t>(seconds >> 8), static_cast<std::uint8_t>(seconds)};
            if (AutoHomeStateTimeout == 0)
                tarnwick::timer::stop(pel::home_state_timer, this);
            send_single(lock, auto_home_command, payload, true);
        }
    });
}

HRESULT RT3180_unit::ResetDevice(INT Type) {
    return com::guarded([&] {
        object_lock<RT3180_unit> lock(*this);
        const std::uint8_t payload[] = {static_cast<std::uint8_t>(Type)};
        send_single(lock, reset_command, payload, true);
    });
}

HRESULT RT3180_unit::SaveToFlash() {
    return com::guarded([&] {
        object_lock<RT3180_unit> lock(*this);
        send_single(lock, save_command, {}, false);
    });
}

HRESULT RT3180_unit::ForceRegistration() {
    return com::guarded([&] {
        object_lock<RT3180_unit> lock(*this);
        register_unit(lock, false);
    });
}

HRESULT RT3180_unit::Destroy() {
    return com::guarded([&] {
        CManager* manager = CManager::instance();
        if (!manager)
            throw generic_error(u"unexpected");
        manager->remove_rt3180_unit(this);
    });
}

// IKwsUnit

HRESULT RT3180_unit::GetKwsModule(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    CManager* manager = CManager::instance();
    if (!manager)
        return E_UNEXPECTED;
    return manager->GetUnknown()->QueryInterface(IID_IKwsModule, reinterpret_cast<void**>(ppModule));
}

HRESULT RT3180_unit::EnumModulators(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        object_lock<RT3180_unit> lock(*this);
        std::vector<IUnknown*> devices;
        if (ModEnabled)
            devices.push_back(m_modulator->identity());
        return krx::com::create_enumerator(devices, ppenum);
    });
}

HRESULT RT3180_unit::EnumDemodulators(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        object_lock<RT3180_unit> lock(*this);
        return krx::com::create_enumerator(std::vector<IUnknown*>{m_demodulator->identity()}, ppenum);
    });
}

// IRedundantDevice

HRESULT RT3180_unit::GetMacMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return com::guarded([&] {
        tarnwick::mac_address mac{};
        {
            tarnwick::mac_bindings::guard lock;
            const auto& by_node = tarnwick::mac_bindings::by_node();
            const auto found = by_node.find(key());
            if (found != by_node.end())
                mac = found->second;
        }
        if (mac == tarnwick::mac_address{})
            throw generic_error(u"mac address not known");
        krx::com::com_ptr<ICreatePelMoniker> factory;
        com::check(CoGetClassObject(CLSID_PelMoniker, CLSCTX_ALL, nullptr, IID_ICreatePelMoniker,
                                    factory.put_void()));
        com::check(factory->CreateMacMoniker(mac.data(), ppmk));
    });
}

// Without the lock: the flags are atomics.
HRESULT RT3180_unit::GetStatus(ULONG* pStatus) {
    if (!pStatus)
        return E_POINTER;
    *pStatus = m_heartbeat.health(m_heartbeat_enabled);
    return S_OK;
}

namespace {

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

// Runs the transfer that start begins, waits for its end without a limit and raises its failure.
template <class Start>
void run_transfer(Start&& start) {
    CComObject<transfer_outcome>* made = nullptr;
    com::check(CComObject<transfer_outcome>::CreateInstance(&made));
    krx::com::com_ptr<ICallProgress> sink(static_cast<ICallProgress*>(made));
    krx::com::com_ptr<ITask2> task;
    com::check(start(sink.get(), task.put()));
    if (!task)
        throw generic_error(u"no task");
    com::check(task->Wait(INFINITE));
    com::check(made->result());
}

// The unit's own configuration (no name) and its persistent stream.
krx::com::com_ptr<IUnitConfig> own_configuration(tarnwick::configuration::unit_configs configs,
                                                 krx::com::com_ptr<IPersistStream>& persist) {
    krx::com::com_ptr<IUnitConfig> config;
    com::check(configs.OpenConfiguration(u"", config.put()));
    if (!config)
        throw generic_error(u"no configuration");
    com::check(config->QueryInterface(IID_IPersistStream, persist.put_void()));
    return config;
}

} // namespace

// The transfers run without the lock.
HRESULT RT3180_unit::SaveConfiguration(IStream* pStream) {
    if (!pStream)
        return E_POINTER;
    return com::guarded([&] {
        krx::com::com_ptr<IPersistStream> persist;
        const auto config = own_configuration(configurations(), persist);
        run_transfer([&](ICallProgress* sink, ITask2** task) { return config->ReadFromUnit(sink, task); });
        com::check(persist->Save(pStream, FALSE));
    });
}

HRESULT RT3180_unit::LoadConfiguration(IStream* pStream) {
    if (!pStream)
        return E_POINTER;
    return com::guarded([&] {
        {
            object_lock<RT3180_unit> lock(*this);
            tarnwick::mac_bindings::unbind_node(key());
            HeartBeatEnabled = false;
            m_heartbeat_enabled = false;
            save();
        }
        krx::com::com_ptr<IPersistStream> persist;
        const auto config = own_configuration(configurations(), persist);
        com::check(persist->Load(pStream));
        run_transfer([&](ICallProgress* sink, ITask2** task) { return config->WriteToUnit(1, sink, task); });
    });
}

krx::com::com_ptr<RT3180_unit> RT3180_unit::internal_of(IUnknown* other) {
    krx::com::com_ptr<RT3180_unit_IInternal> internal;
    if (FAILED(other->QueryInterface(IID_RT3180_unit_IInternal, internal.put_void())))
        return {};
    void* object = nullptr;
    if (FAILED(internal->GetImplementation(&object)) || !object)
        return {};
    krx::com::com_ptr<RT3180_unit> unit(static_cast<RT3180_unit*>(object));
    unit->GetUnknown()->Release();
    return unit;
}

HRESULT RT3180_unit::Replace(IRedundantDevice* pFailed) {
    if (!pFailed)
        return E_POINTER;
    return com::guarded([&] {
        const auto failed = internal_of(pFailed);
        if (!failed)
            throw com::error(E_NOINTERFACE, nullptr);
        object_lock<RT3180_unit> lock(*failed);
        if (failed->alive) {
            const snapshot before = failed->take_snapshot();
            failed->set_alive_all(false);
            failed->compare(before);
        }
    });
}

HRESULT RT3180_unit::IsCompatible(IRedundantDevice* pOther) {
    if (!pOther)
        return E_POINTER;
    return internal_of(pOther) ? S_OK : S_FALSE;
}

HRESULT RT3180_unit::ReleaseBinding() {
    return com::guarded([&] { tarnwick::mac_bindings::unbind_node(key()); });
}

// IUnitConfigs

namespace {

// The unit as its configurations see it; holds the object so that it outlives them.
class configured_unit final : public CUnitConfig::unit_interface {
public:
    explicit configured_unit(RT3180_unit& unit) : m_unit(&unit), m_hold(unit.GetUnknown()) {}
    std::u16string display_name() const override {
        object_lock<RT3180_unit> lock(*m_unit);
        return m_unit->name;
    }
    krx::com::com_ptr<IMoniker> moniker() const override {
        krx::com::com_ptr<IMoniker> node;
        if (FAILED(static_cast<IMonikerSource*>(m_unit)->GetMoniker(node.put())))
            node.reset();
        return node;
    }
    data::node_identity identity() const override { return {{rt3180_unit_type}, {m_unit->address()}}; }

private:
    RT3180_unit* m_unit;
    krx::com::com_ptr<IUnknown> m_hold;
};

} // namespace

tarnwick::configuration::unit_configs RT3180_unit::configurations() {
    return tarnwick::configuration::unit_configs(std::make_shared<configured_unit>(*this));
}

HRESULT RT3180_unit::GetConfigurations(ULONG* pCount, UNITCONFIG_INFO** ppItems) {
    if (!pCount || !ppItems)
        return E_POINTER;
    return com::guarded([&] { com::check(configurations().GetConfigurations(pCount, ppItems)); });
}

HRESULT RT3180_unit::OpenConfiguration(LPCWSTR pszName, IUnitConfig** ppConfig) {
    if (!ppConfig)
        return E_POINTER;
    return com::guarded([&] { com::check(configurations().OpenConfiguration(pszName, ppConfig)); });
}

HRESULT RT3180_unit::CreateConfiguration(LPCWSTR pszName, IUnitConfig** ppConfig) {
    if (!pszName || !ppConfig)
        return E_POINTER;
    return com::guarded([&] { com::check(configurations().CreateConfiguration(pszName, ppConfig)); });
}

HRESULT RT3180_unit::RenameConfiguration(LPCWSTR pszFrom, LPCWSTR pszTo) {
    if (!pszFrom || !pszTo)
        return E_POINTER;
    return com::guarded([&] { com::check(configurations().RenameConfiguration(pszFrom, pszTo)); });
}

HRESULT RT3180_unit::DeleteConfiguration(LPCWSTR pszName) {
    if (!pszName)
        return E_POINTER;
    return com::guarded([&] { com::check(configurations().DeleteConfiguration(pszName)); });
}

HRESULT RT3180_unit::EnumConfigurations(IUnknown** ppEnum) {
    return ppEnum ? E_NOTIMPL : E_POINTER;
}

HRESULT RT3180_unit::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_RT3180;
    return S_OK;
}

} // namespace pel

namespace pel {

declared_unit* create_rt3180_unit(const RT3180_DATA& data) {
    CComObject<RT3180_unit>* raw = nullptr;
    com::check(CComObject<RT3180_unit>::CreateInstance(&raw));
    krx::com::com_ptr<RT3180_unit> unit(raw);
    {
        object_lock<RT3180_unit> lock(*unit);
        unit->initialise(data, true, rt3180::new_modulator_name, rt3180::new_demodulator_name);
        unit->save();
        unit->fire_devices_data_changed();
    }
    unit->connect();
    return static_cast<declared_unit*>(unit.detach());
}

} // namespace pel
