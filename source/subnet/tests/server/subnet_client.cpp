// A client of the running server that drives the subnet service through the object service, as the
// consoles do. Addresses are dotted; a subnet prints as "address:mask".
//
//   subnet_client NAME activate            activates the server
//   subnet_client NAME populate            ISubnetManager::Populate
//   subnet_client NAME tree                the subnets, a child indented under its parent
//   subnet_client NAME create A M N        CreateSubnet, then the manager's container events (N at least),
//                                          sorted
//   subnet_client NAME destroy A M N       Destroy, then the manager's container events, as create
//   subnet_client NAME alarm               the manager's alarm count
//   subnet_client NAME path SRC DST        FindPath: one line per object ("gateway" for a node)
//   subnet_client NAME extension A M       creates the test extension in the subnet
//   subnet_client NAME bind DISPLAYNAME    binds a moniker: "subnet A:M" or "extension of A:M"
//   subnet_client NAME backup | restore HEX
//   subnet_client NAME backup-all | restore-all HEX
//                                          BackupServices (every module) in hex; RestoreServices from it
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <system/object_service.h>

#include <Network/network_shared.h>
#include <subnet/subnet.h>
#include <subnet/subnet_objects.h>
#include <xolm/xolm_shared.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <arpa/inet.h>
#include <subnet/subnet_naming.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::testing::fail;
using krx::testing::print_stream;

namespace {

// The class id doubles as the service id: main passes it to QueryService to reach the manager.
constexpr CLSID manager_class = CLSID_SubnetManager;
constexpr CLSID test_extension = {
    0x5F3C1B2A, 0x7D44, 0x4E0B, {0x8A, 0x19, 0x3C, 0x2D, 0x6E, 0x7F, 0x8A, 0x03}};

ULONG address_of(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

std::string dotted(ULONG value) {
    in_addr a{};
    a.s_addr = htonl(value);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Tells the kind of an object by asking for IIpSubnet. Whatever does not answer, a null pointer
// included, is named "gateway", so callers may pass an item without checking it first.
std::string name_of(IUnknown* object) {
    com_ptr<IIpSubnet> subnet;
    if (!object || FAILED(object->QueryInterface(IID_IIpSubnet, subnet.put_void())))
        return "gateway";
    FULL_IP_ADDRESS address{};
    subnet->GetAddress(&address);
    return dotted(address.Address) + ":" + dotted(address.Mask);
}

// Collects the manager's container events as text. In a multithreaded apartment COM delivers the
// calls on its own threads while main polls lines(), so m_lines is touched only under m_lock.
class container_sink : public CComObjectRootEx<CComMultiThreadModel>, public IContainerEvents {
public:
    BEGIN_COM_MAP(container_sink)
    COM_INTERFACE_ENTRY(IContainerEvents)
    END_COM_MAP()

    HRESULT Inserted(IUnknown*, IUnknown* item) override { return note("Inserted ", item); }
    HRESULT Removed(IUnknown*, IUnknown* item) override { return note("Removed ", item); }

    // Returns a copy made under the lock, so the caller can count or sort it while further events
    // are being added.
    std::vector<std::string> lines() {
        std::lock_guard guard(m_lock);
        return m_lines;
    }

private:
    HRESULT note(const char* what, IUnknown* item) {
        // The name is built before the lock is taken. name_of calls back into the item, which may
        // live in the server, and holding m_lock across that would stall lines() and other events.
        std::string line = what + name_of(item);
        std::lock_guard guard(m_lock);
        m_lines.push_back(line);
        return S_OK;
    }

    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Walks depth first, printing an item before its children. A null enumerator prints nothing, and
// an item without IIpSubnet gets its line but no level below it.
void print_tree(IEnumUnknown* items, int depth) {
    for (;;) {
        // Declared inside the loop so that each pass receives into an empty pointer and the
        // previous item is released.
        com_ptr<IUnknown> item;
        // A count of one allows the null third argument. S_FALSE at the end and any failure code
        // both end this level.
        if (!items || items->Next(1, item.put(), nullptr) != S_OK)
            return;
        // The width pads an empty string, so depth 2 gives four spaces and depth 0 none.
        std::printf("%*s%s\n", depth * 2, "", name_of(item.get()).c_str());
        com_ptr<IIpSubnet> subnet;
        item->QueryInterface(IID_IIpSubnet, subnet.put_void());
        com_ptr<IEnumUnknown> children;
        if (subnet && SUCCEEDED(subnet->EnumSubnets(children.put())))
            print_tree(children.get(), depth + 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    // NAME and COMMAND are the least that is needed. Misuse of the command line ends with status
    // 2, which sets it apart from a failed step.
    if (argc < 3) {
        std::fprintf(stderr, "usage: subnet_client NAME COMMAND [ARGUMENTS]\n");
        return 2;
    }
    // With the multithreaded apartment, events can come in while main sleeps or polls; no message
    // loop is needed.
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::string command = argv[2];
    com_ptr<IBindCtx> context;
    CreateBindCtx(0, context.put());
    // Handled before the object service is bound, because this command goes through monikers
    // alone.
    if (command == "bind" && argc == 4) {
        // The server's moniker to the left of the subnet moniker gives it the server's services.
        const std::u16string server = krx::platform::to_utf16(argv[1]);
        const std::u16string name = krx::platform::to_utf16(argv[3]);
        com_ptr<IMoniker> left;
        com_ptr<IMoniker> moniker;
        ULONG eaten = 0;
        if (HRESULT hr = MkParseDisplayName(context.get(), server.c_str(), &eaten, left.put()); FAILED(hr))
            return fail("MkParseDisplayName", hr);
        if (HRESULT hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()); FAILED(hr))
            return fail("MkParseDisplayName", hr);
        com_ptr<IUnknown> object;
        if (HRESULT hr = moniker->BindToObject(context.get(), left.get(), IID_IUnknown, object.put_void());
            FAILED(hr))
            return fail("BindToObject", hr);
        com_ptr<ISubnetExtension> extension;
        // The extension interface is tried first: it decides between the two forms of output. Only
        // an extension has to be asked for the subnet it belongs to.
        if (SUCCEEDED(object->QueryInterface(IID_ISubnetExtension, extension.put_void()))) {
            com_ptr<IManagedSubnet> subnet;
            if (HRESULT hr = extension->GetSubnet(subnet.put()); FAILED(hr))
                return fail("GetSubnet", hr);
            std::printf("extension of %s\n", name_of(subnet.get()).c_str());
            return 0;
        }
        std::printf("subnet %s\n", name_of(object.get()).c_str());
        return 0;
    }

    com_ptr<IObjectService> service;
    std::string step;
    // A failure is reported under the name left in step, since bind_name covers more than one
    // step.
    if (HRESULT hr = krx::testing::bind_name(krx::platform::to_utf16(argv[1]), service, &step); FAILED(hr))
        return fail(step, hr);
    // Returns before the manager is asked for, so activation does not depend on QueryService
    // succeeding.
    if (command == "activate") {
        if (HRESULT hr = service->Activate(FALSE); FAILED(hr))
            return fail("Activate", hr);
        std::printf("ok\n");
        return 0;
    }
    com_ptr<IServiceProvider> services;
    service->QueryInterface(IID_IServiceProvider, services.put_void());
    com_ptr<ISubnetManager> manager;
    if (HRESULT hr = services->QueryService(manager_class, IID_ISubnetManager, manager.put_void());
        FAILED(hr))
        return fail("QueryService", hr);

    if (command == "populate") {
        if (HRESULT hr = manager->Populate(); FAILED(hr))
            return fail("Populate", hr);
        std::printf("ok\n");
    } else if (command == "tree") {
        com_ptr<IEnumUnknown> items;
        if (HRESULT hr = manager->EnumSubnets(items.put()); FAILED(hr))
            return fail("EnumSubnets", hr);
        print_tree(items.get(), 0);
    } else if ((command == "create" || command == "destroy") && argc == 6) {
        // The least number of events to wait for, not a limit: extra ones are printed too.
        const std::size_t expected = std::stoul(argv[5]);
        // CreateInstance hands back an object whose reference count is still zero; sink holds it
        // from the next line to the end of the branch.
        CComObject<container_sink>* raw = nullptr;
        CComObject<container_sink>::CreateInstance(&raw);
        com_ptr<container_sink> sink(raw);
        DWORD cookie = 0;
        // Advised before the change is made, so that the events it causes are not missed.
        if (HRESULT hr =
                AtlAdvise(manager.get(), static_cast<IContainerEvents*>(raw), IID_IContainerEvents, &cookie);
            FAILED(hr))
            return fail("Advise", hr);
        if (command == "create") {
            SUBNETINIT init{};
            // The address comes first and the mask second; the braces after init leave the other
            // fields zero.
            init.Address = {address_of(argv[3]), address_of(argv[4])};
            com_ptr<IManagedSubnet> created;
            if (HRESULT hr = manager->CreateSubnet(&init, created.put()); FAILED(hr))
                return fail("CreateSubnet", hr);
        } else {
            com_ptr<IManagedSubnet> found;
            if (HRESULT hr = manager->FindSubnet(address_of(argv[3]), address_of(argv[4]), found.put());
                FAILED(hr))
                return fail("FindSubnet", hr);
            if (HRESULT hr = found->Destroy(); FAILED(hr))
                return fail("Destroy", hr);
        }
        // The events come from the server's work items: the expected ones, then a short grace for any extra.
        krx::testing::eventually([&] { return sink->lines().size() >= expected; });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The subscription ends before the lines are read for printing.
        AtlUnadvise(manager.get(), IID_IContainerEvents, cookie);
        // They come in no order.
        std::vector<std::string> lines = sink->lines();
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines)
            std::printf("%s\n", line.c_str());
    } else if (command == "alarm") {
        com_ptr<IAlarmStatus> status;
        LONG count = 0;
        if (HRESULT hr = manager->QueryInterface(IID_IAlarmStatus, status.put_void()); FAILED(hr))
            return fail("QueryInterface", hr);
        if (HRESULT hr = status->GetAlarmCount(&count); FAILED(hr))
            return fail("GetAlarmCount", hr);
        std::printf("alarm %ld\n", static_cast<long>(count));
    } else if (command == "path" && argc == 5) {
        com_ptr<IEnumUnknown> items;
        // The arguments are the source and then the destination, as on the command line. The
        // objects are printed in the order the enumerator yields them.
        if (HRESULT hr = manager->FindPath(address_of(argv[3]), address_of(argv[4]), items.put()); FAILED(hr))
            return fail("FindPath", hr);
        for (;;) {
            com_ptr<IUnknown> item;
            if (items->Next(1, item.put(), nullptr) != S_OK)
                break;
            std::printf("%s\n", name_of(item.get()).c_str());
        }
    } else if (command == "extension" && argc == 5) {
        com_ptr<IManagedSubnet> found;
        if (HRESULT hr = manager->FindSubnet(address_of(argv[3]), address_of(argv[4]), found.put());
            FAILED(hr))
            return fail("FindSubnet", hr);
        com_ptr<ISubnetExtension> extension;
        // The pointer received here is released at the end of the branch; the extension stays
        // hosted by its subnet.
        if (HRESULT hr = found->CreateExtension(test_extension, IID_ISubnetExtension, extension.put_void());
            FAILED(hr))
            return fail("CreateExtension", hr);
        std::printf("ok\n");
    } else if (command == "backup") {
        com_ptr<IStream> stream;
        // The null handle makes the stream allocate its own memory, and TRUE frees that memory
        // with the last release of the stream.
        CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
        // The manager is passed to say whose data to write, where backup-all names no service.
        if (HRESULT hr = service->BackupService(manager.get(), stream.get()); FAILED(hr))
            return fail("BackupService", hr);
        // The result of print_stream becomes the exit status, so no "ok" line follows the hex.
        return print_stream(stream.get());
    } else if (command == "backup-all") {
        com_ptr<IStream> stream;
        CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
        if (HRESULT hr = service->BackupServices(stream.get()); FAILED(hr))
            return fail("BackupServices", hr);
        return print_stream(stream.get());
    } else if (command == "restore-all" && argc == 4) {
        com_ptr<IStream> stream;
        // Text that cannot be turned into a stream is reported as the step "stream", before the
        // server is asked to restore anything.
        if (!krx::testing::stream_of_hex(argv[3], stream))
            return fail("stream", E_INVALIDARG);
        if (HRESULT hr = service->RestoreServices(stream.get()); FAILED(hr))
            return fail("RestoreServices", hr);
        std::printf("ok\n");
    } else if (command == "restore" && argc == 4) {
        com_ptr<IStream> stream;
        if (!krx::testing::stream_of_hex(argv[3], stream))
            return fail("stream", E_INVALIDARG);
        // Takes the manager as backup does, so only that service is restored.
        if (HRESULT hr = service->RestoreService(manager.get(), stream.get()); FAILED(hr))
            return fail("RestoreService", hr);
        std::printf("ok\n");
    } else {
        // A known command with the wrong number of arguments ends here too, because the counts are
        // part of the conditions: "path" with a single address has argc 4, not 5.
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return 2;
    }
    return 0;
}
