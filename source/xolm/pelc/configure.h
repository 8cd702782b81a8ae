// The configuration editors of the Configure command and the stored-configurations page: the editor
// plug-in chosen by the configuration's files, model and firmware, loaded from the "bin" folder of the
// install path and run over the configuration.
#pragma once

#include <win/types.h>

#include <string>

struct IUnitConfigEx;

namespace pelc {

// The editor's file name for the configuration: one file named "Param File" is a modem parameter image,
// "Tuneboard-<model>-<major>.<minor>.dll" (the firmware's high and low 16 bits); anything else a router
// configuration, "NkCfg-2.04.dll". Only the models "QX4XX", "RT3180A" and "MOKA" are taken: any other
// text (one with a path separator among them) is refused with generic_error, as are the configuration's
// failures (com::error).
std::u16string editor_file(IUnitConfigEx* configuration);

// Loads the editor file from the install path's "bin" folder, runs its EditConfiguration over the
// configuration with the title "Configuration" and unloads it; its result (S_OK changed and written
// back, S_FALSE unchanged, a failure). Without the install path the registry's error; a path longer than
// a file name can be ERROR_FILENAME_EXCED_RANGE; a missing editor or export the system's error.
HRESULT run_editor(HWND owner, const std::u16string& file, IUnitConfigEx* configuration);

// editor_file, then run_editor; errors as HRESULTs with their error information.
HRESULT edit_configuration(IUnitConfigEx* configuration, HWND owner);

} // namespace pelc
