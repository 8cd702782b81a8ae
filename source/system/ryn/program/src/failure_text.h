// How the program tells of a failure: "ryn: <what>: 0x<HRESULT> <its text>" on standard error.
#pragma once

#include <win/error.h>

#include <string>

namespace ryn::program {

void print_failure(const std::string& what, HRESULT hr);

} // namespace ryn::program
