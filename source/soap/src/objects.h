// How the operations reach the active server's objects: ids bound to objects and objects named by id, UI
// name and status columns. The program's own access goes through monikers over the active server and
// panekit on the UI thread; tests and the benchmark put stand-in objects in its place.
#pragma once

// The system's headers first: the runtime's header brings macros of the C library that clash with them.
#include <krx/com/ptr.h>
#include <win/objidl.h>
#include <Network/network_naming.h>
#include <Offchannel/offchannel.h>

#include "soapH.h"

#include <functional>
#include <string>
#include <vector>

namespace lom {

// Ended an operation with an HTTP status instead of a fault (401, 403, 404).
struct http_status {
    int code;
};

// A network of the active server as enum-networks answers it: the object and its id.
struct network_entry {
    krx::com::com_ptr<IUnknown> object;
    std::string id;
};

class server_objects {
public:
    virtual ~server_objects() = default;
    // The object named by id (a moniker's display name, or "(none)" for none) for iid, with a reference;
    // throws an error whose description becomes the fault.
    virtual krx::com::com_ptr<IUnknown> bind(const std::string& id, REFIID iid) = 0;
    // The object's id: its moniker's display name, "(none)" without a moniker.
    virtual std::string id_of(IUnknown* object) = 0;
    // The object's UI name.
    virtual std::string name_of(IUnknown* object) = 0;
    // The UI names of several objects, in their order (the program's asks them in one work item).
    virtual std::vector<std::string> names_of(const std::vector<IUnknown*>& objects) {
        std::vector<std::string> names;
        for (IUnknown* object : objects)
            names.push_back(name_of(object));
        return names;
    }
    // alarms and status-items of a device, from its instance UI's status columns.
    virtual void fill_columns(IUnknown* device, data__device_status& record) = 0;
    // The object of a fixed id (a manager's) for iid, bound once per active server and kept until
    // forget_fixed lets it go or another server becomes the active one.
    virtual krx::com::com_ptr<IUnknown> fixed(const std::string& id, REFIID iid) { return bind(id, iid); }
    // Lets go of the kept object of id when it is object, so that the next fixed binds it anew.
    virtual void forget_fixed(const std::string& /*id*/, IUnknown* /*object*/) {}
    // The active server's networks in the network manager's order, with their ids; asked of the manager
    // here (the program's access keeps them while it follows the manager's events).
    virtual std::vector<network_entry> networks();
    // Lets go of the networks kept, so that the next networks asks the manager again.
    virtual void forget_networks() {}
};

server_objects& objects();
// Replaces the program's access (nullptr: back to it).
void set_server_objects(server_objects* access);

// Runs work on the UI thread through PostUserWorkItem and waits for it; its exception is thrown here.
void on_ui_thread(const std::function<void()>& work);

// The id's object for T.
template <class T>
krx::com::com_ptr<T> bind_object(const std::string& id) {
    krx::com::com_ptr<IUnknown> object = objects().bind(id, krx::com::uuid_of<T>());
    return krx::com::com_ptr<T>::attach(static_cast<T*>(static_cast<void*>(object.detach())));
}

// Whether a call failed because its object is gone from its clients (its module stopped or restarted, its
// server ended); and whether such a failure says that the call was not carried out.
bool object_gone(HRESULT hr);
bool call_not_made(HRESULT hr);

// Calls call(T*) on the kept object of a fixed id; when the object is gone it is let go, and bound anew
// and called once more when the call was not carried out. The call's result.
template <class T, class Call>
HRESULT call_fixed(const char* id, Call&& call) {
    for (int attempt = 0;; ++attempt) {
        krx::com::com_ptr<IUnknown> object = objects().fixed(id, krx::com::uuid_of<T>());
        const HRESULT hr = call(static_cast<T*>(static_cast<void*>(object.get())));
        if (!object_gone(hr))
            return hr;
        objects().forget_fixed(id, object.get());
        if (attempt > 0 || !call_not_made(hr))
            return hr;
    }
}

// Walks an enumerator 32 items a time; visit answers true to stop. True when the visitor stopped it.
bool for_each_in(IEnumUnknown* items, const std::function<bool(IUnknown*)>& visit);

// The fixed id of a manager, "ryn://,{CLSID}", written from its class id.
struct fixed_id {
    char text[46] = {};

    constexpr explicit fixed_id(const GUID& id) {
        constexpr char prefix[] = "ryn://,{";
        constexpr char digits[] = "0123456789ABCDEF";
        int at = 0;
        for (int i = 0; prefix[i]; ++i)
            text[at++] = prefix[i];
        auto put = [&](unsigned long value, int count) {
            for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
                text[at++] = digits[(value >> shift) & 0xF];
        };
        put(id.Data1, 8);
        text[at++] = '-';
        put(id.Data2, 4);
        text[at++] = '-';
        put(id.Data3, 4);
        text[at++] = '-';
        for (int i = 0; i < 8; ++i) {
            if (i == 2)
                text[at++] = '-';
            put(id.Data4[i], 2);
        }
        text[at++] = '}';
    }
};

// The network manager's and the out-of-band manager's fixed ids.
inline constexpr fixed_id network_manager_fixed_id{CLSID_NetworkManager};
inline constexpr fixed_id offchannel_manager_fixed_id{CLSID_OffchannelManager};
inline constexpr const char* network_manager_id = network_manager_fixed_id.text;
inline constexpr const char* offchannel_manager_id = offchannel_manager_fixed_id.text;

} // namespace lom
