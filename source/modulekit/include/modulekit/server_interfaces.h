// The service-module contract between the management server and the modules it loads, generated from the
// module kit's interface file, with the reasons of activation and deactivation and their labels.
#pragma once

#include <modulekit/service_contract.h>
