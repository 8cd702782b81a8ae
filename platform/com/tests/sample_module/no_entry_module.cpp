// A library that loads but is no in-process server: it lacks DllGetClassObject and the registration
// entry points, for the tests of the errors that names them.
#include <win/atlfactory.h>

STDAPI DllCanUnloadNow() {
    return S_OK;
}
