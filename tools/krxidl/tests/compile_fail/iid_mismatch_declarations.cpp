// Includes the declarations generated from iid_mismatch.idl, which must not compile.
#include <mismatch/iid_mismatch.h>
