// Registration of the server: its AppID, the object service class with its ProgIDs, and as a service the
// LocalService value and the systemd unit.
#pragma once

#include <system/ryn_server.h>
#include <win/error.h>

#include <string>

namespace ryn::program {

// The key of the server's AppID (APPID_Ryn, system/idl/ryn_server.idl) below HKEY_CLASSES_ROOT.
inline const std::u16string app_id_key = std::u16string(u"AppID\\") + APPID_Ryn_text;
// The service name; also the source of the server's event-log records.
inline constexpr char16_t service_name[] = u"Tarnwick Management System";

// Each returns the first failure; context then says which step failed.
// RegServer: removes the unit, registers the AppID without LocalService and the classes.
HRESULT register_server(std::string& context);
// Service: registers the AppID and the classes, writes the unit (an existing one stays as it is) and sets
// LocalService.
HRESULT register_service(std::string& context);
// UnregServer: removes the classes, the unit, LocalService and the AppID.
HRESULT unregister_server(std::string& context);

// Whether the AppID carries LocalService: the server then runs as a service.
bool runs_as_service();

} // namespace ryn::program
