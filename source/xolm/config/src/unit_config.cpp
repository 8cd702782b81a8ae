#include <xolm/config/unit_config.h>

#include <xolm/config/config_records.h>
#include <xolm/config/unit_configs.h>
#include <xolm/config/unit_config_transfer.h>

#include <foundation/com/error.h>
#include <foundation/io/errors.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/combaseapi.h>
#include <win/debug.h>
#include <win/text.h>
#include <win/thread.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tarnwick::configuration {

namespace {

std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(value);
}

void put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

bool is_raw(const config_data& data) {
    return data.files.size() == 1 && data.files.front().name == raw_file_name;
}

// A stored 32-bit field; lengths beyond it cannot be described by the image.
std::uint32_t field32(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw io::overflow(std::numeric_limits<std::uint32_t>::max(),
                           std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(value);
}

void trace_crc_mismatch(const char16_t* what) {
    OutputDebugStringW(what);
}

} // namespace

void file::not_found::write_message(io::text::write_range& out) const noexcept {
    out.write("File '");
    out.write(name.c_str());
    out.write("' not found.");
}

void bad_image::write_message(io::text::write_range& out) const noexcept {
    out.write(reason);
}

void config_lock_type::lock() noexcept {
    EnterCriticalSection(&krx::com::module_critical_section);
}

void config_lock_type::unlock() noexcept {
    LeaveCriticalSection(&krx::com::module_critical_section);
}

config_lock_type& config_lock() noexcept {
    static config_lock_type lock;
    return lock;
}

std::size_t image_size(const config_data& data) {
    if (is_raw(data))
        return data.files.front().data.size();
    std::size_t size = container_header_size;
    for (const config_file& file : data.files)
        size += file_header_size + file.data.size();
    return size;
}

void write_image(const config_data& data, std::span<std::uint8_t> buffer) {
    std::size_t total = image_size(data);
    if (buffer.size() != total)
        throw std::length_error("configuration image buffer of the wrong size");
    if (is_raw(data)) {
        std::copy(data.files.front().data.begin(), data.files.front().data.end(), buffer.begin());
        return;
    }
    std::fill_n(buffer.begin(), container_header_size, std::uint8_t(0));
    std::size_t position = container_header_size;
    for (std::size_t index = 0; index < data.files.size(); ++index) {
        const config_file& file = data.files[index];
        std::span<std::uint8_t> header = buffer.subspan(position, file_header_size);
        std::fill(header.begin(), header.end(), std::uint8_t(0));
        put32(header, 0, file_header_magic);
        put16(header, 4, file_header_size);
        put16(header, 6, 1);
        put32(header, 20, field32(file.data.size()));
        put32(header, 24, crc32(file.data));
        std::memcpy(header.data() + 32, file.name.data(), std::min(file.name.size(), file_name_written));
        std::copy(file.data.begin(), file.data.end(), buffer.begin() + position + file_header_size);
        std::size_t next = position + file_header_size + file.data.size();
        if (index + 1 < data.files.size())
            put32(header, 16, field32(next - container_header_size));
        put32(header, 8, crc32(header));
        position = next;
    }
    put32(buffer, 0, container_magic);
    put32(buffer, 4, field32(total));
    put32(buffer, 8, field32(data.files.size()));
    put32(buffer, 16, container_header_size);
    put32(buffer, 20, field32(total - container_header_size));
    const SYSTEMTIME& time = data.header.timestamp;
    buffer[28] = static_cast<std::uint8_t>(time.wMonth);
    buffer[29] = static_cast<std::uint8_t>(time.wDay);
    put16(buffer, 30, time.wYear);
    buffer[32] = static_cast<std::uint8_t>(time.wHour);
    buffer[33] = static_cast<std::uint8_t>(time.wMinute);
    buffer[34] = static_cast<std::uint8_t>(time.wSecond);
    put16(buffer, 36, data.header.word1);
    put16(buffer, 38, data.header.word2);
    put32(buffer, 24, crc32(buffer));
}

void read_image(config_data& data, std::span<const std::uint8_t> image) {
    if (image.size() < 4 || get32(image, 0) != container_magic) {
        data.files.push_back({raw_file_name, std::vector<std::uint8_t>(image.begin(), image.end())});
        return;
    }
    if (image.size() < container_header_size)
        throw bad_image("configuration image is shorter than its container header", 0);

    SYSTEMTIME& time = data.header.timestamp;
    time.wMonth = image[28];
    time.wDay = image[29];
    time.wYear = get16(image, 30);
    time.wHour = image[32];
    time.wMinute = image[33];
    time.wSecond = image[34];
    data.header.word1 = get16(image, 36);
    data.header.word2 = get16(image, 38);

    std::array<std::uint8_t, container_header_size> container{};
    std::copy_n(image.begin(), container_header_size, container.begin());
    std::fill_n(container.begin() + 24, 4, std::uint8_t(0));
    std::uint32_t whole = crc32(container);
    whole = crc32(image.subspan(container_header_size), whole);
    if (whole != get32(image, 24))
        trace_crc_mismatch(u"Configuration image: the container's CRC does not match\n");

    const std::uint64_t first = get32(image, 16);
    // A container without files ends where its first header would start.
    if (first == image.size())
        return;
    std::uint64_t position = first;
    for (;;) {
        if (position > image.size() || image.size() - position < file_header_size)
            throw bad_image("file header lies outside the configuration image",
                            static_cast<std::size_t>(position));
        std::span<const std::uint8_t> header =
            image.subspan(static_cast<std::size_t>(position), file_header_size);
        if (get32(header, 0) != file_header_magic)
            throw bad_image("file headers magic number is invalid", static_cast<std::size_t>(position));
        if (get16(header, 6) != 1)
            throw bad_image("file header version is unsupported", static_cast<std::size_t>(position));
        if (get16(header, 4) != file_header_size)
            throw bad_image("file header size is invalid", static_cast<std::size_t>(position));
        const std::uint64_t data_at = position + file_header_size;
        const std::uint64_t length = get32(header, 20);
        if (image.size() - data_at < length)
            throw bad_image("file data runs past the end of the configuration image",
                            static_cast<std::size_t>(position));

        const auto* name = reinterpret_cast<const char*>(header.data() + 32);
        const void* end = std::memchr(name, 0, file_name_field);
        std::size_t name_length =
            end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : file_name_field;
        std::span<const std::uint8_t> bytes =
            image.subspan(static_cast<std::size_t>(data_at), static_cast<std::size_t>(length));
        data.files.push_back(
            {std::string(name, name_length), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});

        if (crc32(bytes) != get32(header, 24))
            trace_crc_mismatch(u"Configuration image: a file's data CRC does not match\n");
        std::array<std::uint8_t, file_header_size> copy{};
        std::copy(header.begin(), header.end(), copy.begin());
        std::fill_n(copy.begin() + 8, 4, std::uint8_t(0));
        if (crc32(copy) != get32(header, 8))
            trace_crc_mismatch(u"Configuration image: a file header's CRC does not match\n");

        std::uint32_t link = get32(header, 16);
        if (link == 0)
            return;
        // Files lie back to back: a link into or before the current file would walk in circles.
        std::uint64_t next = container_header_size + std::uint64_t(link);
        if (next < data_at + length)
            throw bad_image("file header link points back into the configuration image",
                            static_cast<std::size_t>(position));
        position = next;
    }
}

const config_file& find_file(const config_data& data, std::string_view name) {
    for (const config_file& file : data.files) {
        if (file.name == name)
            return file;
    }
    throw file::not_found(std::string(name));
}

config_file& find_file(config_data& data, std::string_view name) {
    return const_cast<config_file&>(find_file(static_cast<const config_data&>(data), name));
}

LPWSTR to_co_task_string(std::string_view text) {
    int length = 0;
    if (!text.empty()) {
        length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (length <= 0)
            com::raise(E_INVALIDARG, nullptr);
    }
    auto* wide = static_cast<LPWSTR>(CoTaskMemAlloc((static_cast<std::size_t>(length) + 1) * sizeof(WCHAR)));
    if (!wide)
        com::raise(E_OUTOFMEMORY, nullptr);
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide, length);
    wide[length] = 0;
    return wide;
}

} // namespace tarnwick::configuration

using namespace tarnwick::configuration;

namespace {

// The transfer tasks of unit_config_transfer.h unless a test installs others.
CUnitConfig::transfer_starters g_starters{&start_read_task, &start_write_task};

CUnitConfig::transfer_starters installed_starters() {
    std::lock_guard guard(config_lock());
    return g_starters;
}

constexpr std::size_t max_file_name = 260;

SYSTEMTIME now() {
    SYSTEMTIME time{};
    GetSystemTime(&time);
    return time;
}

// A wide file name in the ANSI code page, at most 260 bytes.
std::string narrow_file_name(LPCWSTR name) {
    if (!name)
        throw bad_pointer();
    std::size_t length = std::char_traits<char16_t>::length(name);
    if (length == 0)
        return {};
    int size = WideCharToMultiByte(CP_ACP, 0, name, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        com::raise(E_INVALIDARG, nullptr);
    if (static_cast<std::size_t>(size) > max_file_name)
        throw io::overflow(static_cast<std::uint32_t>(size), max_file_name);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, name, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

void write_time(com::stream_writer& out, const SYSTEMTIME& time) {
    for (WORD part : {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute,
                      time.wSecond, time.wMilliseconds})
        out.write_u16(part);
}

SYSTEMTIME read_time(com::stream_reader& in) {
    SYSTEMTIME time{};
    for (WORD* part : {&time.wYear, &time.wMonth, &time.wDayOfWeek, &time.wDay, &time.wHour, &time.wMinute,
                       &time.wSecond, &time.wMilliseconds})
        *part = in.read_u16();
    return time;
}

// Stored data are read in pieces, so that a damaged length cannot make a large allocation before the
// stream runs out.
constexpr ULONG read_piece = 64 * 1024;

int platform_of(std::uint8_t type) {
    if (unit_family_of(type) == unit_family::platform2)
        return 2;
    if (unit_family_of(type) == unit_family::legacy)
        return 1;
    return 0;
}

} // namespace

namespace tarnwick::configuration {

unit_family unit_family_of(std::uint8_t type) noexcept {
    if (type == 0 || type == ':')
        return unit_family::platform2;
    if (type >= '4' && type <= '9')
        return unit_family::legacy;
    if (type == 0x80)
        return unit_family::moka;
    return unit_family::unknown;
}

} // namespace tarnwick::configuration

void CUnitConfig::set_transfer_starters(const transfer_starters& starters) {
    std::lock_guard guard(config_lock());
    g_starters = starters;
}

krx::com::com_ptr<CComObject<CUnitConfig>> CUnitConfig::create(std::shared_ptr<const unit_interface> unit,
                                                               std::u16string name) {
    CComObject<CUnitConfig>* object = nullptr;
    com::check(CComObject<CUnitConfig>::CreateInstance(&object));
    krx::com::com_ptr<CComObject<CUnitConfig>> held(object);
    held->m_unit = std::move(unit);
    held->m_name = std::move(name);
    return held;
}

CUnitConfig::~CUnitConfig() {
    unit_configs::forget(this);
}

std::uint8_t CUnitConfig::unit_type() const {
    return m_unit ? static_cast<std::uint8_t>(m_unit->identity().type.value) : 0;
}

ULONG CUnitConfig::InternalRelease() {
    std::lock_guard guard(config_lock());
    ULONG count = CComObjectRootGlobalCS::InternalRelease();
    if (count == 0)
        unit_configs::forget(this);
    return count;
}

void CUnitConfig::save_stored() {
    std::lock_guard guard(config_lock());
    if (m_listed && !m_name.empty())
        unit_configs::save(*this);
}

void CUnitConfig::touch_read_and_sync() {
    m_data.read_time = now();
    m_data.sync_time = m_data.read_time;
    m_dirty = true;
}

HRESULT CUnitConfig::GetInfo(UNITCONFIG_INFO* info) {
    if (!info)
        return E_POINTER;
    try {
        std::lock_guard guard(config_lock());
        record_guard filled(*info);
        info->Name = copy_to_task_memory(m_name);
        info->Items = allocate_records<UNITCONFIG_FILE_INFO>(m_data.files.size());
        for (const config_file& file : m_data.files) {
            UNITCONFIG_FILE_INFO& item = info->Items[info->Count];
            item.Size = static_cast<ULONG>(file.data.size());
            item.Name = to_co_task_string(file.name);
            ++info->Count;
        }
        info->Created = m_data.created;
        info->ReadTime = m_data.read_time;
        info->SyncTime = m_data.sync_time;
        filled.release();
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::ReadFiles(UNITCONFIG_FILES* files) {
    if (!files)
        return E_POINTER;
    try {
        std::lock_guard guard(config_lock());
        record_guard filled(*files);
        files->Name = copy_to_task_memory(m_name);
        files->Items = allocate_records<UNITCONFIG_FILE>(m_data.files.size());
        for (const config_file& file : m_data.files) {
            fill_record(files->Items[files->Count], file);
            ++files->Count;
        }
        filled.release();
        m_data.sync_time = now();
        save_stored();
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::WriteFiles(const UNITCONFIG_FILES* files) {
    if (!files || (files->Count && !files->Items))
        return E_POINTER;
    try {
        std::lock_guard guard(config_lock());
        std::vector<config_file> replaced;
        replaced.reserve(files->Count);
        for (ULONG index = 0; index < files->Count; ++index) {
            const UNITCONFIG_FILE& item = files->Items[index];
            if (item.Size && !item.Data)
                throw bad_pointer();
            replaced.push_back({narrow_file_name(item.Name ? item.Name : u""),
                                std::vector<std::uint8_t>(item.Data, item.Data + item.Size)});
        }
        // A record without a name keeps the configuration's own.
        std::u16string name = files->Name && files->Name[0] ? std::u16string(files->Name) : m_name;
        if (name != m_name)
            unit_configs::rename_open(*this, name);
        m_data.files = std::move(replaced);
        touch_read_and_sync();
        save_stored();
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::GetFileInfo(LPCWSTR name, UNITCONFIG_FILE_INFO* info) {
    if (!name || !info)
        return E_POINTER;
    try {
        std::lock_guard guard(config_lock());
        const config_file& file = find_file(m_data, narrow_file_name(name));
        info->Name = to_co_task_string(file.name);
        info->Size = static_cast<ULONG>(file.data.size());
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::GetFile(LPCWSTR name, UNITCONFIG_FILE* file) {
    if (!name || !file)
        return E_POINTER;
    try {
        std::lock_guard guard(config_lock());
        const config_file& found = find_file(m_data, narrow_file_name(name));
        UNITCONFIG_FILE filled{};
        fill_record(filled, found);
        *file = filled;
        m_data.sync_time = now();
        save_stored();
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::PutFile(LPCWSTR name, const UNITCONFIG_FILE* file) {
    if (!name || !file || (file->Size && !file->Data))
        return E_POINTER;
    try {
        std::lock_guard guard(config_lock());
        config_file& found = find_file(m_data, narrow_file_name(name));
        std::string new_name = narrow_file_name(file->Name ? file->Name : u"");
        found.data.assign(file->Data, file->Data + file->Size);
        found.name = std::move(new_name);
        touch_read_and_sync();
        save_stored();
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::ClearFiles() {
    try {
        std::lock_guard guard(config_lock());
        m_data.files.clear();
        touch_read_and_sync();
        save_stored();
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::ReadFromUnit(ICallProgress* progress, ITask2** task) {
    if (!task)
        return E_POINTER;
    *task = nullptr;
    std::uint8_t type = unit_type();
    if (unit_family_of(type) == unit_family::moka)
        return E_UNEXPECTED;
    transfer_starters starters = installed_starters();
    if (!starters.read)
        return E_NOTIMPL;
    return starters.read(this, progress, platform_of(type), task);
}

HRESULT CUnitConfig::WriteToUnit(LONG save_to_flash, ICallProgress* progress, ITask2** task) {
    return WriteToUnitEx(save_to_flash ? 1 : 0, progress, task);
}

HRESULT CUnitConfig::GetFirmwareVersion(LONG* version) {
    if (!version)
        return E_POINTER;
    std::lock_guard guard(config_lock());
    *version =
        static_cast<LONG>(std::uint32_t(m_data.header.version_major) << 16 | m_data.header.version_minor);
    return S_OK;
}

HRESULT CUnitConfig::GetModelName(LPWSTR* model) {
    if (!model)
        return E_POINTER;
    *model = nullptr;
    try {
        const char16_t* text = nullptr;
        switch (unit_family_of(unit_type())) {
        case unit_family::platform2:
            text = u"RT3180A";
            break;
        case unit_family::legacy:
            text = u"QX4XX";
            break;
        case unit_family::moka:
            text = u"MOKA";
            break;
        case unit_family::unknown:
            throw generic_error(u"unexpected unit type");
        }
        constexpr std::size_t model_characters = 64;
        auto* buffer = static_cast<LPWSTR>(CoTaskMemAlloc(model_characters * sizeof(WCHAR)));
        if (!buffer)
            return E_OUTOFMEMORY;
        std::fill_n(buffer, model_characters, u'\0');
        std::char_traits<char16_t>::copy(buffer, text, std::char_traits<char16_t>::length(text));
        *model = buffer;
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::IsLegacyUnit() {
    switch (unit_family_of(unit_type())) {
    case unit_family::legacy:
        return S_OK;
    case unit_family::platform2:
    case unit_family::moka:
        return S_FALSE;
    case unit_family::unknown:
        break;
    }
    return com::to_hresult(generic_error(u"unexpected unit type"));
}

HRESULT CUnitConfig::WriteToUnitEx(LONG flags, ICallProgress* progress, ITask2** task) {
    if (!task)
        return E_POINTER;
    *task = nullptr;
    std::uint8_t type = unit_type();
    if (unit_family_of(type) == unit_family::moka)
        return E_UNEXPECTED;
    transfer_starters starters = installed_starters();
    if (!starters.write)
        return E_NOTIMPL;
    return starters.write(this, progress, platform_of(type), flags, task);
}

HRESULT CUnitConfig::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    return S_OK;
}

HRESULT CUnitConfig::IsDirty() {
    std::lock_guard guard(config_lock());
    return m_dirty ? S_OK : S_FALSE;
}

HRESULT CUnitConfig::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    try {
        std::lock_guard guard(config_lock());
        com::stream_reader in(stream);
        if (in.read_u16() != stream_version)
            throw generic_error(u"unexpected stream version");
        // Read in full before anything changes, so a damaged stream leaves the configuration as it was.
        config_data loaded;
        loaded.created = read_time(in);
        loaded.sync_time = read_time(in);
        loaded.read_time = read_time(in);
        loaded.header.timestamp = read_time(in);
        loaded.header.version_major = in.read_u16();
        loaded.header.version_minor = in.read_u16();
        loaded.header.word1 = in.read_u16();
        loaded.header.word2 = in.read_u16();
        std::uint32_t count = in.read_u32();
        for (std::uint32_t index = 0; index < count; ++index) {
            config_file file;
            file.name.resize(in.read_u16());
            if (!file.name.empty())
                in.read_exact(file.name.data(), static_cast<ULONG>(file.name.size()));
            std::uint32_t length = in.read_u32();
            while (file.data.size() < length) {
                std::size_t at = file.data.size();
                ULONG piece = static_cast<ULONG>(std::min<std::size_t>(read_piece, length - at));
                file.data.resize(at + piece);
                in.read_exact(file.data.data() + at, piece);
            }
            loaded.files.push_back(std::move(file));
        }
        m_data = std::move(loaded);
        m_dirty = false;
        try {
            save_stored();
        } catch (const error&) {
        }
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::Save(IStream* stream, BOOL clear_dirty) {
    if (!stream)
        return E_POINTER;
    try {
        std::lock_guard guard(config_lock());
        com::stream_writer out(stream);
        out.write_u16(stream_version);
        write_time(out, m_data.created);
        write_time(out, m_data.sync_time);
        write_time(out, m_data.read_time);
        write_time(out, m_data.header.timestamp);
        out.write_u16(m_data.header.version_major);
        out.write_u16(m_data.header.version_minor);
        out.write_u16(m_data.header.word1);
        out.write_u16(m_data.header.word2);
        out.write_u32(static_cast<std::uint32_t>(m_data.files.size()));
        for (const config_file& file : m_data.files) {
            if (file.name.size() > 0xFFFF)
                throw io::overflow(static_cast<std::uint32_t>(file.name.size()), 0xFFFF);
            out.write_u16(static_cast<std::uint16_t>(file.name.size()));
            if (!file.name.empty())
                out.write_exact(file.name.data(), static_cast<ULONG>(file.name.size()));
            out.write_u32(static_cast<std::uint32_t>(file.data.size()));
            if (!file.data.empty())
                out.write_exact(file.data.data(), static_cast<ULONG>(file.data.size()));
        }
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT CUnitConfig::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 16384;
    return S_OK;
}
