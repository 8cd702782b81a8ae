// The thread's innermost krx::com::advising scope, exchanged: a thread that runs several tasks on stacks of
// their own (krx/remoting/bound_thread.h) gives each task its own scopes while it runs.
#pragma once

#include <win/ocidl.h>

namespace krx::com::detail {

// Puts scope in place as the innermost and answers the one it replaces.
const advising* exchange_advising(const advising* scope);

} // namespace krx::com::detail
