// Registration of the server: its AppID, the object service class with its ProgIDs, and as a service the
// LocalService value and the systemd unit.
#pragma once

#include <win/error.h>
#include <win/guid.h>

#include <string>

namespace ryn::program {

inline constexpr GUID APPID_Ryn = {
    0xC4553C05, 0xDB34, 0x4414, {0xA1, 0x2B, 0x07, 0xCD, 0x43, 0x41, 0xAF, 0xED}};
inline constexpr char16_t app_id_key[] = u"AppID\\{C4553C05-DB34-4414-A12B-07CD4341AFED}";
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
