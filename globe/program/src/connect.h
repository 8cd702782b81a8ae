// The connect dialog with the per-user recent-server list, and binding the chosen server.
#pragma once

#include <krx/com/ptr.h>
#include <win/servprov.h>

#include <optional>
#include <string>

namespace tarnglobe {

// The dialog, modal; the chosen name after Connect, nothing after Cancel or its close box. Connect stores
// the list with the chosen name first under the user's key (opened, never created).
std::optional<std::u16string> run_connect_dialog();

// "ryn:\\<name>" bound to the server's provider; null after the failure was shown in "Error Occured!".
krx::com::com_ptr<IServiceProvider> connect_server(const std::u16string& name);

} // namespace tarnglobe
