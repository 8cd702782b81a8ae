// RYN.ps: the proxy/stub library of the management server's interfaces, with the server moniker class. It
// also registers the system's event source, whose message file it is.
#include "ryn.h"

#include <naming/ryn_moniker.h>
#include <proxy/proxy_library.h>

#include <iterator>
#include <vector>

namespace {

// The rows of the interfaces no file describes (IQueryAuthorization has no definition: its row only).
constexpr krx::com::proxy_interface undescribed[] = {
    {u"IQueryAuthorization", proxy::guid("B177CCD9-51E7-4098-9EC5-5624B2AD08F5"), 4},
};

// The generated rows (ICreateRynMoniker first: its IID is the proxy/stub class id), then the others.
krx::com::proxy_table interfaces() {
    static const std::vector<krx::com::proxy_interface> rows = [] {
        krx::com::proxy_table generated = ryn_ps_proxy_table();
        std::vector<krx::com::proxy_interface> all(generated.begin(), generated.end());
        all.insert(all.end(), std::begin(undescribed), std::end(undescribed));
        return all;
    }();
    return rows;
}

constexpr krx::com::type_library_info type_library = {
    .libid = LIBID_RYNLib,
    .major_version = 1,
    .minor_version = 0,
    .name = u"RYNLib",
    .help_string = u"RYN 1.0 Type Library",
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"ryn", u"Ryn Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {u"RYN.Moniker.1", u"Ryn Moniker"},
    {u"RYN.Moniker", u"Ryn Moniker"},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_RynMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = u"RYN.Moniker.1",
    .progids = progids,
    .description = RynMoniker_class_keys.description,
    .progid = RynMoniker_class_keys.progid,
    .version_independent_progid = RynMoniker_class_keys.version_independent_progid,
    .threading_model = RynMoniker_class_keys.threading_model,
    .app_id_value = RynMoniker_class_keys.app_id,
    .type_library = &type_library.libid,
};

// The AppID keys name the Windows file "RYN.ps.DLL"; the file here is RYN.ps.so.
proxy::library description() {
    return {
        .name = u"RYN.ps",
        .file_key = u"RYN.ps.DLL",
        .app_id = proxy::guid("0A065C64-7637-4856-90F1-E96E2DBCB0DA"),
        .app_id_keys = true,
        .event_source = u"Tarnwick Management System",
        .moniker_class = &moniker_class,
        .type_library = &type_library,
        .interfaces = interfaces(),
        .describe = &ryn_ps_register_interfaces,
    };
}

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CRynMoniker>(CLSID_RynMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, description())
