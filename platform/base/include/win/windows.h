// Everything of the platform base at once.
#pragma once

#include <win/error.h>
#include <win/format.h>
#include <win/guid.h>
#include <win/handle.h>
#include <win/message.h>
#include <win/text.h>
#include <win/time.h>
#include <win/types.h>
