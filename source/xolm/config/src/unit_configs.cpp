/*
 * Keeps a unit's named configurations as files under the install path's data folder, and tracks
 * the open ones in one process-wide list so that a unit and name lead to a single shared
 * CUnitConfig. Opening, creating, renaming and deleting first turn the name into a checked path
 * with file_path, then hold config_lock while they look at list and disk and change them together.
 * A listing reads the disk alone and takes no lock. Inside, failures travel as exceptions; the COM
 * methods turn those of type error into an HRESULT at their edge.
 */
#include <xolm/config/unit_configs.h>

#include <xolm/config/config_records.h>

#include <foundation/com/error.h>
#include <foundation/file_stream.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/win32/error.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <win/file.h>

#include <algorithm>
#include <vector>

namespace tarnwick::configuration {

namespace {

// The open stored configurations, each with a count above 0 (see CUnitConfig::InternalRelease).
std::vector<CUnitConfig*>& open_list() {
    // The entries are plain pointers and hold no reference, so an object has to be taken out
    // through forget before it goes away. Whoever reads or changes the list must hold config_lock.
    static std::vector<CUnitConfig*> list;
    return list;
}

bool same_unit(const data::node_identity& a, const data::node_identity& b) {
    return a.type.value == b.type.value && a.address.value == b.address.value;
}

// Call with config_lock held; the pointer returned carries no reference of its own. Names are
// compared exactly, case included, and a configuration without a unit never matches.
CUnitConfig* find_open(const data::node_identity& unit, const std::u16string& name) {
    for (CUnitConfig* config : open_list()) {
        if (config->unit() && same_unit(config->unit()->identity(), unit) && config->name() == name)
            return config;
    }
    return nullptr;
}

// List and listed flag change together here. Duplicates are not looked for, so callers check
// find_open or listed() first; the flag is set last and stays unchanged if the list cannot grow.
void enter_open(CUnitConfig& config) {
    open_list().push_back(&config);
    config.set_listed(true);
}

// Null is an error while an empty string passes through, because OpenConfiguration gives the empty
// name a meaning of its own.
std::u16string text_of(LPCWSTR text) {
    if (!text)
        throw bad_pointer();
    return std::u16string(text);
}

// A folder of that name counts as existing too, and a query that fails for whatever reason counts
// as absent.
bool file_exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The install path (ending with a separator), from the registry; a key or value that cannot be read is
// its Win32 code.
std::u16string install_path() {
    WCHAR install[MAX_PATH];
    try {
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, GENERIC_READ);
        key.query_string(krx::registry::install_path_value, install, MAX_PATH);
    } catch (const krx::registry::_key::_error& e) {
        // Code 0 would read as success in a Win32 error, so a registry failure without a code is
        // raised as ERROR_INVALID_DATA.
        win32::raise(e.code ? static_cast<DWORD>(e.code) : ERROR_INVALID_DATA);
    }
    return install;
}

// "<install path>data\Tarnwick\<label>-<a.b.c.d>, " into out.
void write_prefix(io::text::output_stream<WCHAR>& out, const data::node_identity& unit) {
    // The folder spelled by stored_folder has to be the one make_folders creates, or new files
    // would have no place to go.
    std::u16string install = install_path();
    out.write(install.data(), install.size());
    out << stored_folder << unit << u", ";
}

std::u16string search_pattern(const data::node_identity& unit) {
    WCHAR path[MAX_PATH];
    io::text::output_stream<WCHAR> out(path);
    write_prefix(out, unit);
    out << u"*" << stored_extension;
    return std::u16string(out.text());
}

// The install path's data folder and its Tarnwick folder, made when missing.
void make_folders() {
    std::u16string data = install_path() + u"data";
    std::u16string tarnwick = data + u"\\Tarnwick";
    // The order matters: CreateDirectoryW makes only the last part of a path, so data must exist
    // before Tarnwick. A folder that is already there is no failure.
    for (const std::u16string& folder : {data, tarnwick}) {
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            win32::raise(GetLastError());
    }
}

// The disposition decides what happens to an existing file: save passes CREATE_ALWAYS and replaces
// it, CreateConfiguration passes CREATE_NEW and fails. Share mode 0 keeps others from opening the
// file while it is written.
void write_file(CUnitConfig& config, const std::u16string& path, DWORD disposition) {
    IStream* opened = nullptr;
    file_stream::create(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr,
                        &opened);
    krx::com::com_ptr<IStream> stream = krx::com::com_ptr<IStream>::attach(opened);
    com::check(config.Save(stream, TRUE));
}

// The configuration name of a stored file's name: between the first ", " and the last '.'.
std::u16string name_of_file(std::u16string_view file) {
    // The first ", " ends the prefix and the last '.' starts the extension, so a name may hold
    // both: in "x, a, b.e" the marks are at 1 and 7, and the 4 characters from index 3 give "a,
    // b". This needs a unit label without ", " and an extension with a single dot. A file name
    // lacking either mark gives an empty name.
    std::size_t start = file.find(u", ");
    std::size_t end = file.rfind(u'.');
    if (start == std::u16string_view::npos || end == std::u16string_view::npos || end < start + 2)
        return {};
    return std::u16string(file.substr(start + 2, end - start - 2));
}

// Name, times and files of a stored file into item; a file of another version keeps its name only.
void read_info(const std::u16string& path, UNITCONFIG_INFO& item) {
    IStream* opened = nullptr;
    file_stream::create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr, &opened);
    krx::com::com_ptr<IStream> stream = krx::com::com_ptr<IStream>::attach(opened);
    com::stream_reader in(stream);
    if (in.read_u16() != CUnitConfig::stream_version)
        return;
    // The array gives the order of the times in the file: created, synchronised, read. Keep it in
    // step with the stored layout.
    SYSTEMTIME* times[] = {&item.Created, &item.SyncTime, &item.ReadTime};
    for (SYSTEMTIME* time : times)
        in.read_exact(time, sizeof(SYSTEMTIME));
    // These 24 bytes are not used for the listing; they are read only to bring the stream to the
    // file count.
    BYTE header[24];
    in.read_exact(header, sizeof header);
    std::uint32_t count = in.read_u32();
    std::vector<UNITCONFIG_FILE_INFO> files;
    try {
        for (std::uint32_t index = 0; index < count; ++index) {
            std::string name(in.read_u16(), '\0');
            if (!name.empty())
                in.read_exact(name.data(), static_cast<ULONG>(name.size()));
            std::uint32_t length = in.read_u32();
            LARGE_INTEGER skip{};
            skip.QuadPart = length;
            // Only the size of a file's content is wanted, so the content is jumped over. The seek
            // goes to the stream directly, past the reader, which works only as long as the reader
            // does not read ahead.
            com::check(stream->Seek(skip, STREAM_SEEK_CUR, nullptr));
            // The record enters the vector before its name is allocated, so the catch block below
            // finds it whichever step throws.
            files.push_back({length, nullptr});
            files.back().Name = to_co_task_string(name);
        }
        item.Items = allocate_records<UNITCONFIG_FILE_INFO>(files.size());
    } catch (...) {
        for (UNITCONFIG_FILE_INFO& file : files)
            free_record(file);
        throw;
    }
    // From here item owns the names. The vector's records are plain copies and are dropped without
    // being freed.
    std::copy(files.begin(), files.end(), item.Items);
    item.Count = static_cast<ULONG>(files.size());
}

} // namespace

// The name becomes the tail of a file path, so separators and ':' are refused, which could lead it
// out of the folder. Two dots in a row are refused anywhere, even in "a..b".
void unit_configs::check_name(const std::u16string& name) {
    if (name.empty())
        throw generic_error(u"The configuration name is empty.");
    if (name.find(u"..") != std::u16string::npos)
        throw generic_error(u"The configuration name must not hold \"..\".");
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == 0x7F)
            throw generic_error(u"The configuration name holds a character not allowed in a file name.");
    }
}

std::u16string unit_configs::file_path(const data::node_identity& unit, const std::u16string& name) {
    check_name(name);
    WCHAR path[MAX_PATH];
    io::text::output_stream<WCHAR> out(path);
    write_prefix(out, unit);
    // Only the name and extension are inside the try: a prefix that does not fit the MAX_PATH
    // buffer keeps its own error and is not blamed on the name.
    try {
        out.write(name.data(), name.size());
        out << stored_extension;
    } catch (const error&) {
        throw generic_error(u"The configuration name is too long for its file path.");
    }
    return std::u16string(out.text());
}

// Replaces the stored file of the configuration's present name. An unnamed configuration ends in
// check_name's error for an empty name, before a file is touched.
void unit_configs::save(CUnitConfig& config) {
    if (!config.unit())
        throw not_expected();
    write_file(config, file_path(config.unit()->identity(), config.name()), CREATE_ALWAYS);
}

// Compares pointers only and never looks into the object; one that is not listed is no error. The
// listed flag is left alone, so callers that keep the object clear it themselves.
void unit_configs::forget(const CUnitConfig* config) noexcept {
    std::lock_guard guard(config_lock());
    std::vector<CUnitConfig*>& list = open_list();
    list.erase(std::remove(list.begin(), list.end(), config), list.end());
}

void unit_configs::rename_open(CUnitConfig& config, const std::u16string& name) {
    std::lock_guard guard(config_lock());
    if (!config.unit())
        throw not_expected();
    data::node_identity unit = config.unit()->identity();
    if (name.empty()) {
        // config_lock is already held here and forget takes it again, so it must be a lock that
        // its own thread can take twice.
        forget(&config);
        config.set_listed(false);
        config.set_name(name);
        return;
    }
    std::u16string path = file_path(unit, name);
    // Both checks are needed: this method lists a name without writing a file, so a name can be
    // taken in the list while the disk knows nothing of it.
    if (find_open(unit, name))
        throw generic_error(u"The specified configuration already exists");
    if (file_exists(path))
        throw generic_error(u"The specified configuration file already exist.");
    config.set_name(name);
    if (!config.listed())
        enter_open(config);
}

HRESULT unit_configs::GetConfigurations(ULONG* count, UNITCONFIG_INFO** items) {
    if (!count || !items)
        return E_POINTER;
    *count = 0;
    *items = nullptr;
    std::vector<UNITCONFIG_INFO> found;
    try {
        data::node_identity unit = m_unit->identity();
        std::u16string pattern = search_pattern(unit);
        // Keeps the pattern up to and including its last backslash, since the search returns bare
        // file names that need the folder in front again.
        std::u16string folder = pattern.substr(0, pattern.rfind(u'\\') + 1);
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW entry{};
        HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
        // A search that cannot start, for instance because nothing matches, gives an empty list
        // and S_OK.
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    names.emplace_back(entry.cFileName);
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        // Reading starts after the search handle is closed, so a file that fails to read cannot
        // leave it open. One such failure fails the whole listing, while a file of another version
        // stays in it by name.
        for (const std::u16string& file : names) {
            found.push_back({});
            found.back().Name = copy_to_task_memory(name_of_file(file));
            read_info(folder + file, found.back());
        }
        // The out parameters are set only once everything has succeeded; the caller then owns the
        // array and what its records point to.
        UNITCONFIG_INFO* array = allocate_records<UNITCONFIG_INFO>(found.size());
        std::copy(found.begin(), found.end(), array);
        *count = static_cast<ULONG>(found.size());
        *items = array;
        return S_OK;
    } catch (const error& e) {
        for (UNITCONFIG_INFO& item : found)
            free_record(item);
        return com::to_hresult(e);
    }
}

HRESULT unit_configs::OpenConfiguration(LPCWSTR name, IUnitConfig** config) {
    if (!config)
        return E_POINTER;
    *config = nullptr;
    try {
        std::u16string wanted = text_of(name);
        if (wanted.empty()) {
            // An empty name gives a new configuration each time, with no file and no place in the
            // list until rename_open names it.
            auto created = CUnitConfig::create(m_unit, {});
            *config = static_cast<IUnitConfigEx*>(created.detach());
            return S_OK;
        }
        data::node_identity unit = m_unit->identity();
        std::u16string path = file_path(unit, wanted);
        std::lock_guard guard(config_lock());
        if (CUnitConfig* open = find_open(unit, wanted)) {
            // The caller's reference is added under the lock that forget also takes, so the entry
            // cannot leave the list between lookup and AddRef.
            open->AddRef();
            *config = static_cast<IUnitConfigEx*>(open);
            return S_OK;
        }
        if (!file_exists(path))
            throw generic_error(u"The specified configuration file does not exist.");
        auto created = CUnitConfig::create(m_unit, wanted);
        IStream* opened = nullptr;
        file_stream::create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr, &opened);
        krx::com::com_ptr<IStream> stream = krx::com::com_ptr<IStream>::attach(opened);
        com::check(created->Load(stream));
        // Listed only after Load has succeeded, so no other caller can be handed a half-loaded
        // object. The lock is held since find_open, which keeps two threads from loading the same
        // name twice.
        enter_open(*created);
        *config = static_cast<IUnitConfigEx*>(created.detach());
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT unit_configs::CreateConfiguration(LPCWSTR name, IUnitConfig** config) {
    if (!config)
        return E_POINTER;
    *config = nullptr;
    try {
        std::u16string wanted = text_of(name);
        data::node_identity unit = m_unit->identity();
        std::u16string path = file_path(unit, wanted);
        std::lock_guard guard(config_lock());
        if (find_open(unit, wanted))
            throw generic_error(u"The specified configuration already exists");
        if (file_exists(path))
            throw generic_error(u"The specified configuration file already exist.");
        auto created = CUnitConfig::create(m_unit, wanted);
        SYSTEMTIME now{};
        GetSystemTime(&now);
        // One clock reading, in UTC, serves all three times, so they are exactly equal in a new
        // configuration.
        created->data().created = now;
        created->data().read_time = now;
        created->data().sync_time = now;
        make_folders();
        // A new file only: a file of that name made meanwhile is never replaced.
        write_file(*created, path, CREATE_NEW);
        enter_open(*created);
        *config = static_cast<IUnitConfigEx*>(created.detach());
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT unit_configs::RenameConfiguration(LPCWSTR from, LPCWSTR to) {
    try {
        std::u16string old_name = text_of(from);
        std::u16string new_name = text_of(to);
        data::node_identity unit = m_unit->identity();
        std::u16string old_path = file_path(unit, old_name);
        std::u16string new_path = file_path(unit, new_name);
        std::lock_guard guard(config_lock());
        // The file decides: a configuration that is open under the old name but not yet stored is
        // reported as missing. Renaming to the same name, "monday" to "monday", fails at the next
        // check because that file exists.
        if (!file_exists(old_path))
            throw generic_error(u"The specified configuration does not exsist.");
        // Never replaces the file of the new name.
        if (file_exists(new_path))
            win32::raise(ERROR_ALREADY_EXISTS);
        if (find_open(unit, new_name))
            throw generic_error(u"The specified configuration already exists");
        if (!MoveFileW(old_path.c_str(), new_path.c_str()))
            win32::raise(GetLastError());
        // The open object follows only after the file has moved, so a failed move leaves its name
        // matching the disk. It stays listed, now found under the new name.
        if (CUnitConfig* open = find_open(unit, old_name))
            open->set_name(new_name);
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT unit_configs::DeleteConfiguration(LPCWSTR name) {
    try {
        std::u16string wanted = text_of(name);
        data::node_identity unit = m_unit->identity();
        std::u16string path = file_path(unit, wanted);
        std::lock_guard guard(config_lock());
        if (!file_exists(path))
            throw generic_error(u"The specified configuration does not exsist.");
        if (!DeleteFileW(path.c_str()))
            win32::raise(GetLastError());
        // An open configuration outlives its file: holders keep the object, but it leaves the
        // list, so the name is free for CreateConfiguration and a later open does not find this
        // object.
        if (CUnitConfig* open = find_open(unit, wanted)) {
            forget(open);
            open->set_listed(false);
        }
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

HRESULT unit_configs::EnumConfigurations(IUnknown** enumerator) {
    if (enumerator)
        *enumerator = nullptr;
    return E_NOTIMPL;
}

} // namespace tarnwick::configuration
