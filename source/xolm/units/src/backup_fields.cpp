#include "backup_fields.h"

#include <foundation/com/error.h>
#include <win/moniker.h>

#include <string_view>

namespace pel {

namespace {

// The display name of a moniker with a fresh bind context, written as a counted text.
void write_display_name(com::stream_writer& out, IMoniker* moniker) {
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    LPOLESTR name = nullptr;
    com::check(moniker->GetDisplayName(context.get(), nullptr, &name));
    try {
        out.write_string(name);
    } catch (...) {
        CoTaskMemFree(name);
        throw;
    }
    CoTaskMemFree(name);
}

} // namespace

void write_flag(com::stream_writer& out, bool value) {
    out.write_u8(value ? 0x00 : 0xFF);
}

bool read_flag(com::stream_reader& in) {
    return in.read_u8() == 0x00;
}

void write_link(com::stream_writer& out, const allocation_link& link) {
    if (link.moniker) {
        write_display_name(out, link.moniker.get());
        return;
    }
    if (link.allocator) {
        krx::com::com_ptr<IMonikerSource> source;
        com::check(link.allocator->QueryInterface(IID_IMonikerSource, source.put_void()));
        krx::com::com_ptr<IMoniker> moniker;
        if (SUCCEEDED(source->GetMoniker(moniker.put())) && moniker) {
            write_display_name(out, moniker.get());
            return;
        }
    }
    out.write_string(u"");
}

allocation_link read_link(com::stream_reader& in) {
    WCHAR text[260];
    in.read_string(text);
    const std::u16string_view name(text);
    allocation_link link;
    if (name.empty() || name.starts_with(u"(none)"))
        return link;
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    ULONG eaten = 0;
    com::check(MkParseDisplayName(context.get(), text, &eaten, link.moniker.put()));
    return link;
}

} // namespace pel
