// subnet-console, the console plug-in of the subnet service. Its event table: the renderers of the
// service's seven event kinds. Loading it starts nothing.
#include "renderers.h"

#include <panekit/plugin.h>

KRX_UI_PLUGIN_ENTRY_POINTS(panekit::no_rows<panekit::class_row>, panekit::no_rows<panekit::category_row>,
                           subnet_console::events)
