// Monikers of the system's objects: asking an object for its moniker, and reading a moniker back from its
// stored text, where "(none)" stands for no moniker.
#pragma once

#include <win/moniker.h>
#include <win/types.h>
#include <win/unknwn.h>

namespace krx {

// The moniker of an object, through its IMonikerSource. A failed QueryInterface throws com::error; one
// that succeeds without a source gives E_UNEXPECTED and leaves *moniker as it is. Otherwise the moniker
// held in *moniker is released and the source's GetMoniker fills it; its result is returned. E_POINTER
// for a null object or moniker pointer.
HRESULT get_moniker(IUnknown* object, IMoniker** moniker);

} // namespace krx

namespace com {

// Reads a moniker from the start of text. Text that begins with "(none)" gives no moniker (null); other
// text is parsed with MkParseDisplayName over a new bind context. Returns the text after what was
// read. A failed parse throws com::error and leaves *moniker null; a null text or moniker pointer
// throws bad_pointer.
const WCHAR* parse_moniker(const WCHAR* text, IMoniker** moniker);

} // namespace com
