// The service-module contract, as the bind context uses it: a module's manager object hands out the
// site that the server gave it.
#pragma once

#include <modulekit/server_interfaces.h>
