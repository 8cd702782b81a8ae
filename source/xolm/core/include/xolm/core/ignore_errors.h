// Runs a step whose failure must not stop the steps after it: every error of the error hierarchy is
// swallowed, other exceptions pass.
#pragma once

#include <foundation/error.h>

#include <utility>

namespace tarnwick {

template <class Step>
void ignore_errors(Step&& step) {
    try {
        std::forward<Step>(step)();
    } catch (const error&) {
    }
}

} // namespace tarnwick
