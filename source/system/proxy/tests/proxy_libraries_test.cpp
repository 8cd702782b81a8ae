// The seven proxy/stub libraries as installed: registered into this test's scratch store with the
// registration tool and removed again, and their class objects as a client loads them.
#include <Bandwidth/bandwidth_naming.h>
#include <MibDevice/mib_device_naming.h>
#include <Network/network.h>
#include <naming/bandwidth_moniker.h>
#include <naming/mib_device_interfaces.h>
#include <naming/network_moniker.h>
#include <naming/pel_interfaces.h>
#include <naming/ryn_moniker.h>
#include <naming/subnet_moniker.h>
#include <subnet/subnet.h>
#include <system/ryn.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>
#include <krx/platform/library.h>
#include <krx/testing/scratch.h>
#include <win/atlcom.h>
#include <win/library.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using krx::com::com_ptr;
using krx::platform::to_utf16;
using krx::platform::to_utf8;

namespace {

// A key below HKEY_CLASSES_ROOT and the text expected as its default value.
struct progid_row {
    std::u16string name;
    std::u16string text;
};

// What a library's moniker class writes: its class key and the keys that name it.
struct moniker_row {
    // Points at the global constant of the class; the checks compare the id it points to, not the
    // address.
    const CLSID* clsid;
    std::vector<progid_row> prefix_keys; // with CurVer
    std::u16string cur_ver;
    std::vector<progid_row> progids;
    std::u16string description;
    std::u16string progid;
    std::u16string version_independent_progid;
    std::u16string threading_model;
    bool app_id_value;
};

// The state expected in the store after registration, one row per library. The name also yields
// the file names: name.dll to load and register it, name.so as the path written to the store, and
// name.DLL for the AppID key.
struct library_row {
    std::u16string name;
    std::u16string app_id;
    bool app_id_keys; // false: the library's AppID script is empty
    std::u16string proxy_stub_class;
    std::size_t interfaces;
    std::u16string libid; // empty: no type library
    std::u16string help_string;
    std::optional<moniker_row> moniker;
};

// The table that drives the registration command, the checks after it and the loading test. The
// texts are compared exactly, so differences such as "Both" and "both" between rows are part of
// what is checked and must not be evened out. The rows are built on the first call and shared by
// reference afterwards.
const std::vector<library_row>& libraries() {
    static const std::vector<library_row> rows = {
        {u"subnet-proxy", APPID_SubnetProxy_text, true, u"{1CC01F2D-3259-4BCA-8CAC-2887261C95E0}", 5,
         LIBID_Subnet_text, u"Subnet 1.0 Type Library",
         moniker_row{&CLSID_SubnetMoniker,
                     {{u"subnet", u"Subnet Moniker"}},
                     u"Subnet.Moniker.1",
                     {{u"Tarnwick.Subnet.Moniker.1", u"Subnet Moniker"},
                      {u"Tarnwick.Subnet.Moniker", u"Subnet Moniker"}},
                     u"Subnet Moniker",
                     u"Tarnwick.Subnet.Moniker.1",
                     u"Tarnwick.Subnet.Moniker",
                     u"Both",
                     true}},
        {u"PELPS", APPID_Pelps_text, true, u"{371E1311-86E6-4A7E-888E-C5DA1D069943}", 34, LIBID_Pel_text,
         u"Tarnwick Equipment Server 1.0",
         moniker_row{&CLSID_PelMoniker,
                     {{u"pel", u"Pel Moniker"}},
                     u"Tarnwick.Xolm.Moniker.1",
                     {{u"Tarnwick.Xolm.Moniker.1", u"Tarnwick Xolm Moniker"},
                      {u"Tarnwick.Xolm.Moniker", u"Tarnwick Xolm Moniker"}},
                     u"Tarnwick Xolm Moniker",
                     u"Tarnwick.Xolm.Moniker.1",
                     u"Tarnwick.Xolm.Moniker",
                     u"both",
                     true}},
        // The AppID script is empty, yet the class key names the AppID.
        {u"bandwidth-proxy", APPID_BandwidthProxy_text, false, u"{C1C3152A-B131-48B3-9470-A925D5DD0CB8}", 26,
         LIBID_Bandwidth_text, u"Bandwidth 1.0 Type Library",
         moniker_row{&CLSID_BandwidthMoniker,
                     {{u"bw", u"Tarnwick Bandwidth Moniker"}},
                     u"Tarnwick.Bandwidth.Moniker.1",
                     {{u"Tarnwick.Bandwidth.Moniker.1", u"Tarnwick Bandwidth Moniker"},
                      {u"Tarnwick.Bandwidth.Moniker", u"Tarnwick Bandwidth Moniker"}},
                     u"Tarnwick Bandwidth Moniker",
                     u"Tarnwick.Bandwidth.Moniker.1",
                     u"Tarnwick.Bandwidth.Moniker",
                     u"Both",
                     true}},
        {u"network-proxy", APPID_NetworkProxy_text, true, u"{63A30314-C2FE-4BA2-88ED-3C17C7C41DF1}", 13,
         LIBID_Network_text, u"Network 1.0 Type Library",
         moniker_row{&CLSID_NetworkMoniker,
                     {{u"network", u"Tarnwick Network Moniker"}},
                     u"Network.Moniker.1",
                     {{u"Tarnwick.Network.Moniker.1", u"Tarnwick Network Moniker"},
                      {u"Tarnwick.Network.Moniker", u"Tarnwick Network Moniker"}},
                     u"Tarnwick Network Moniker",
                     u"Tarnwick.Network.Moniker.1",
                     u"Tarnwick.Network.Moniker",
                     u"Both",
                     true}},
        // Neither AppID keys nor a type library; the class key names neither.
        {u"MibDevice.ps",
         APPID_MibDevicePs_text,
         false,
         u"{ACD05F42-9B9E-45A6-8C07-3C5815A2A16C}",
         35,
         {},
         {},
         moniker_row{&CLSID_MibDeviceMoniker,
                     {{u"snmp_unit", u"Snmp Modem Moniker"},
                      {u"snmp_modulator", u"Snmp Modem Moniker"},
                      {u"snmp_demodulator", u"Snmp Modem Moniker"},
                      {u"snmp_up_converter", u"Snmp Modem Moniker"},
                      {u"snmp_down_converter", u"Snmp Modem Moniker"},
                      {u"QX520", u"Tarnwick Snmp Modem Moniker"},
                      {u"QX520MOD", u"Tarnwick Snmp Modem Moniker"},
                      {u"QX520DEM", u"Tarnwick Snmo Modem Moniker"}},
                     u"Tarnwick.MibDevice.Moniker.1",
                     {{u"Tarnwick.MibDevice.Moniker", u"Tarnwick Snmp Modem Moniker"},
                      {u"Tarnwick.MibDevice.Moniker.1", u"Snmp Modem Moniker"}},
                     u"Tarnwick Snmp Modem Moniker",
                     u"Tarnwick.MibDevice.Moniker.1",
                     u"Tarnwick.MibDevice.Moniker",
                     u"Free",
                     false}},
        {u"RYN.ps", u"{0A065C64-7637-4856-90F1-E96E2DBCB0DA}", true,
         u"{12884C5F-19F9-4E12-97EA-0C1FDC674815}", 5, LIBID_RYNLib_text, u"RYN 1.0 Type Library",
         moniker_row{&CLSID_RynMoniker,
                     {{u"ryn", u"Ryn Moniker"}},
                     u"RYN.Moniker.1",
                     {{u"RYN.Moniker.1", u"Ryn Moniker"}, {u"RYN.Moniker", u"Ryn Moniker"}},
                     u"Ryn Moniker",
                     u"ryn.1",
                     u"ryn",
                     u"both",
                     true}},
        {u"KRX.ps",
         u"{190B2360-1AA6-4E95-857E-50F4251608D0}",
         true,
         u"{B4BEBD12-342D-4BC4-80EA-5B346E662257}",
         71,
         {},
         {},
         std::nullopt},
    };
    return rows;
}

// Lies outside the classes branch, so it is read through text_at with HKEY_LOCAL_MACHINE and not
// through classes_text.
constexpr char16_t event_source_key[] =
    u"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\Tarnwick Management System";

// The registry form of a GUID has 32 hex digits, 4 hyphens and 2 braces, 38 characters; the 39th
// is the terminator.
std::u16string guid_text(REFGUID guid) {
    char16_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// Gives the Windows name by which the tool and LoadLibraryW are asked for a library, for example
// "RYN.ps.dll", although the registered path ends in "RYN.ps.so".
std::string module_name(const library_row& library) {
    return to_utf8(library.name) + ".dll";
}

// A text value of the key at path; none when the key or the value is missing or holds no text.
std::optional<std::u16string> text_at(HKEY root, const std::u16string& path, const char16_t* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // The buffer is zeroed and its size given as one character less, 2046 of 2048 bytes, so the
    // text ends in a null even when the stored value has none. A longer value makes the query fail
    // and counts as missing.
    char16_t text[1024] = {};
    DWORD bytes = sizeof text - sizeof(char16_t);
    DWORD type = REG_NONE;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    // Closed before the status is looked at, so that neither return below leaves the key open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(text);
}

// With no name it reads the default value of the key. Because a missing value comes back as an
// empty optional, the checks can compare the result with a string directly, and absence is
// reported as an ordinary mismatch.
std::optional<std::u16string> classes_text(const std::u16string& path, const char16_t* name = nullptr) {
    return text_at(HKEY_CLASSES_ROOT, path, name);
}

// Tells whether the key itself is there. classes_text cannot answer that, since it gives the same
// empty result for a key without a default value.
bool key_exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Collects the names of the direct children before returning, so the caller can open keys and
// recurse without an enumeration in progress.
std::vector<std::u16string> sub_keys(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        char16_t name[KRX_REG_MAX_KEY_NAME + 1];
        // In and out parameter: the buffer size with the terminator going in, the length without
        // it coming out. It has to be set anew for each key, or a short name would shrink the room
        // for the next one.
        DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    return names;
}

// Every key and value below key, one line each: "path" for a key, "path | name | type | bytes" for a value.
void walk(HKEY key, const std::string& path, std::set<std::string>& lines) {
    // The key gets a line of its own, so that a key without values or children still shows in a
    // comparison.
    lines.insert(path);
    for (DWORD index = 0;; ++index) {
        char16_t name[KRX_REG_MAX_VALUE_NAME + 1];
        DWORD chars = KRX_REG_MAX_VALUE_NAME + 1;
        DWORD type = 0;
        // A value has to fit in these 2048 bytes to be listed, since any result other than success
        // ends the loop over this key's values.
        BYTE data[2048];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, index, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // The type is written as its number and the data as hex. A default value has an empty
        // name, so a REG_SZ "0" stored with its terminator reads "path |  | 1 | 30 00 00 00".
        std::string line =
            path + " | " + to_utf8(std::u16string(name, chars)) + " | " + std::to_string(type) + " |";
        for (DWORD i = 0; i < size; ++i) {
            // Room for a space, two hex digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", data[i]);
            line += hex;
        }
        lines.insert(line);
    }
    for (const std::u16string& name : sub_keys(key)) {
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        // The path is carried along as text because the handle alone does not tell where the key
        // lies; it is what keeps equal names under different parents apart in the set.
        walk(sub, path + "\\" + to_utf8(name), lines);
        RegCloseKey(sub);
    }
}

// A snapshot of the whole machine branch. Two snapshots can be compared with ==, which notices
// added, removed and changed keys or values wherever they lie, independent of enumeration order.
std::set<std::string> machine_store() {
    std::set<std::string> lines;
    walk(HKEY_LOCAL_MACHINE, "HKLM", lines);
    return lines;
}

// Registers or removes all the libraries in one run of the tool, with the option ahead of the
// module names. The tool runs as a program of its own, so its effects are read back from the
// store.
krx::testing::program_result run_regsvr(bool unregister) {
    std::vector<std::string> args;
    if (unregister)
        args.push_back("-u");
    for (const library_row& library : libraries())
        args.push_back(module_name(library));
    return krx::testing::run_program("krxregsvr", args);
}

// The number of Interface keys served by each proxy/stub class.
std::map<std::u16string, std::size_t> interfaces_by_class() {
    std::map<std::u16string, std::size_t> counts;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Interface", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return counts;
    // An interface without a proxy/stub class is counted under "(none)". That adds an entry to the
    // map and makes the comparison with the expected counts fail instead of hiding the key.
    for (const std::u16string& iid : sub_keys(key))
        ++counts[classes_text(u"Interface\\" + iid + u"\\ProxyStubClsid32").value_or(u"(none)")];
    RegCloseKey(key);
    return counts;
}

// Checks the keys of one library against its row. An ASSERT in here ends only this function, so
// the caller still goes on to the remaining libraries.
void expect_registered(const library_row& library) {
    SCOPED_TRACE(to_utf8(library.name));
    const std::u16string ps_key = u"CLSID\\" + library.proxy_stub_class;
    const std::optional<std::u16string> path = classes_text(ps_key + u"\\InprocServer32");
    // The path is dereferenced from here on, and the type library and moniker checks compare
    // against it, so nothing further can be checked without it.
    ASSERT_TRUE(path);
    // Together with the next check this asks for an absolute path whose last part is the library's
    // file, for instance "RYN.ps.so" after the last slash. The directory depends on the
    // installation and is left open.
    EXPECT_EQ(path->substr(path->rfind(u'/') + 1), library.name + u".so");
    EXPECT_EQ(path->front(), u'/');
    EXPECT_EQ(classes_text(ps_key), u"PSFactoryBuffer");
    EXPECT_EQ(classes_text(ps_key + u"\\InprocServer32", u"ThreadingModel"), u"Both");

    // The AppID keys, named by the AppID and by the Windows file name of the library.
    const std::u16string file_key = u"AppID\\" + library.name + u".DLL";
    const std::u16string app_id_key = u"AppID\\" + library.app_id;
    if (library.app_id_keys) {
        EXPECT_EQ(classes_text(app_id_key), library.name);
        EXPECT_EQ(classes_text(file_key, u"AppID"), library.app_id);
    } else {
        // Looks for the keys themselves, because a key left behind without a value would also be
        // wrong for a library whose AppID script is empty.
        EXPECT_FALSE(key_exists(app_id_key));
        EXPECT_FALSE(key_exists(file_key));
    }

    if (!library.libid.empty()) {
        // The version key is 1.0 for all libraries that have a type library. Below it, "0" stands
        // for the neutral language and "linux" for the platform, whose value is the library file
        // itself.
        const std::u16string version = u"TypeLib\\" + library.libid + u"\\1.0";
        EXPECT_EQ(classes_text(version), library.help_string);
        EXPECT_EQ(classes_text(version + u"\\0\\linux"), *path);
        EXPECT_EQ(classes_text(version + u"\\FLAGS"), u"0");
        // The directory of the library without its final slash: "/lib/RYN.ps.so" would give
        // "/lib".
        EXPECT_EQ(classes_text(version + u"\\HELPDIR"), path->substr(0, path->rfind(u'/')));
    }

    // KRX.ps stops here: it has proxies and stubs, but no moniker class.
    if (!library.moniker)
        return;
    const moniker_row& m = *library.moniker;
    const std::u16string clsid = guid_text(*m.clsid);
    const std::u16string class_key = u"CLSID\\" + clsid;
    EXPECT_EQ(classes_text(class_key), m.description);
    EXPECT_EQ(classes_text(class_key + u"\\ProgID"), m.progid);
    EXPECT_EQ(classes_text(class_key + u"\\VersionIndependentProgID"), m.version_independent_progid);
    // The moniker class must be served by the very file that serves the proxy/stub class.
    EXPECT_EQ(classes_text(class_key + u"\\InprocServer32"), *path);
    EXPECT_EQ(classes_text(class_key + u"\\InprocServer32", u"ThreadingModel"), m.threading_model);
    // The value AppID names the library's AppID even where the library writes no AppID key.
    EXPECT_EQ(classes_text(class_key, u"AppID"),
              m.app_id_value ? std::optional(library.app_id) : std::nullopt);
    // An empty libid expects the TypeLib key to be absent, not to hold an empty text.
    EXPECT_EQ(classes_text(class_key + u"\\TypeLib"),
              library.libid.empty() ? std::nullopt : std::optional(library.libid));
    // The prefix is what stands before the colon of a display name. These keys carry CurVer in
    // addition to CLSID; for the ProgIDs below only the text and CLSID are compared.
    for (const progid_row& prefix : m.prefix_keys) {
        EXPECT_EQ(classes_text(prefix.name), prefix.text) << to_utf8(prefix.name);
        EXPECT_EQ(classes_text(prefix.name + u"\\CLSID"), clsid) << to_utf8(prefix.name);
        EXPECT_EQ(classes_text(prefix.name + u"\\CurVer"), m.cur_ver) << to_utf8(prefix.name);
    }
    for (const progid_row& progid : m.progids) {
        EXPECT_EQ(classes_text(progid.name), progid.text) << to_utf8(progid.name);
        EXPECT_EQ(classes_text(progid.name + u"\\CLSID"), clsid) << to_utf8(progid.name);
    }
    // The prefix key names the class.
    CLSID found{};
    // Looks up the first prefix only, so a moniker row needs at least one.
    EXPECT_EQ(CLSIDFromProgID(m.prefix_keys.front().name.c_str(), &found), S_OK);
    EXPECT_EQ(found, *m.clsid);
}

// Runs the life of a registration in order: snapshot, register, check, register again, remove,
// compare. Each step depends on the store as the one before left it.
TEST(proxy_libraries, register_all_seven_with_the_tool_and_remove_them_leaving_only_the_kept_keys) {
    // Has to be taken before the tool runs, as it is the base of the state expected after removal.
    const std::set<std::string> before = machine_store();
    auto result = run_regsvr(false);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;

    for (const library_row& library : libraries())
        expect_registered(library);

    // One Interface key per interface of the tables, each served by its library's proxy/stub class.
    std::map<std::u16string, std::size_t> expected_counts;
    for (const library_row& library : libraries())
        expected_counts[library.proxy_stub_class] = library.interfaces;
    // Comparing whole maps also rejects interfaces served by another class or by none. The rows
    // add up to 189 Interface keys.
    EXPECT_EQ(interfaces_by_class(), expected_counts);
    // One interface is checked by its content, since the counts above say nothing about names or
    // method numbers. NumMethods is stored as text, hence the string "17".
    const std::u16string managed_subnet = u"Interface\\{718D7CEE-FA2C-44B7-821D-141F7EA503DE}";
    EXPECT_EQ(classes_text(managed_subnet), u"IManagedSubnet");
    EXPECT_EQ(classes_text(managed_subnet + u"\\NumMethods"), u"17");
    EXPECT_EQ(classes_text(managed_subnet + u"\\ProxyStubClsid32"),
              u"{1CC01F2D-3259-4BCA-8CAC-2887261C95E0}");

    // A display name reaches its class through the registered prefix and library.
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    ULONG eaten = 0;
    com_ptr<IMoniker> moniker;
    // Resolving the "ryn" prefix needs the keys just written, so this has to come before the
    // removal.
    ASSERT_EQ(MkParseDisplayName(context.get(), u"ryn:\\\\alpha\\", &eaten, moniker.put()), S_OK);
    CLSID parsed{};
    EXPECT_EQ(moniker->GetClassID(&parsed), S_OK);
    EXPECT_EQ(parsed, CLSID_RynMoniker);
    // The whole name must be consumed: 4 characters for "ryn:", 2 backslashes, 5 for "alpha" and
    // the closing backslash make 12.
    EXPECT_EQ(eaten, 12u);
    moniker.reset();

    // The event source carried by RYN.ps.
    const std::optional<std::u16string> message_file =
        text_at(HKEY_LOCAL_MACHINE, event_source_key, u"EventMessageFile");
    ASSERT_TRUE(message_file);
    // Keeps the slash in the comparison, so the file name must match in full and not just at its
    // end.
    EXPECT_EQ(message_file->substr(message_file->rfind(u'/')), u"/RYN.ps.so");

    // A repeated registration writes the same.
    const std::set<std::string> registered = machine_store();
    result = run_regsvr(false);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Equality with the first registration shows that the second neither adds to a value nor
    // leaves a further key.
    EXPECT_EQ(machine_store(), registered);

    // Removal keeps only the keys the scripts mark as kept, and the keys above them.
    result = run_regsvr(true);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Starts from the store as it was and adds the kept keys as bare key lines. A value left in
    // one of them would be a line of its own and fail the comparison; a key that already existed
    // is simply not added twice.
    std::set<std::string> expected = before;
    for (const char* kept :
         {"HKLM\\Software", "HKLM\\Software\\Classes", "HKLM\\Software\\Classes\\AppID",
          "HKLM\\Software\\Classes\\CLSID", "HKLM\\Software\\Classes\\Interface",
          "HKLM\\Software\\Classes\\TypeLib", "HKLM\\SYSTEM", "HKLM\\SYSTEM\\CurrentControlSet",
          "HKLM\\SYSTEM\\CurrentControlSet\\Services", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Eventlog",
          "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application"})
        expected.insert(kept);
    // Works in both directions: it finds keys left behind as well as keys removed that were there
    // before.
    EXPECT_EQ(machine_store(), expected);
}

// A service provider for the bind context that KRX.ps makes.
class provider : public CComObjectRootEx<CComMultiThreadModel>, public IServiceProvider {
public:
    BEGIN_COM_MAP(provider)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    HRESULT QueryService(REFGUID, REFIID, void** object) override {
        // Offers no service at all. The bind context test needs only the identity of this object,
        // not an answer from it.
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
};

// Casts an exported function to the type the caller names. Nothing checks that type against the
// export, and a missing export gives null, so callers test the result before the call.
template <class F>
F entry_point(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

TEST(proxy_libraries, class_objects_are_the_moniker_classes_and_nothing_else) {
    // An id that belongs to none of the libraries, to set beside the proxy/stub class, which does
    // belong to the library but has no class object either.
    constexpr CLSID unknown = {0x2F8B0C4E, 0x6A7D, 0x4B1E, {0x9F, 0x20, 0x3C, 0x55, 0x71, 0x0D, 0x8E, 0x42}};
    for (const library_row& library : libraries()) {
        SCOPED_TRACE(to_utf8(library.name));
        HMODULE module = LoadLibraryW(to_utf16(module_name(library)).c_str());
        // The module handle is not freed, so a library loaded by one test stays loaded for the
        // others.
        ASSERT_NE(module, nullptr) << to_utf8(krx::platform::last_load_error());
        auto get_class_object = entry_point<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
        auto can_unload_now = entry_point<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow");
        ASSERT_NE(get_class_object, nullptr);
        ASSERT_NE(can_unload_now, nullptr);
        // Only the presence of these two is checked; calling them would change the store.
        for (const char* name : {"DllRegisterServer", "DllUnregisterServer"})
            EXPECT_NE(GetProcAddress(module, name), nullptr) << name;

        // The proxy/stub class has no class object (asking for it registers the library's proxies and stubs
        // with remoting); ids the library does not serve give nothing.
        CLSID ps_class{};
        ASSERT_EQ(CLSIDFromString(library.proxy_stub_class.c_str(), &ps_class), S_OK);
        for (const CLSID& clsid : {ps_class, unknown}) {
            // Starts as a value other than null, so the check below proves that the function
            // cleared it when refusing.
            void* object = reinterpret_cast<void*>(1);
            EXPECT_EQ(get_class_object(clsid, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
            EXPECT_EQ(object, nullptr);
        }
        // The refused requests must not leave a count behind that keeps the library in use.
        EXPECT_EQ(can_unload_now(), S_OK);
        if (!library.moniker)
            continue;

        // The moniker class object parses display names and creates empty monikers; while a client holds
        // it, the library stays in use.
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(get_class_object(*library.moniker->clsid, IID_IClassFactory, factory.put_void()), S_OK);
        com_ptr<IParseDisplayName> parser;
        EXPECT_EQ(factory->QueryInterface(IID_IParseDisplayName, parser.put_void()), S_OK);
        com_ptr<IMoniker> moniker;
        // An empty moniker already knows its class, which GetClassID confirms below without any
        // display name having been parsed.
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMoniker, moniker.put_void()), S_OK);
        CLSID class_id{};
        EXPECT_EQ(moniker->GetClassID(&class_id), S_OK);
        EXPECT_EQ(class_id, *library.moniker->clsid);
        EXPECT_EQ(can_unload_now(), S_FALSE);
        // All three references go before the library is asked again; the parser is a second
        // reference to the class object beside the factory.
        parser.reset();
        factory.reset();
        moniker.reset();
        EXPECT_EQ(can_unload_now(), S_OK);
    }
}

TEST(proxy_libraries, ryn_ps_gives_the_server_moniker_class_object) {
    HMODULE module = LoadLibraryW(u"RYN.ps.dll");
    ASSERT_NE(module, nullptr) << to_utf8(krx::platform::last_load_error());
    auto get_class_object = entry_point<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
    ASSERT_NE(get_class_object, nullptr);
    com_ptr<ICreateRynMoniker> create;
    // The class object is asked for ICreateRynMoniker directly, with no IClassFactory in between,
    // and makes the moniker from a bare host name.
    ASSERT_EQ(get_class_object(CLSID_RynMoniker, IID_ICreateRynMoniker, create.put_void()), S_OK);
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(create->CreateMoniker(u"alpha", moniker.put()), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
    // The moniker adds the prefix, the leading backslashes and the closing one to "alpha". The
    // result is the same name the registration test parses.
    EXPECT_EQ(std::u16string(name), u"ryn:\\\\alpha\\");
    // The caller owns the name that GetDisplayName returns, and it is task memory.
    CoTaskMemFree(name);
}

TEST(proxy_libraries, krx_ps_exports_the_system_bind_context) {
    HMODULE module = LoadLibraryW(u"KRX.ps.dll");
    ASSERT_NE(module, nullptr) << to_utf8(krx::platform::last_load_error());
    using create_function = HRESULT (*)(IUnknown*, IBindCtx**);
    // The signature is declared by hand above because the function is found by name at run time;
    // it must be kept in step with the export.
    auto create = entry_point<create_function>(module, "CreateKrxBindCtx");
    ASSERT_NE(create, nullptr) << to_utf8(krx::platform::last_load_error());

    CComObject<provider>* made = nullptr;
    ASSERT_EQ(CComObject<provider>::CreateInstance(&made), S_OK);
    // CComObject::CreateInstance hands out an object without a reference, so from here on services
    // is what keeps it alive.
    com_ptr<IServiceProvider> services(static_cast<IServiceProvider*>(made));
    com_ptr<IBindCtx> context;
    ASSERT_EQ(create(services.get(), context.put()), S_OK);
    com_ptr<IUnknown> registered;
    // The context holds the provider as an object parameter under this exact key, where code given
    // only the context can find it.
    ASSERT_EQ(context->GetObjectParam(u"ServiceProvider", registered.put()), S_OK);
    com_ptr<IUnknown> identity;
    ASSERT_EQ(services->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    // COM guarantees a stable pointer only for IUnknown, so both sides are compared as IUnknown.
    // The IServiceProvider pointer itself may have a different address for the same object.
    EXPECT_EQ(registered.get(), identity.get());

    // The other libraries export their entry points only.
    HMODULE ryn = LoadLibraryW(u"RYN.ps.dll");
    // RYN.ps stands for the other libraries in this check. It must load first, or the null from
    // GetProcAddress would prove nothing.
    ASSERT_NE(ryn, nullptr);
    EXPECT_EQ(GetProcAddress(ryn, "CreateKrxBindCtx"), nullptr);
}

} // namespace
