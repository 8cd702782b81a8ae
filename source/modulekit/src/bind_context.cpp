#include <modulekit/bind_context.h>

#include <foundation/com/error.h>

namespace krx {

bind_context::bind_context(IUnknown* object) {
    ::com::check(CreateKrxBindCtx(object, m_context.put()));
}

} // namespace krx
