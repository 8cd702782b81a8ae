// The life-cycle steps the server calls on its modules, with the names its failure records give them.
#pragma once

#include <win/types.h>

namespace ryn {

enum class module_step {
    initialize,
    load,
    bind,
    connect,
    update,
    start,
    activate,
    deactivate,
    stop,
    save,
    disconnect,
    unbind,
    unload,
    terminate,
};

// "initialize", "load", ... as the failure records name the step.
const WCHAR* step_name(module_step step) noexcept;

} // namespace ryn
