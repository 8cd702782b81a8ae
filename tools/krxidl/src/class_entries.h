// Class entries: a creatable class's CLSID and the keys its registration writes.
//
//   // The service's manager.
//   class WidgetManager uuid(0A1B2C3D-...) {
//       progid "Maker.Widget.Manager.1";
//       version_independent_progid "Maker.Widget.Manager";
//       threading "Both";
//       description "Widget Manager";   // optional: else the registrar's %FriendlyName%
//       appid;                          // optional: AppID = %APPID% in the class key
//       type_library module;            // optional: %MODULEGUID%, or a library id "{...}"
//       kept;                           // optional: the class key opened, not replaced
//   }
//
// generates CLSID_WidgetManager, its text CLSID_WidgetManager_text ("{...}") and the row
// WidgetManager_class_keys (krx::modulekit::class_keys) in the file's declarations.
#pragma once

#include "model.h"
#include "parser.h"

#include <ostream>

namespace krxidl {

// The entry after the word "class".
class_def parse_class(parser& p, const model& m);

// The file's class entries, in their order.
void write_classes(std::ostream& h, const model& m);

} // namespace krxidl
