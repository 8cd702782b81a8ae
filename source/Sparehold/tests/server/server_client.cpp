// A client of the running server's redundancy module that loads nothing of its own: every call and event
// passes through the proxy libraries' registrations.
//
//   sparehold_client NAME build   through the server NAME (such as ryn:\\localhost): with a sink on the
//                                 manager and then on the new container "Hub", creates in it the strip
//                                 "rack" (type Unknown, 10.1.2.3, communities "public" and "private") and
//                                 the group "modems", tries a second strip at 10.1.2.3 and enables the
//                                 manager; prints "refused TEXT" for the second strip, the events heard
//                                 (sorted) and "enabled 1"
//   sparehold_client NAME show    prints the tree: "container NAME" and, below it, "strip NAME ADDRESS
//                                 TYPE ALARMS READ WRITE" and "group NAME OUTLETS"; then "enabled N"
//   sparehold_client NAME failover A.B.C.D
//                                 the Sentry3 strip at that address (communities "public", "private") in a
//                                 new container, once polled: the stand-in units A on port 0 (Primary,
//                                 configuration "CONFIG-A" backed up) and B on port 1 (Backup) in a group;
//                                 then the server is activated and unit A reports a fault. Prints "ports N",
//                                 the role and status events heard on the strip (sorted) once port 1
//                                 became Primary, and the roles as they stand
//   sparehold_client NAME prepare A.B.C.D
//                                 the tree of failover without the fault and without activating the server;
//                                 prints "ports N"
//   sparehold_client NAME fault   unit A reports a fault
//   sparehold_client NAME rt3180 A.B.C.D UNIT-A UNIT-B
//                                 activates the server, waits until the RT3180 units of the equipment server
//                                 at UNIT-A and UNIT-B report Ok (60 s at most; else prints "status A B" and
//                                 ends), then the tree of failover with these units: prints "ports N" and
//                                 "backup HRESULT" of unit A's configuration
//   sparehold_client NAME synchronize
//                                 the server sends its peers a full synchronisation
//   sparehold_client NAME events  prints "event SOURCE HEX" for each event of the log whose source names
//                                 the redundancy manager, with its data in hex
//
// A failed step prints "failed <step> <hr> <description>" on standard error, status 1.
#include <Sparehold/sparehold.h>
#include <modulekit/service_contract.h>
#include <modulekit/event_log_interface.h>
#include <system/krx.h>
#include <system/object_service.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::testing::check;
using krx::testing::dotted;
using krx::testing::error_description;
using krx::testing::step_failure;

namespace {

constexpr CLSID manager_class = CLSID_CManager;

// The stand-in units (tests/units_module).
constexpr CLSID unit_a = {0x3F6A2C11, 0x7B4D, 0x4E92, {0x8A, 0x1C, 0x5D, 0x2E, 0x9B, 0x40, 0x7C, 0x01}};
// Differs from unit_a only in the last byte, 02 against 01. Both values must match the class ids
// that peers_test.cpp writes into its module list, or QueryService asks for a service nobody
// registered.
constexpr CLSID unit_b = {0x3F6A2C11, 0x7B4D, 0x4E92, {0x8A, 0x1C, 0x5D, 0x2E, 0x9B, 0x40, 0x7C, 0x02}};

// Collects insertions and removals by name only. One object serves several sources, so the list
// does not tell which of them raised an event.
class sink final : public IContainerEvents {
public:
    // Answers for IUnknown and the one event interface. The out pointer is cleared before the
    // check, so a refused interface leaves null behind.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IContainerEvents))
            return E_NOINTERFACE;
        *object = static_cast<IContainerEvents*>(this);
        return S_OK;
    }
    // The counts are constants: nothing is counted and Release never deletes, so the object must
    // outlive every connection made to it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Inserted(IUnknown*, IUnknown*) override { return heard("Inserted"); }
    HRESULT Removed(IUnknown*, IUnknown*) override { return heard("Removed"); }

    // Returns once count events are in or 30 s have passed. A time-out is no error here: the
    // caller gets the shorter list, and the missing line shows in the printed output.
    std::vector<std::string> wait_for(std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            {
                // The lock lives in its own block so that it is released before the sleep. Held
                // across it, it would keep heard() waiting on the thread that delivers the event.
                std::lock_guard lock(m_mutex);
                if (m_events.size() >= count || std::chrono::steady_clock::now() > deadline)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A short grace period after the count is reached, so that a surplus event still lands in
        // the list and shows up in the output.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard lock(m_mutex);
        std::vector<std::string> events = m_events;
        // Sorted because the order of arrival is not fixed across the sources, while the output
        // has to compare equal from run to run.
        std::sort(events.begin(), events.end());
        return events;
    }

private:
    // Runs on the thread that delivers the call, while the main thread may be in wait_for, hence
    // the lock.
    HRESULT heard(const char* name) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(name);
        return S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The sinks are never destroyed: the server's last release of one may arrive after main returns.
sink& heard = *new sink;

// Hears the outlet events of a strip: "role PORT ROLE".
class outlet_sink final : public IRedundancyOutletEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IRedundancyOutletEvents))
            return E_NOINTERFACE;
        *object = static_cast<IRedundancyOutletEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Turns the event into text such as "role 1 1": port 1, role value 1, which is Primary. The
    // port is not among the arguments, so the outlet is asked for it with a call back into the
    // server.
    HRESULT OnRoleChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ROLE role) override {
        // Zeroed first, so the null tests below hold for members the call leaves unset.
        REDUNDANCY_OUTLET_INFO info{};
        outlet->GetInfo(&info);
        // GetInfo hands its caller a reference to the group and to the device. Neither is used
        // here, but both must be given back or the objects stay alive in the server.
        if (info.Settings.Group)
            info.Settings.Group->Release();
        if (info.Settings.Device)
            info.Settings.Device->Release();
        // Locked only after the call to the outlet has returned, so the mutex is never held during
        // a call to another process.
        std::lock_guard lock(m_mutex);
        m_events.push_back("role " + std::to_string(info.Port) + " " + std::to_string(role));
        return S_OK;
    }
    // Power, activity and device changes are accepted but not recorded, so they never appear in
    // the printed list.
    HRESULT OnPowerChanged(IRedundancyOutlet*, REDUNDANCY_POWER_STATE) override { return S_OK; }
    HRESULT OnActivityChanged(IRedundancyOutlet*, REDUNDANCY_OUTLET_ACTIVITY) override { return S_OK; }
    HRESULT OnDeviceChanged(IRedundancyOutlet*, IMoniker*) override { return S_OK; }
    // Records the port alone, not the new status. Two changes on port 0 therefore give the line
    // "status 0" twice.
    HRESULT OnDeviceStatusChanged(IRedundancyOutlet* outlet, IMoniker*) override {
        REDUNDANCY_OUTLET_INFO info{};
        outlet->GetInfo(&info);
        if (info.Settings.Group)
            info.Settings.Group->Release();
        if (info.Settings.Device)
            info.Settings.Device->Release();
        std::lock_guard lock(m_mutex);
        m_events.push_back("status " + std::to_string(info.Port));
        return S_OK;
    }

    // The events once line came (60 s at most), sorted.
    std::vector<std::string> wait_for(const std::string& line) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                // The whole line must match: waiting for "role 1 1" is not satisfied by "role 1
                // 2". On time-out the loop ends too, and the caller gets what was heard so far.
                if (std::find(m_events.begin(), m_events.end(), line) != m_events.end() ||
                    std::chrono::steady_clock::now() > deadline)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Events that follow closely on the awaited one still get into the copy taken below.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard lock(m_mutex);
        std::vector<std::string> events = m_events;
        std::sort(events.begin(), events.end());
        return events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// On the heap and never deleted for the same reason as the sink above.
outlet_sink& outlet_events = *new outlet_sink;

// Connects the shared sink to object through the usual connection point steps. It is called once
// for the manager and once for the container, so the events of both end up in one list. The cookie
// is dropped because the connection is never undone by this program.
void advise(IUnknown* object) {
    com_ptr<IConnectionPointContainer> points;
    check("QueryInterface", object->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
    com_ptr<IConnectionPoint> point;
    check("FindConnectionPoint", points->FindConnectionPoint(IID_IContainerEvents, point.put()));
    DWORD cookie = 0;
    check("Advise", point->Advise(static_cast<IContainerEvents*>(&heard), &cookie));
}

// Null becomes an empty string, so the result can go straight to a %s.
std::string text(const WCHAR* value) {
    return value ? krx::platform::to_utf8(value) : std::string();
}

void build(IRedundancyManager* manager) {
    // Connected before the container is created, since an event raised before Advise would not be
    // heard. The container gets the same treatment below, before its strip and group.
    advise(manager);
    REDUNDANCY_CONTAINER_SETTINGS hub{const_cast<LPWSTR>(u"Hub")};
    com_ptr<IRedundancyContainer> container;
    check("CreateContainer", manager->CreateContainer(&hub, container.put()));
    advise(container.get());
    // The address is a number with the first part in the highest byte: 0x0A010203 is 10.1.2.3.
    REDUNDANCY_STRIP_DATA data{POWER_STRIP_TYPE_UNKNOWN, const_cast<LPWSTR>(u"rack"),
                               const_cast<LPWSTR>(u"public"), const_cast<LPWSTR>(u"private"), 0x0A010203};
    com_ptr<IRedundancyStrip> strip;
    check("CreateStrip", container->CreateStrip(&data, strip.put()));
    REDUNDANCY_GROUP_SETTINGS modems{const_cast<LPWSTR>(u"modems")};
    com_ptr<IRedundancyGroup> group;
    check("CreateGroup", container->CreateGroup(&modems, group.put()));
    com_ptr<IRedundancyStrip> second;
    // The same data again, so the address is already taken. The result is printed instead of
    // passed to check, because a refusal is the expected outcome and must not end the program.
    HRESULT hr = container->CreateStrip(&data, second.put());
    // The description is fetched right after the refused call, before another COM call can replace
    // the thread's error information.
    std::printf("refused 0x%08X %s\n", static_cast<unsigned>(hr), error_description().c_str());
    check("SetEnabled", manager->SetEnabled(TRUE));
    // Three insertions are expected: the container, heard through the manager, then the strip and
    // the group, heard through the container. The refused strip should add none.
    for (const std::string& event : heard.wait_for(3))
        std::printf("%s\n", event.c_str());
    BOOL enabled = FALSE;
    check("GetEnabled", manager->GetEnabled(&enabled));
    std::printf("enabled %d\n", enabled);
}

// Takes over everything GetOutlets returns: the outlets go into the vector, the group and device
// references are released, and the array is freed. The vector is empty while the strip has no
// outlets to report, which the callers use as their sign to ask again.
std::vector<com_ptr<IRedundancyOutlet>> outlets_of(IRedundancyOutletContainer* holder) {
    REDUNDANCY_OUTLET_LIST list{};
    check("GetOutlets", holder->GetOutlets(&list));
    std::vector<com_ptr<IRedundancyOutlet>> outlets;
    for (ULONG i = 0; i < list.Count; ++i) {
        // attach adopts the reference already held by the list without adding one, so the outlet
        // is not released separately here.
        outlets.push_back(com_ptr<IRedundancyOutlet>::attach(list.Items[i].Outlet));
        if (list.Items[i].Info.Settings.Group)
            list.Items[i].Info.Settings.Group->Release();
        if (list.Items[i].Info.Settings.Device)
            list.Items[i].Info.Settings.Device->Release();
    }
    // Frees only the array. The interface pointers in it have been adopted or released by now.
    CoTaskMemFree(list.Items);
    return outlets;
}

void steer(IServiceProvider* services, const CLSID& unit, const std::string& command) {
    com_ptr<IServiceRedundancy> steering;
    check("QueryService unit", services->QueryService(unit, IID_IServiceRedundancy, steering.put_void()));
    std::vector<BYTE> bytes(command.begin(), command.end());
    check("steer", steering->ApplyRedundantUpdate(static_cast<ULONG>(bytes.size()), bytes.data()));
}

// The tree of failover; with fire, the fault and what follows it.
void failover(IServiceProvider* services, IRedundancyManager* manager, const std::string& address_text,
              bool fire) {
    ULONG address = 0;
    for (std::size_t start = 0, i = 0; i < 4; ++i) {
        // For the last part no dot is found and end is npos, so substr runs to the end of the
        // text. The wrapped value of start is not used again, as the loop stops after four parts.
        std::size_t end = address_text.find('.', start);
        address = address << 8 | static_cast<ULONG>(std::stoul(address_text.substr(start, end - start)));
        start = end + 1;
    }
    check("SetEnabled", manager->SetEnabled(TRUE));
    REDUNDANCY_CONTAINER_SETTINGS hub{const_cast<LPWSTR>(u"Hub")};
    com_ptr<IRedundancyContainer> container;
    check("CreateContainer", manager->CreateContainer(&hub, container.put()));
    REDUNDANCY_STRIP_DATA data{POWER_STRIP_TYPE_SENTRY3, const_cast<LPWSTR>(u"rack"),
                               const_cast<LPWSTR>(u"public"), const_cast<LPWSTR>(u"private"), address};
    com_ptr<IRedundancyStrip> strip;
    check("CreateStrip", container->CreateStrip(&data, strip.put()));
    com_ptr<IRedundancyOutletContainer> holder;
    check("QueryInterface", strip->QueryInterface(IID_IRedundancyOutletContainer, holder.put_void()));
    std::vector<com_ptr<IRedundancyOutlet>> outlets;
    // CreateStrip may return before the strip has been polled, so the outlets are asked for up to
    // 600 times, 100 ms apart, about a minute.
    for (int i = 0; i < 600 && outlets.empty(); ++i) {
        outlets = outlets_of(holder.get());
        if (outlets.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Printed before the size is tested, so a strip that never answered shows as "ports 0". With
    // fewer than two outlets there is no pair to build, and the command ends without an error.
    std::printf("ports %zu\n", outlets.size());
    if (outlets.size() < 2)
        return;
    // Connected before the roles are set, so role changes from the set-up can be in the list too.
    // They cannot end the wait early: the set-up makes port 1 Backup, and the wait is for port 1
    // as Primary.
    if (fire) {
        com_ptr<IConnectionPointContainer> points;
        check("QueryInterface", strip->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
        com_ptr<IConnectionPoint> point;
        check("FindConnectionPoint", points->FindConnectionPoint(IID_IRedundancyOutletEvents, point.put()));
        DWORD cookie = 0;
        check("Advise", point->Advise(static_cast<IRedundancyOutletEvents*>(&outlet_events), &cookie));
    }
    REDUNDANCY_GROUP_SETTINGS modems{const_cast<LPWSTR>(u"modems")};
    com_ptr<IRedundancyGroup> group;
    check("CreateGroup", container->CreateGroup(&modems, group.put()));
    com_ptr<IRedundantDevice> a;
    com_ptr<IRedundantDevice> b;
    check("QueryService A", services->QueryService(unit_a, IID_IRedundantDevice, a.put_void()));
    check("QueryService B", services->QueryService(unit_b, IID_IRedundantDevice, b.put_void()));
    // The unit needs its configuration before BackupConfiguration below reads it.
    steer(services, unit_a, "config CONFIG-A");
    check("SetDevice A", outlets[0]->SetDevice(a.get()));
    check("SetDevice B", outlets[1]->SetDevice(b.get()));
    check("InsertOutlet", group->InsertOutlet(outlets[0].get()));
    check("InsertOutlet", group->InsertOutlet(outlets[1].get()));
    check("SetRole", outlets[0]->SetRole(REDUNDANCY_OUTLET_ROLE_PRIMARY));
    check("SetRole", outlets[1]->SetRole(REDUNDANCY_OUTLET_ROLE_BACKUP));
    // Saved while unit A still works. This copy is what the spare receives later, which
    // peers_test.cpp sees as "load CONFIG-A" in the calls of unit B.
    check("BackupConfiguration", outlets[0]->BackupConfiguration());
    // For prepare the work ends here. The tree stays in the server, and a later run with the fault
    // command acts on it.
    if (!fire)
        return;
    steer(services, unit_a, "fault");
    // If port 1 does not become Primary in time, the events heard so far are printed and the roles
    // below show how far the server got.
    for (const std::string& event : outlet_events.wait_for("role 1 1"))
        std::printf("%s\n", event.c_str());
    // Asks the server for the roles instead of deriving them from the events, so the two parts of
    // the output check each other.
    for (std::size_t port = 0; port < 2; ++port) {
        REDUNDANCY_OUTLET_SETTINGS settings{};
        check("GetSettings", outlets[port]->GetSettings(&settings));
        std::printf("outlet %zu role %d\n", port, static_cast<int>(settings.Role));
        if (settings.Group)
            settings.Group->Release();
        if (settings.Device)
            settings.Device->Release();
    }
}

// An RT3180 unit of the equipment server, by its moniker below the server's.
com_ptr<IRedundantDevice> rt3180_unit(const std::string& server, const std::string& address) {
    const std::u16string name = krx::platform::to_utf16(server + "\\pel:rt3180-" + address);
    com_ptr<IRedundantDevice> unit;
    std::string step;
    const HRESULT hr = krx::testing::bind_name(name, unit, &step);
    // bind_name reports the step it failed in, and the word "unit" is added to it.
    // heartbeat_test.cpp looks for "failed BindToObject unit" to decide whether to run the command
    // again, so this wording has to stay.
    check(step + " unit", hr);
    return unit;
}

void rt3180_tree(IRedundancyManager* manager, const std::string& server, char** args) {
    // Both units are bound before anything is created in the manager. A run that fails here leaves
    // no half-built tree, so the caller can simply repeat it.
    com_ptr<IRedundantDevice> units[2] = {rt3180_unit(server, args[1]), rt3180_unit(server, args[2])};
    ULONG status[2] = {};
    for (int i = 0; i < 600; ++i) {
        for (int u = 0; u < 2; ++u)
            check("GetStatus", units[u]->GetStatus(&status[u]));
        // 2 is the status Ok. Both units must report it in the same round; one that was Ok earlier
        // and has changed since does not count.
        if (status[0] == 2 && status[1] == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Still ahead of any change to the tree. The two values go to standard output and the program
    // ends with status 0, so a caller has to look at the text.
    if (status[0] != 2 || status[1] != 2) {
        std::printf("status %u %u\n", static_cast<unsigned>(status[0]), static_cast<unsigned>(status[1]));
        return;
    }
    ULONG address = 0;
    const std::string address_text = args[0];
    for (std::size_t start = 0, i = 0; i < 4; ++i) {
        std::size_t end = address_text.find('.', start);
        address = address << 8 | static_cast<ULONG>(std::stoul(address_text.substr(start, end - start)));
        start = end + 1;
    }
    check("SetEnabled", manager->SetEnabled(TRUE));
    REDUNDANCY_CONTAINER_SETTINGS hub{const_cast<LPWSTR>(u"Hub")};
    com_ptr<IRedundancyContainer> container;
    check("CreateContainer", manager->CreateContainer(&hub, container.put()));
    REDUNDANCY_STRIP_DATA data{POWER_STRIP_TYPE_SENTRY3, const_cast<LPWSTR>(u"rack"),
                               const_cast<LPWSTR>(u"public"), const_cast<LPWSTR>(u"private"), address};
    com_ptr<IRedundancyStrip> strip;
    check("CreateStrip", container->CreateStrip(&data, strip.put()));
    com_ptr<IRedundancyOutletContainer> holder;
    check("QueryInterface", strip->QueryInterface(IID_IRedundancyOutletContainer, holder.put_void()));
    std::vector<com_ptr<IRedundancyOutlet>> outlets;
    for (int i = 0; i < 600 && outlets.empty(); ++i) {
        outlets = outlets_of(holder.get());
        if (outlets.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("ports %zu\n", outlets.size());
    if (outlets.size() < 2)
        return;
    REDUNDANCY_GROUP_SETTINGS modems{const_cast<LPWSTR>(u"modems")};
    com_ptr<IRedundancyGroup> group;
    check("CreateGroup", container->CreateGroup(&modems, group.put()));
    // The index ties port, unit and role together: UNIT-A sits on port 0 as Primary, UNIT-B on
    // port 1 as Backup.
    for (std::size_t u = 0; u < 2; ++u) {
        check("SetDevice", outlets[u]->SetDevice(units[u].get()));
        check("InsertOutlet", group->InsertOutlet(outlets[u].get()));
        check("SetRole",
              outlets[u]->SetRole(u == 0 ? REDUNDANCY_OUTLET_ROLE_PRIMARY : REDUNDANCY_OUTLET_ROLE_BACKUP));
    }
    // Printed instead of checked, so a failure reaches standard output with its description. On
    // success the line is "backup 0x00000000 " with a trailing space, which heartbeat_test.cpp
    // compares exactly.
    const HRESULT backup = outlets[0]->BackupConfiguration();
    std::printf("backup 0x%08X %s\n", static_cast<unsigned>(backup),
                FAILED(backup) ? error_description().c_str() : "");
}

void events(IServiceProvider* services) {
    com_ptr<IEventLogService> log;
    check("QueryService log",
          services->QueryService(CLSID_EventLogService, IID_IEventLogService, log.put_void()));
    com_ptr<IEnumEvent> each;
    _ENUMEVENT all{};
    // The third field of SYSTEMTIME is the day of the week, left at 0, and the fourth is the day.
    // The range thus runs from 1 January 2000 to the last millisecond of 2999.
    all.Start = SYSTEMTIME{2000, 1, 0, 1, 0, 0, 0, 0};
    all.End = SYSTEMTIME{2999, 12, 0, 31, 23, 59, 59, 999};
    check("EnumerateEvents", log->EnumerateEvents(&all, each.put()));
    for (;;) {
        _EVENT event{};
        ULONG fetched = 0;
        if (each->Next(1, &event, &fetched) != S_OK || fetched == 0)
            break;
        std::string source = text(event.Source);
        if (source.find("Redundancy Manager") != std::string::npos) {
            std::string hex;
            char two[3];
            for (ULONG i = 0; i < event.Size; ++i) {
                std::snprintf(two, sizeof two, "%02x", event.Data[i]);
                hex += two;
            }
            std::printf("event %s %s\n", source.c_str(), hex.c_str());
        }
        // Each fetched event belongs to the caller, so its memory and moniker are released for the
        // skipped sources as well.
        CoTaskMemFree(event.Data);
        CoTaskMemFree(event.Source);
        CoTaskMemFree(event.Sid);
        if (event.Moniker)
            event.Moniker->Release();
    }
}

// Walks two levels, the manager's containers and the children of each, in the order the server
// enumerates them; nothing is sorted here.
void show(IRedundancyManager* manager) {
    com_ptr<IContainer> top;
    check("QueryInterface", manager->QueryInterface(IID_IContainer, top.put_void()));
    com_ptr<IEnumUnknown> containers;
    check("EnumContained", top->EnumContained(containers.put()));
    for (;;) {
        // Declared inside the loop, so each pass starts with an empty pointer and the previous
        // item is released.
        com_ptr<IUnknown> item;
        ULONG fetched = 0;
        if (containers->Next(1, item.put(), &fetched) != S_OK)
            break;
        com_ptr<IRedundancyContainer> container;
        check("QueryInterface", item->QueryInterface(IID_IRedundancyContainer, container.put_void()));
        LPWSTR name = nullptr;
        check("GetName", container->GetName(&name));
        std::printf("container %s\n", text(name).c_str());
        CoTaskMemFree(name);
        com_ptr<IEnumUnknown> children;
        check("EnumContained", item.as<IContainer>()->EnumContained(children.put()));
        for (;;) {
            com_ptr<IUnknown> child;
            if (children->Next(1, child.put(), &fetched) != S_OK)
                break;
            com_ptr<IRedundancyStrip> strip;
            com_ptr<IRedundancyGroup> group;
            // The kind of a child is found by asking for its interface, strip first and then
            // group. A child that offers neither is passed over without a line.
            if (SUCCEEDED(child->QueryInterface(IID_IRedundancyStrip, strip.put_void()))) {
                REDUNDANCY_STRIP_INFO info{};
                check("GetInfo", strip->GetInfo(&info));
                std::printf("  strip %s %s %d %d %s %s\n", text(info.Name).c_str(),
                            dotted(info.Address).c_str(), static_cast<int>(info.Type),
                            static_cast<int>(info.AlarmCount), text(info.ReadCommunity).c_str(),
                            text(info.WriteCommunity).c_str());
                // The strings were allocated for the caller and are freed only after printf has
                // used them.
                CoTaskMemFree(info.Name);
                CoTaskMemFree(info.ReadCommunity);
                CoTaskMemFree(info.WriteCommunity);
            } else if (SUCCEEDED(child->QueryInterface(IID_IRedundancyGroup, group.put_void()))) {
                REDUNDANCY_GROUP_INFO info{};
                check("GetInfo", group->GetInfo(&info));
                std::printf("  group %s %u\n", text(info.Name).c_str(),
                            static_cast<unsigned>(info.OutletCount));
                CoTaskMemFree(info.Name);
            }
        }
    }
    BOOL enabled = FALSE;
    check("GetEnabled", manager->GetEnabled(&enabled));
    std::printf("enabled %d\n", enabled);
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc >= 3 ? argv[2] : "";
    // Ties each command to its number of arguments, so the branches below can use argv[3] to
    // argv[5] without further tests. With no command given, the empty string matches none and the
    // usage text appears.
    if (!((argc == 3 && (command == "build" || command == "show" || command == "events" ||
                         command == "fault" || command == "synchronize")) ||
          (argc == 4 && (command == "failover" || command == "prepare")) ||
          (argc == 6 && command == "rt3180"))) {
        std::fprintf(stderr, "usage: sparehold_client NAME build|show|events|fault|synchronize\n"
                             "       sparehold_client NAME failover|prepare A.B.C.D\n"
                             "       sparehold_client NAME rt3180 A.B.C.D UNIT-A UNIT-B\n");
        return 2;
    }
    try {
        // In the multithreaded apartment events arrive on threads of the runtime while the main
        // thread sleeps in wait_for. A single-threaded one would have to pump messages to receive
        // them.
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        const std::u16string name = krx::platform::to_utf16(argv[1]);
        com_ptr<IObjectService> service;
        std::string step;
        if (HRESULT hr = krx::testing::bind_name(name, service, &step); FAILED(hr))
            throw step_failure{step, hr};
        com_ptr<IServiceProvider> services;
        check("QueryInterface", service->QueryInterface(IID_IServiceProvider, services.put_void()));
        // Fetched for every command, even those that do not use it, so a server that cannot supply
        // the manager fails here for all of them.
        com_ptr<IRedundancyManager> manager;
        check("QueryService",
              services->QueryService(manager_class, IID_IRedundancyManager, manager.put_void()));
        if (command == "build")
            build(manager.get());
        else if (command == "failover") {
            // A fresh server is standby, and a standby runs no failover.
            service->Activate(FALSE);
            failover(services.get(), manager.get(), argv[3], true);
        } else if (command == "prepare") {
            // The server's own state is left alone: in peers_test.cpp the state files of the two
            // peers settle which one is active.
            failover(services.get(), manager.get(), argv[3], false);
        } else if (command == "rt3180") {
            service->Activate(FALSE);
            rt3180_tree(manager.get(), argv[1], argv + 3);
        } else if (command == "fault") {
            // Returns once the unit has taken the command, without waiting for the failover.
            // Callers watch the roles for that.
            steer(services.get(), unit_a, "fault");
        } else if (command == "synchronize") {
            check("Synchronize", service->Synchronize());
        } else if (command == "events") {
            events(services.get());
        } else {
            // Only show is left, as the test of the arguments let no other command through.
            show(manager.get());
        }
        std::fflush(stdout);
    } catch (const step_failure& f) {
        return krx::testing::fail(f.step, f.hr);
    }
    return 0;
}
