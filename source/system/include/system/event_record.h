// One logged event as every reader of the event log receives it (_EVENT), generated with the system's
// interfaces.
#pragma once

#include <system/krx.h>
