// Debugger output. The text goes to standard error in UTF-8, one write per call, so that the lines of
// threads that trace at once stay whole. Nothing is added: callers end their lines themselves.
#pragma once

#include <win/types.h>

void OutputDebugStringW(LPCWSTR text);
