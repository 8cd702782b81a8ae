// The registration engine: runs a class's compiled registration program against the registry store, in
// register mode (write the keys and values) or unregister mode (remove the keys, except those marked keep).
#pragma once

#include <modulekit/registrar_base.h>
#include <modulekit/registry_program.h>
#include <win/error.h>
#include <win/synch.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ATL {

// The replacements are guarded by the engine's lock, so several threads may add them; a run reads them
// under the same lock. One engine serves one registration and lives on the caller's stack: AddRef and
// Release count nothing and return 1.
class CRegistryVirtualMachine : public IRegistrarBase {
public:
    CRegistryVirtualMachine();
    CRegistryVirtualMachine(const CRegistryVirtualMachine&) = delete;
    CRegistryVirtualMachine& operator=(const CRegistryVirtualMachine&) = delete;

    // IUnknown and IRegistrarBase give the engine; E_POINTER for a null out pointer.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item) override;
    HRESULT ClearReplacements() override;

    virtual ~CRegistryVirtualMachine();

    // Runs the program in register (TRUE) or unregister (FALSE) mode.
    //
    // E_INVALIDARG for a program without code or string table; E_FAIL, before the registry is touched,
    // when the first instruction is not a root. A text naming a replacement that was never added, a "%"
    // without its closing "%" or a name of 32 characters or more gives E_FAIL; a malformed program (an
    // unknown opcode or root, an index outside its table, a key without a name, a block that never ends,
    // blocks nested more than 64 deep, bad hexadecimal text) gives HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    // a failing registry call gives HRESULT_FROM_WIN32 of its code. A failure stops the run where it
    // happened: keys written before stay, keys not yet removed stay. Keys the run opened are closed.
    HRESULT run(const registry_program& program, BOOL do_register);

private:
    class program_run;

    // The text of a string row with its replacements; none for a null text.
    HRESULT expand(const registry_string& row, std::optional<std::u16string>& text) const;

    mutable CRITICAL_SECTION m_lock;
    std::vector<std::pair<std::u16string, std::u16string>> m_replacements;
};

} // namespace ATL
