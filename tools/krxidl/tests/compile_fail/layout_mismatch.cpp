// Includes the declarations generated from layout_mismatch.idl, which must not compile.
#include <layout_mismatch/layout_mismatch.h>
