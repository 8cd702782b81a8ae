// The QX520L and QX520I records' field tables (qx520l_fields.h) with the identifier lists their positions
// refer to, for the walkers of record_walkers.h.
#pragma once

#include <mibdevice/identifiers.h>
#include <mibdevice/qx520l_fields.h>
