// The backup stream of the tree, with the device configurations when asked for.
#include "manager.h"

#include <foundation/file_stream.h>
#include <foundation/io/errors.h>
#include <modulekit/moniker.h>
#include <modulekit/module_path.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/file.h>

#include <algorithm>
#include <vector>

namespace sparehold {

namespace {

// Configurations are carried only below this size.
constexpr std::uint32_t configuration_limit = 0x40000;

struct damaged_stream : static_error_impl<damaged_stream> {
    static constexpr const WCHAR* text =
        u"The backup stream is damaged: a count exceeds what the stream holds.";
};

void write_wide(com::stream_writer& out, const std::u16string& text) {
    if (text.size() > 0xFFFF)
        throw io::overflow(static_cast<std::uint32_t>(text.size()), 0xFFFF);
    out.write_u16(static_cast<std::uint16_t>(text.size()));
    if (!text.empty())
        out.write_exact(text.data(), static_cast<ULONG>(text.size() * 2));
}

void write_narrow(com::stream_writer& out, const std::string& text) {
    if (text.size() > 0xFFFF)
        throw io::overflow(static_cast<std::uint32_t>(text.size()), 0xFFFF);
    out.write_u16(static_cast<std::uint16_t>(text.size()));
    if (!text.empty())
        out.write_exact(text.data(), static_cast<ULONG>(text.size()));
}

void write_configuration(com::stream_writer& out, const COutlet& outlet) {
    std::u16string path = outlet.configuration_path();
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        out.write_u32(0);
        return;
    }
    krx::com::com_ptr<IStream> file;
    file_stream::create(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr, file.put());
    std::vector<BYTE> buffer(configuration_limit);
    ULONG read = 0;
    com::check(file->Read(buffer.data(), configuration_limit, &read));
    if (read >= configuration_limit)
        throw generic_error(u"configuration size exceeded 1MB");
    out.write_u32(read);
    if (read)
        out.write_exact(buffer.data(), read);
}

void write_container(com::stream_writer& out, const CContainer& container, bool system) {
    out.write_u32(container.m_binding);
    write_wide(out, container.m_name);
    out.write_u32(static_cast<std::uint32_t>(container.m_strips.size()));
    for (const auto& strip : container.m_strips) {
        out.write_u32(strip->m_binding);
        write_wide(out, strip->m_name);
        out.write_u32(static_cast<std::uint32_t>(strip->m_type));
        write_narrow(out, strip->m_read_community);
        write_narrow(out, strip->m_write_community);
        out.write_u32(static_cast<std::uint32_t>(strip->m_outlets.size()));
        for (const auto& outlet : strip->m_outlets) {
            out.write_u32(static_cast<std::uint32_t>(outlet->m_port));
            if (system)
                write_configuration(out, *outlet);
            out.write_u32(static_cast<std::uint32_t>(outlet->m_role));
            out.write_u32(static_cast<std::uint32_t>(outlet->m_port));
            write_wide(out, outlet->m_device ? display_name(outlet->m_device.get()) : std::u16string());
            out.write_u32(outlet->m_group_binding);
        }
    }
    out.write_u32(static_cast<std::uint32_t>(container.m_groups.size()));
    for (const auto& group : container.m_groups) {
        out.write_u32(group->m_binding);
        write_wide(out, group->m_name);
    }
    out.write_u32(static_cast<std::uint32_t>(container.m_containers.size()));
    for (const auto& child : container.m_containers)
        write_container(out, *child, system);
}

// Reads what a backup wrote, bounding every count by the bytes the stream still holds.
class restorer {
public:
    restorer(IStream* stream, bool system) : m_stream(stream), m_in(stream), m_system(system) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER here{};
        ULARGE_INTEGER end{};
        if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &here)) &&
            SUCCEEDED(stream->Seek(zero, STREAM_SEEK_END, &end))) {
            LARGE_INTEGER back{};
            back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
            stream->Seek(back, STREAM_SEEK_SET, nullptr);
            m_end = end.QuadPart;
            m_bounded = true;
        }
    }

    std::uint64_t left() {
        if (!m_bounded)
            return UINT64_MAX;
        LARGE_INTEGER zero{};
        ULARGE_INTEGER here{};
        if (FAILED(m_stream->Seek(zero, STREAM_SEEK_CUR, &here)))
            return UINT64_MAX;
        return here.QuadPart <= m_end ? m_end - here.QuadPart : 0;
    }

    // A count of records that each take at least size bytes.
    std::uint32_t count(std::uint32_t size) {
        std::uint32_t n = m_in.read_u32();
        if (static_cast<std::uint64_t>(n) * size > left())
            throw damaged_stream();
        return n;
    }

    std::u16string wide() {
        std::uint16_t n = m_in.read_u16();
        std::u16string text(n, u'\0');
        if (n)
            m_in.read_exact(text.data(), static_cast<ULONG>(n) * 2);
        return text;
    }

    std::string narrow() {
        std::uint16_t n = m_in.read_u16();
        std::string text(n, '\0');
        if (n)
            m_in.read_exact(text.data(), n);
        return text;
    }

    void container(CContainer& container) {
        container.m_name = wide();
        std::uint32_t strips = count(18);
        for (std::uint32_t i = 0; i < strips; ++i) {
            krx::com::com_ptr<CStrip> strip = container.new_strip(m_in.read_u32());
            container.m_strips.push_back(strip);
            this->strip(*strip);
        }
        std::uint32_t groups = count(6);
        for (std::uint32_t i = 0; i < groups; ++i) {
            krx::com::com_ptr<CGroup> group = container.new_group(m_in.read_u32());
            container.m_groups.push_back(group);
            group->m_name = wide();
        }
        std::uint32_t children = count(18);
        for (std::uint32_t i = 0; i < children; ++i) {
            krx::com::com_ptr<CContainer> child = container.new_container(m_in.read_u32());
            container.m_containers.push_back(child);
            this->container(*child);
        }
    }

    void strip(CStrip& strip) {
        strip.m_name = wide();
        strip.m_type = static_cast<LONG>(m_in.read_u32());
        strip.m_read_community = narrow();
        strip.m_write_community = narrow();
        std::uint32_t outlets = count(m_system ? 22 : 18);
        for (std::uint32_t i = 0; i < outlets; ++i) {
            std::uint32_t port = m_in.read_u32();
            if (port != strip.m_outlets.size())
                throw damaged_stream();
            krx::com::com_ptr<COutlet> outlet = strip.add_outlet();
            if (m_system)
                configuration(*outlet);
            outlet->m_role = static_cast<LONG>(m_in.read_u32());
            m_in.read_u32();
            std::u16string device = wide();
            if (device.size() >= 260)
                throw io::overflow(static_cast<std::uint32_t>(device.size()), 260);
            if (!device.empty() && device.rfind(u"(none)", 0) != 0)
                com::parse_moniker(device.c_str(), outlet->m_device.put());
            outlet->m_group_binding = m_in.read_u32();
        }
    }

    void configuration(const COutlet& outlet) {
        std::uint32_t size = m_in.read_u32();
        if (size == 0)
            return;
        if (size >= configuration_limit)
            throw generic_error(u"configuration size exceeded 1MB");
        if (size > left())
            throw damaged_stream();
        std::vector<BYTE> bytes(size);
        m_in.read_exact(bytes.data(), size);
        std::u16string folder = krx::registry::data_folder();
        for (std::size_t i = 1; i <= folder.size(); ++i)
            if (i == folder.size() || folder[i] == u'\\' || folder[i] == u'/')
                CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
        krx::com::com_ptr<IStream> file;
        file_stream::create(outlet.configuration_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                            nullptr, file.put());
        ULONG written = 0;
        if (FAILED(file->Write(bytes.data(), size, &written)) || written != size)
            throw generic_error(u"unable to write configuration");
    }

    com::stream_reader& in() { return m_in; }

private:
    IStream* m_stream;
    com::stream_reader m_in;
    bool m_system;
    std::uint64_t m_end = 0;
    bool m_bounded = false;
};

} // namespace

void CManager::on_backup(bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    com::stream_writer out(stream);
    out.write_u8(m_enabled ? 0x00 : 0xFF);
    out.write_u32(static_cast<std::uint32_t>(m_containers.size()));
    for (const auto& container : m_containers)
        write_container(out, *container, system);
    m_kept.write_section(stream);
}

void CManager::on_restore(bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    restorer in(stream, system);
    m_enabled = in.in().read_u8() == 0x00;
    std::uint32_t count = in.count(18);
    // The first bad record ends the restore: records carry no length, so nothing after it can be read.
    for (std::uint32_t i = 0; i < count; ++i) {
        krx::com::com_ptr<CContainer> container = new_container(in.in().read_u32());
        m_containers.push_back(container);
        in.container(*container);
    }
    m_kept.read_section(stream);
}

} // namespace sparehold
