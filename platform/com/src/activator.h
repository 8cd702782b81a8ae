// The seam of activation: every way of reaching a class object is an activator, and CoGetClassObject
// asks the ones that the class context and the server info select. Remoting adds its activators here
// (local servers in other processes, servers on other hosts) without changing any caller.
#pragma once

#include <win/objbase.h>

#include <string>
#include <string_view>

namespace krx::com::detail {

struct activation_request {
    const CLSID& clsid;
    DWORD context;         // the CLSCTX bits asked for
    std::u16string_view host; // empty: this machine
};

class activator {
public:
    virtual ~activator() = default;
    // The class object for iid. REGDB_E_CLASSNOTREG when this activator does not serve the class, so
    // that the next one is asked; any other failure ends the activation.
    virtual HRESULT get_class_object(const activation_request& request, REFIID iid, void** object) = 0;
};

// Class objects the process registered itself (CoRegisterClassObject).
activator& registered_classes();
// The classes the runtime serves itself (the component categories manager).
activator& builtin_classes();
// In-process servers registered under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
activator& inproc_servers();

// Leaves the text of a failed activation as the thread's error information.
void set_activation_error(const std::u16string& text);

} // namespace krx::com::detail
