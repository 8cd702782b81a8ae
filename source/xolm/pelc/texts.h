// Texts that the plug-in's UIs hand back to the host: the help file of its dialogs and pages, and names and
// column texts copied into the caller's buffers.
#pragma once

#include <win/types.h>

#include <string>
#include <string_view>

namespace pelc {

// The install path (HKLM "Software\Tarnwick\KRX\3.0" value "path", which ends with its separator) joined
// with "help\pelc.chm". Computed once; while the value cannot be read the result is empty and the next call
// reads again. A path longer than a file name can be (32767 characters) is refused the same way, never
// cut to another file's name.
std::u16string help_file();

// Copies text into a caller's buffer of length characters, cut to length - 1 and terminated. A null buffer
// is E_POINTER and a length of 0 E_INVALIDARG, both without writing anything.
HRESULT copy_to_buffer(std::u16string_view text, WCHAR* buffer, ULONG length);

} // namespace pelc
