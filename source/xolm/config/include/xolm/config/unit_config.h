// CUnitConfig: one unit's set of configuration files with the unit's configuration header and three times,
// either the unit's own (no name) or a stored configuration (a name, kept in a file of the data folder).
// Its transfer image is what travels to and from the unit: the data of a lone "Param File", or a
// 0xBEEF0002 container of files behind 64-byte 0xF11EF11F headers, big-endian, with CRC-32 checks.
//
// Threading: the data of every configuration is guarded by config_lock() (the module-wide object lock,
// re-entrant). The COM methods take it themselves; transfer tasks take it while they build an image, fill
// one in or set the times, and never across a network exchange.
#pragma once

#include <xolm/unit_config.h>

#include <foundation/data/node_identity.h>
#include <foundation/io/crc32.h>
#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/oleauto.h>
#include <win/time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::configuration {

// The unit's configuration header, 24 bytes in the stored form.
struct config_header {
    SYSTEMTIME timestamp{};
    std::uint16_t version_major = 0;
    std::uint16_t version_minor = 0;
    std::uint16_t word1 = 0;
    std::uint16_t word2 = 0;
};

// One named file of a configuration; names compare byte for byte.
struct config_file {
    std::string name;
    std::vector<std::uint8_t> data;
};

// What a configuration holds.
struct config_data {
    config_header header;
    std::vector<config_file> files;
    SYSTEMTIME created{};
    SYSTEMTIME read_time{};
    SYSTEMTIME sync_time{};
};

namespace file {

// "File '<name>' not found."
struct not_found : error_impl<not_found> {
    explicit not_found(std::string file_name) : name(std::move(file_name)) {}
    void write_message(io::text::write_range& out) const noexcept;
    std::string name;
};

} // namespace file

// A transfer image that cannot be read; its text is the reason, offset where in the image it was found.
struct bad_image : error_impl<bad_image> {
    bad_image(const char* why, std::size_t where) : reason(why), offset(where) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* reason;
    std::size_t offset;
};

inline constexpr std::uint32_t container_magic = 0xBEEF0002;
inline constexpr std::uint32_t file_header_magic = 0xF11EF11F;
inline constexpr std::size_t container_header_size = 40;
inline constexpr std::size_t file_header_size = 64;
inline constexpr std::size_t file_name_field = 32;
inline constexpr std::size_t file_name_written = 16;
inline constexpr char raw_file_name[] = "Param File";

// The standard CRC-32.
using io::crc32;

// The length of the image of data: a lone "Param File"'s data, else the container.
std::size_t image_size(const config_data& data);

// Writes the image into a buffer of exactly image_size(data) bytes (std::length_error otherwise).
void write_image(const config_data& data, std::span<std::uint8_t> buffer);

// Takes the files, and from a container the timestamp's date and time and the two words, from an image;
// the caller empties the file list first. Anything that does not start with the container magic is one
// "Param File". A container whose offsets, links or lengths lead outside the image raises bad_image, as
// does a file header with a wrong magic, version or size; files taken before stay. The CRCs are not
// checked (a mismatch is traced).
void read_image(config_data& data, std::span<const std::uint8_t> image);

// The first file of that name; file::not_found when there is none.
const config_file& find_file(const config_data& data, std::string_view name);
config_file& find_file(config_data& data, std::string_view name);

// The text in memory of the COM task allocator, converted from the ANSI code page; com::error
// E_OUTOFMEMORY when the allocation fails.
LPWSTR to_co_task_string(std::string_view text);

// The lock of the data of every configuration and of the open configurations: the module-wide object
// lock, re-entrant on the thread that holds it (std::lock_guard takes it).
struct config_lock_type {
    void lock() noexcept;
    void unlock() noexcept;
};
config_lock_type& config_lock() noexcept;

// The families of units, by unit type code: 0 and ':' RT3180 (platform 2), '4' to '9' legacy QX units,
// 0x80 MOKA; any other code is unknown.
enum class unit_family { platform2, legacy, moka, unknown };
unit_family unit_family_of(std::uint8_t type) noexcept;

} // namespace tarnwick::configuration

class CUnitConfig : public CComObjectRootGlobalCS,
                    public IUnitConfigEx,
                    public IPersistStream,
                    public ISupportErrorInfo {
public:
    // The unit a configuration belongs to, implemented by the equipment server's unit objects.
    class unit_interface {
    public:
        virtual ~unit_interface() = default;
        // The unit's name as shown to operators.
        virtual std::u16string display_name() const = 0;
        // The unit's moniker with one reference, or null.
        virtual krx::com::com_ptr<IMoniker> moniker() const = 0;
        // The unit type code and IPv4 address.
        virtual data::node_identity identity() const = 0;
    };

    // Starts the reader or writer task of a configuration (the transfer layer installs them). The
    // platform is 2 for RT3180 units, 1 for legacy units, 0 when not chosen; flags are WriteToUnitEx's.
    struct transfer_starters {
        HRESULT (*read)(CUnitConfig* config, ICallProgress* sink, int platform, ITask2** task) = nullptr;
        HRESULT(*write)
        (CUnitConfig* config, ICallProgress* sink, int platform, LONG flags, ITask2** task) = nullptr;
    };
    static void set_transfer_starters(const transfer_starters& starters);

    BEGIN_COM_MAP(CUnitConfig)
    COM_INTERFACE_ENTRY(IUnitConfigEx)
    COM_INTERFACE_ENTRY2(IUnitConfig, IUnitConfigEx)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    // A new configuration of unit, named name (empty: the unit's own), dirty, with no files.
    // Throws com::error E_OUTOFMEMORY.
    static krx::com::com_ptr<CComObject<CUnitConfig>> create(std::shared_ptr<const unit_interface> unit,
                                                             std::u16string name);

    // Under config_lock().
    tarnwick::configuration::config_data& data() { return m_data; }
    const tarnwick::configuration::config_data& data() const { return m_data; }
    const std::u16string& name() const { return m_name; }
    void set_name(std::u16string name) { m_name = std::move(name); }
    bool dirty() const { return m_dirty; }
    // read_time and sync_time to now, as after a change of the files.
    void touch_read_and_sync();

    const std::shared_ptr<const unit_interface>& unit() const { return m_unit; }

    std::size_t image_size() const { return tarnwick::configuration::image_size(m_data); }
    void write_image(std::span<std::uint8_t> buffer) const {
        tarnwick::configuration::write_image(m_data, buffer);
    }
    void read_image(std::span<const std::uint8_t> image) {
        tarnwick::configuration::read_image(m_data, image);
    }

    // The unit's type code (0 without a unit).
    std::uint8_t unit_type() const;

    // Writes the configuration to its stored file when it is an open stored configuration (a deleted one
    // is no longer written); errors are thrown.
    void save_stored();

    // Whether the configuration is in the open list (kept by unit_configs, under config_lock()).
    bool listed() const { return m_listed; }
    void set_listed(bool listed) { m_listed = listed; }

    // The count drops under config_lock(), and a configuration whose count reaches 0 leaves the open list
    // at once, so that a lookup there never revives an object being destroyed.
    ULONG InternalRelease();

    // IUnitConfig
    HRESULT GetInfo(UNITCONFIG_INFO* info) override;
    HRESULT ReadFiles(UNITCONFIG_FILES* files) override;
    HRESULT WriteFiles(const UNITCONFIG_FILES* files) override;
    HRESULT GetFileInfo(LPCWSTR name, UNITCONFIG_FILE_INFO* info) override;
    HRESULT GetFile(LPCWSTR name, UNITCONFIG_FILE* file) override;
    HRESULT PutFile(LPCWSTR name, const UNITCONFIG_FILE* file) override;
    HRESULT ClearFiles() override;
    HRESULT Reserved1(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved2(LONG) override { return E_NOTIMPL; }
    HRESULT ReadFromUnit(ICallProgress* progress, ITask2** task) override;
    HRESULT WriteToUnit(LONG save_to_flash, ICallProgress* progress, ITask2** task) override;

    // IUnitConfigEx
    HRESULT GetFirmwareVersion(LONG* version) override;
    HRESULT GetModelName(LPWSTR* model) override;
    HRESULT IsLegacyUnit() override;
    HRESULT WriteToUnitEx(LONG flags, ICallProgress* progress, ITask2** task) override;

    // IPersistStream
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clear_dirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }

    static constexpr std::uint16_t stream_version = 2;

protected:
    CUnitConfig() = default;
    virtual ~CUnitConfig();

private:
    std::shared_ptr<const unit_interface> m_unit;
    std::u16string m_name;
    tarnwick::configuration::config_data m_data;
    bool m_dirty = true;
    bool m_listed = false;
};
