// The plug-in's one export, which pelc calls to edit a stored configuration.
#include <tuneboard/rt3180a_editor/run.h>
#include <tuneboard/ui/dialog_face.h>
#include <xolm/unit_config.h>

extern "C" __attribute__((visibility("default"))) HRESULT EditConfiguration(HWND parent, const char* title,
                                                                            IUnitConfigEx* unit) noexcept {
    tuneboard::ui::transfer_dialog_face face;
    return tuneboard::rt3180a_editor::edit_configuration(face, tuneboard::rt3180a_editor::edit, parent, title,
                                                         unit);
}
