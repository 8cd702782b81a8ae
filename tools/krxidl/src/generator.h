// The files krxidl writes for one interface file.
#pragma once

#include "model.h"

#include <string>

namespace krxidl {

struct generated {
    std::string header;
    std::string source;
};

// The header and source of the group: declarations of the interfaces and records the file defines (those
// declared elsewhere are included, with a compile-time check of each interface's IID against its uuid),
// record marshalling, proxies, stubs, the registration function and the proxy table. INPUT_NAME names the
// interface file in the banner, HEADER_NAME is how the source includes the header.
generated generate(const model& m, const std::string& input_name, const std::string& header_name);

// The declarations alone, for code that implements or calls the interfaces without carrying them: IIDs,
// interfaces with their doc comments, records, and the IID checks of declared interfaces.
std::string generate_declarations(const model& m, const std::string& input_name);

// The testing header of the file's interfaces: for each interface the file describes with its methods (a
// standard one of the platform too), the base krx::testing::notimpl<I> of test fakes, whose every method
// but IUnknown's answers E_NOTIMPL. DECLARATIONS is how it includes the header that generate_declarations
// wrote; empty for a file of standard interfaces alone, whose platform headers it includes.
std::string generate_notimpl(const model& m, const std::string& input_name, const std::string& declarations);
bool has_notimpl_base(const interface_def& i);

// Takes the interfaces and records the file defines as declared by HEADER, the file's declarations that
// generate_declarations wrote, so that generate writes only what carries them.
void take_declarations_from(model& m, const std::string& header);

} // namespace krxidl
