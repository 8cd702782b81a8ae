// Power strips: settings, outlets, their registry keys, the driver, switching, read-back and the poll.
#include "community.h"
#include "manager.h"
#include "power_strip.h"

#include <foundation/com/boundary.h>
#include <win/synch.h>

#include <algorithm>
#include <cstring>

namespace sparehold {

void fill_outlet_info(const COutlet& outlet, REDUNDANCY_OUTLET_INFO& info);

CStrip::CStrip() = default;
CStrip::~CStrip() = default;

// Destroy makes the same release call, so a strip that was destroyed first and then loses its last
// reference passes through it twice.
void CStrip::FinalRelease() {
    binding_table<CStrip>::instance().release(this);
}

HRESULT CStrip::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_CStrip;
    return S_OK;
}

// Clamps what poll stored: a positive count is returned as it is, and a negative one becomes -1,
// the value poll uses for a strip whose state is unknown. A stored 3 gives 3, a stored -7 gives
// -1.
HRESULT CStrip::GetAlarmCount(LONG* count) {
    if (!count)
        return E_POINTER;
    module_guard lock;
    *count = m_alarm_count > 0 ? m_alarm_count : (m_alarm_count < 0 ? -1 : 0);
    return S_OK;
}

// Null once Destroy has cut m_parent, so callers have to test the result.
CManager* CStrip::manager() const {
    return m_parent ? m_parent->m_manager : nullptr;
}

// Clears the result before the check, so a caller that gets E_UNEXPECTED for a detached strip
// holds null. On success the caller owns the added reference.
HRESULT get_manager_of(CManager* manager, IRedundancyManager** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!manager)
        return E_UNEXPECTED;
    *result = static_cast<IRedundancyManager*>(manager);
    (*result)->AddRef();
    return S_OK;
}

HRESULT CStrip::GetManager(IRedundancyManager** result) {
    module_guard lock;
    return get_manager_of(manager(), result);
}

// Fills list with the outlets and their states; on a failure every reference taken is given back.
void fill_outlet_list(const std::vector<krx::com::com_ptr<COutlet>>& outlets, REDUNDANCY_OUTLET_LIST* list) {
    if (!list)
        throw bad_pointer();
    // The list is made empty before anything can throw and gets its count and array at the very
    // end, so a failure halfway leaves the caller with Count 0 and Items null, not a half-filled
    // array.
    list->Count = 0;
    list->Items = nullptr;
    if (outlets.empty())
        return;
    auto* items =
        static_cast<REDUNDANCY_OUTLET_ITEM*>(CoTaskMemAlloc(outlets.size() * sizeof(REDUNDANCY_OUTLET_ITEM)));
    if (!items)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memset(items, 0, outlets.size() * sizeof(REDUNDANCY_OUTLET_ITEM));
    for (std::size_t i = 0; i < outlets.size(); ++i) {
        items[i].Outlet = static_cast<IRedundancyOutlet*>(outlets[i].get());
        items[i].Outlet->AddRef();
        fill_outlet_info(*outlets[i], items[i].Info);
    }
    list->Count = static_cast<ULONG>(outlets.size());
    list->Items = items;
}

HRESULT CStrip::GetOutlets(REDUNDANCY_OUTLET_LIST* list) {
    return com::guarded([&] {
        module_guard lock;
        fill_outlet_list(m_outlets, list);
    });
}

HRESULT CStrip::GetInfo(REDUNDANCY_STRIP_INFO* info) {
    return com::guarded([&] {
        if (!info)
            throw bad_pointer();
        // Zeroing comes before the strings because the catch block frees all three pointers: those
        // not yet assigned are null, which CoTaskMemFree accepts. Zeroing again afterwards keeps
        // the caller from seeing freed pointers.
        std::memset(info, 0, sizeof *info);
        module_guard lock;
        try {
            info->Type = static_cast<POWER_STRIP_TYPE>(m_type);
            info->Name = task_string(m_name);
            info->ReadCommunity = task_string(from_ansi(m_read_community));
            info->WriteCommunity = task_string(from_ansi(m_write_community));
        } catch (...) {
            CoTaskMemFree(info->Name);
            CoTaskMemFree(info->ReadCommunity);
            CoTaskMemFree(info->WriteCommunity);
            std::memset(info, 0, sizeof *info);
            throw;
        }
        info->AlarmCount = m_alarm_count;
        info->Address = m_binding;
    });
}

HRESULT CStrip::GetSettings(REDUNDANCY_STRIP_SETTINGS* settings) {
    return com::guarded([&] {
        if (!settings)
            throw bad_pointer();
        std::memset(settings, 0, sizeof *settings);
        module_guard lock;
        try {
            settings->Type = static_cast<POWER_STRIP_TYPE>(m_type);
            settings->Name = task_string(m_name);
            settings->ReadCommunity = task_string(from_ansi(m_read_community));
            settings->WriteCommunity = task_string(from_ansi(m_write_community));
        } catch (...) {
            CoTaskMemFree(settings->Name);
            CoTaskMemFree(settings->ReadCommunity);
            CoTaskMemFree(settings->WriteCommunity);
            std::memset(settings, 0, sizeof *settings);
            throw;
        }
    });
}

HRESULT CStrip::SetSettings(REDUNDANCY_STRIP_SETTINGS* settings) {
    return com::guarded([&] {
        if (!settings)
            throw bad_pointer();
        module_guard lock;
        // The old type decides the path. A changed type needs a new driver, which make_driver
        // builds with the communities just stored, and a poll to learn the new strip's ports; an
        // unchanged type keeps its driver. Hence the members are assigned before the comparison.
        LONG former = m_type;
        m_type = settings->Type;
        m_name = text_of(settings->Name);
        m_read_community = to_ansi(text_of(settings->ReadCommunity));
        m_write_community = to_ansi(text_of(settings->WriteCommunity));
        if (m_type != former) {
            make_driver();
            queue_poll();
        } else if (m_driver) {
            // The same strip, spoken to with the new communities from now on.
            m_driver->set_communities(m_read_community, m_write_community);
        }
        save_own();
    });
}

HRESULT CStrip::Destroy() {
    return com::guarded([&] {
        module_guard lock;
        // Erasing the strip from its parent may drop the last other reference, so this one keeps
        // the object alive to the end of the lambda. Being declared after the lock, it is released
        // while the lock is still held.
        krx::com::com_ptr<CStrip> self(this);
        CContainer* parent = m_parent;
        auto it = parent ? std::find(parent->m_strips.begin(), parent->m_strips.end(), self)
                         : std::vector<krx::com::com_ptr<CStrip>>::iterator{};
        if (!parent || it == parent->m_strips.end())
            throw object_not_found(class_name, CContainer::class_name);
        // The removal is announced while the parent link still stands. manager() and key_path()
        // below also go through m_parent, so it is cleared as the last step.
        parent->fire_container(false, GetUnknown());
        CManager* owner = manager();
        // A failure on one outlet is swallowed so that the others are still detached and the strip
        // still goes. The loop after this one clears m_group even where take_out_of_group threw.
        for (const auto& outlet : m_outlets) {
            try {
                if (outlet->m_device && owner)
                    owner->remove_device(outlet->m_device.get(), outlet.get());
                if (outlet->m_group)
                    outlet->take_out_of_group();
            } catch (const error&) {
            }
        }
        for (const auto& outlet : m_outlets)
            outlet->m_group = nullptr;
        std::u16string path = key_path();
        krx::registry::_key module;
        module.create(HKEY_LOCAL_MACHINE, module_key_path);
        module.delete_key(path.c_str(), false);
        // Outlets may outlive the strip through references held elsewhere. Their back pointer is a
        // plain one, so it must be null before the list lets go of them.
        for (const auto& outlet : m_outlets)
            outlet->m_strip = nullptr;
        m_outlets.clear();
        binding_table<CStrip>::instance().release(this);
        // The position is looked up again because the calls since the first search may have
        // changed the parent's vector, which would make the earlier iterator invalid.
        parent->m_strips.erase(std::find(parent->m_strips.begin(), parent->m_strips.end(), self));
        m_parent = nullptr;
    });
}

// Gives a path relative to module_key_path, such as Containers\7\Strips\10.77.0.5. It is empty for
// a strip without a parent or with a parent that has no path, and save_own then writes nothing.
std::u16string CStrip::key_path() const {
    if (!m_parent)
        return {};
    std::u16string container = m_parent->key_path();
    if (container.empty())
        return {};
    return container + u"\\Strips\\" + address_text(m_binding);
}

namespace {

void write_strip_values(const CStrip& strip, krx::registry::_key& key) {
    key.set_value(u"Name", strip.m_name.c_str());
    key.set_value(u"Type", type_text(strip.m_type));
    write_community(key, u"ReadCommunity", strip.m_read_community);
    write_community(key, u"WriteCommunity", strip.m_write_community);
}

} // namespace

void CStrip::save_own() {
    std::u16string path = key_path();
    if (path.empty())
        return;
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + path).c_str());
    write_strip_values(*this, key);
}

// The port is the list size before the push, so ports count from 0 without gaps and equal the
// index in m_outlets: the first four outlets get 0 to 3. read_back relies on this when it indexes
// the list by port.
krx::com::com_ptr<COutlet> CStrip::add_outlet() {
    krx::com::com_ptr<COutlet> outlet = make_object<COutlet>();
    outlet->m_port = static_cast<LONG>(m_outlets.size());
    outlet->m_strip = this;
    m_outlets.push_back(outlet);
    return outlet;
}

std::shared_ptr<power_strip> CStrip::driver() const {
    return m_driver;
}

// Replaces the shared pointer rather than the driver behind it: a poll or switch that copied the
// old pointer finishes on the old driver.
void CStrip::make_driver() {
    strip_target target;
    target.address = m_binding;
    target.read_community = m_read_community;
    target.write_community = m_write_community;
    m_driver = make_power_strip(m_type, target);
}

// The queued work holds a reference, so the strip cannot be deleted before its poll has run.
void CStrip::queue_poll() {
    if (!m_driver)
        return;
    krx::com::com_ptr<CStrip> self(this);
    queue_work([self] { self->poll(); }, true);
}

// Talks to the strip without the module lock, since refresh may wait on the network. The lock is
// held for copying the driver, for updating the outlets and for storing the alarm count.
void CStrip::poll() {
    std::shared_ptr<power_strip> strip;
    LONG noted;
    {
        module_guard lock;
        strip = m_driver;
        noted = m_alarm_count;
    }
    if (!strip)
        return;
    LONG count = noted;
    try {
        std::int32_t ports = strip->refresh();
        module_guard lock;
        // Outlets are added for new ports but not removed when the strip reports fewer. With 2
        // outlets and 4 ports, outlets 2 and 3 are created and saved; with 4 outlets and 2 ports,
        // the last two are skipped below and keep their former power state.
        if (m_outlets.size() < static_cast<std::size_t>(ports)) {
            while (m_outlets.size() < static_cast<std::size_t>(ports))
                add_outlet()->save();
            save_own();
        }
        for (const auto& outlet : m_outlets) {
            if (outlet->m_port < 0 || outlet->m_port >= ports)
                continue;
            std::int32_t state = strip->port_state(outlet->m_port);
            outlet->m_power = state == 1 ? REDUNDANCY_POWER_ON
                                         : (state == 0 ? REDUNDANCY_POWER_OFF : REDUNDANCY_POWER_UNKNOWN);
        }
        // Reached when every step above succeeded, so 0 means a complete poll. An exception skips
        // it, and its handler chooses the count instead.
        count = 0;
    } catch (const snmp_error& e) {
        // A silent strip is unknown; one that answers with an error has failed.
        count = e.status == -5 ? -1 : 1;
    } catch (const error& e) {
        trace(u"power strip poll: " + describe(e));
        count = 1;
    } catch (...) {
        count = 1;
    }
    module_guard lock;
    m_alarm_count = count;
    // The event is sent for a change against the count noted at the start, so repeated polls with
    // the same outcome stay silent. The lambda holds its own reference to the strip because the
    // event is posted.
    if (count != noted) {
        static_cast<event_point<CStrip, &IID_IAlarmStatusEvents>*>(this)->post<IAlarmStatusEvents>(
            [source = krx::com::com_ptr<IUnknown>(GetUnknown()), count](IAlarmStatusEvents* sink) {
                return sink->AlarmCountChanged(source.get(), count);
            });
    }
}

// Expects the module lock to be held, because module_unlock gives it up around the network call.
// The local driver pointer and self keep driver and strip alive meanwhile, even if another thread
// changes the type or destroys the strip.
void CStrip::switch_outlet(LONG port, bool on) {
    std::shared_ptr<power_strip> strip = m_driver;
    if (!strip)
        throw generic_error(u"Power strip type not set!");
    if (port < 0 || port >= strip->port_count())
        throw generic_error(u"invalid port number");
    krx::com::com_ptr<CStrip> self(this);
    {
        module_unlock unlocked;
        strip->set_port(port, on);
    }
    queue_work([self, port] { self->read_back(port); }, true);
}

// Reads the real state after a switch instead of assuming that the command worked. The pause gives
// the strip time to act, and neither the pause nor the read holds the module lock.
void CStrip::read_back(LONG port) {
    std::shared_ptr<power_strip> strip;
    {
        module_guard lock;
        strip = m_driver;
    }
    if (!strip)
        throw generic_error(u"Power strip type not set!");
    Sleep(250);
    std::int32_t state = strip->read_port(port);
    LONG power =
        state == 0 ? REDUNDANCY_POWER_OFF : (state == 1 ? REDUNDANCY_POWER_ON : REDUNDANCY_POWER_UNKNOWN);
    module_guard lock;
    // Checked after the lock is taken again: Destroy may have emptied m_outlets during the pause.
    if (port >= 0 && static_cast<std::size_t>(port) < m_outlets.size()) {
        COutlet* outlet = m_outlets[static_cast<std::size_t>(port)].get();
        if (outlet->m_power != power) {
            outlet->m_power = power;
            outlet->fire(4, power);
        }
    }
}

} // namespace sparehold
