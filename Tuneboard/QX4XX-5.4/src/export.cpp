// The plug-in's one export, which pelc calls to edit a stored configuration.
#include <tuneboard/qx54_editor/run.h>
#include <tuneboard/ui/dialog_face.h>
#include <xolm/unit_config.h>

extern "C" __attribute__((visibility("default"))) HRESULT EditConfiguration(HWND parent, const char* title,
                                                                            IUnitConfigEx* unit) noexcept {
    // edit_configuration returns every failure as an HRESULT; building the face cannot fail but for memory.
    try {
        tuneboard::ui::dialog_face face(tuneboard::qx54_editor::edit);
        return tuneboard::qx54_editor::edit_configuration(face, parent, title, unit);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
