// The interface of a received unit datagram lives with the buffer pool that implements it.
#pragma once

#include <xolm/unit/datagram_buffer.h>
