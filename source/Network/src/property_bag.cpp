#include "property_bag.h"

#include "network_objects.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <modulekit/moniker.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

namespace network {

void property_bag::backup(IStream* stream, bool system) const {
    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(entries().size()));
    for (const auto& [guid, entry] : entries()) {
        out.write_exact(&guid, sizeof guid);
        out.write_u8(static_cast<std::uint8_t>(entry.kind));
        switch (entry.kind) {
        case value_property:
            out.write_u32(static_cast<std::uint32_t>(entry.bytes.size()));
            if (!entry.bytes.empty())
                out.write_exact(entry.bytes.data(), static_cast<ULONG>(entry.bytes.size()));
            break;
        case link_property: {
            out.write_string(display_name(krx::stored_moniker(entry).get()).c_str());
            break;
        }
        case object_property: {
            if (!entry.object)
                com::raise(E_POINTER, nullptr);
            krx::com::com_ptr<IPersist> persist;
            com::check(entry.object->QueryInterface(IID_IPersist, persist.put_void()));
            CLSID clsid{};
            com::check(persist->GetClassID(&clsid));
            out.write_exact(&clsid, sizeof clsid);
            com::check(entry.object->Backup(system ? TRUE : FALSE, stream));
            break;
        }
        default:
            break;
        }
    }
}

void property_bag::restore(IStream* stream, bool system) {
    com::stream_reader in(stream);
    std::uint32_t count = in.read_u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        GUID guid{};
        in.read_exact(&guid, sizeof guid);
        property entry;
        entry.kind = in.read_u8();
        switch (entry.kind) {
        case value_property: {
            std::uint32_t size = in.read_u32();
            entry.bytes.resize(size);
            if (size)
                in.read_exact(entry.bytes.data(), size);
            break;
        }
        case link_property: {
            WCHAR text[260];
            in.read_string(text);
            if (text[0])
                com::parse_moniker(text, entry.link_moniker.put());
            break;
        }
        case object_property: {
            CLSID clsid{};
            in.read_exact(&clsid, sizeof clsid);
            entry = make_object_entry(guid, clsid, [&](IPropertiesObject* object) {
                com::check(object->Restore(system ? TRUE : FALSE, stream));
            });
            break;
        }
        default:
            throw generic_error(u"unexpected property type");
        }
        put(guid, std::move(entry));
    }
}

} // namespace network
