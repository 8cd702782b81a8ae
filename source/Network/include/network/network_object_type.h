// The kinds of object that a network moniker names, as the network service numbers them.
#pragma once

#include <win/types.h>

enum NETWORK_OBJECT_TYPE : DWORD {
    NETWORK_OBJECT_TYPE_NETWORK = 0,
    NETWORK_OBJECT_TYPE_GROUP = 1,
    NETWORK_OBJECT_TYPE_SITE = 2,
};
