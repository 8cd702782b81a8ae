// Backup and restore of the modules' data: the stream of all modules (kind byte, module records, trap
// destinations), its restore with a safety copy and rollback, and the single-module stream.
//
// Every flow here holds the activation mutex for its whole run, so that no activation or deactivation
// changes the modules under it. A flow that fails part way brings the modules back to where they were
// before it, as far as they let it.
#include <ryn/object_service.h>

#include "activation_lock.h"
#include "object_service_errors.h"

#include <ryn/buffered_stream.h>
#include <ryn/records.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/file_stream.h>
#include <foundation/win32/error.h>
#include <krx/platform/spin_wait.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/file.h>
#include <win/format.h>
#include <win/guid.h>
#include <win/oleauto.h>
#include <win/threadpool.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>

using krx::com::com_ptr;
using namespace ryn;

namespace {

constexpr const WCHAR* server_key_path = u"Software\\Tarnwick\\KRX\\3.0\\RYN";

void write_clsid_text(io::text::write_range& out, const CLSID& clsid) {
    WCHAR text[40];
    int length = StringFromGUID2(clsid, text, 40);
    if (length > 0)
        out.write(text, static_cast<std::size_t>(length - 1));
}

// The 16 bytes of a CLSID as Windows lays it out: the first three fields little-endian, then 8 bytes.
void write_clsid(IStream* stream, const CLSID& clsid) {
    BYTE bytes[16];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(clsid.Data1 >> (8 * i));
    bytes[4] = static_cast<BYTE>(clsid.Data2);
    bytes[5] = static_cast<BYTE>(clsid.Data2 >> 8);
    bytes[6] = static_cast<BYTE>(clsid.Data3);
    bytes[7] = static_cast<BYTE>(clsid.Data3 >> 8);
    std::memcpy(bytes + 8, clsid.Data4, 8);
    com::stream_write_exact(stream, bytes, 16);
}

CLSID read_clsid(IStream* stream) {
    BYTE bytes[16];
    com::stream_read_exact(stream, bytes, 16);
    CLSID clsid;
    clsid.Data1 = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
                  static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
    clsid.Data2 = static_cast<WORD>(bytes[4] | bytes[5] << 8);
    clsid.Data3 = static_cast<WORD>(bytes[6] | bytes[7] << 8);
    std::memcpy(clsid.Data4, bytes + 8, 8);
    return clsid;
}

// A new temporary file "bak...", readable and writable by this user only. Its name goes as soon as it is
// open, so a server killed during a restore leaves no copy of the modules' data (communities among them)
// behind; the open stream keeps the content until it goes.
com_ptr<IStream> create_safety_copy() {
    WCHAR folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        win32::raise(length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    WCHAR name[MAX_PATH];
    if (!GetTempFileNameW(folder, u"bak", 0, name))
        win32::raise(GetLastError());
    com_ptr<IStream> stream;
    try {
        file_stream::create(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr, stream.put());
    } catch (...) {
        DeleteFileW(name);
        throw;
    }
    if (!DeleteFileW(name))
        win32::raise(GetLastError());
    return stream;
}

void rewind(IStream* stream) {
    LARGE_INTEGER start{};
    com::check(stream->Seek(start, STREAM_SEEK_SET, nullptr));
}

} // namespace

namespace ryn {

void service_not_available::write_message(io::text::write_range& out) const noexcept {
    out.write("One or more services are not available\nCLSID: ");
    write_clsid_text(out, clsid);
}

void database_missing::write_message(io::text::write_range& out) const noexcept {
    out.write("internal error (Database == NULL)\nCLSID: ");
    write_clsid_text(out, clsid);
}

} // namespace ryn

// --- The stream of all modules ---------------------------------------------------------------------------

void CObjectService::write_backup_stream(LONG system, IStream* target) {
    std::vector<std::pair<site_ptr, com_ptr<IServiceDatabase>>> records;
    for (site_ptr& site : modules())
        if (com_ptr<IServiceDatabase> database = site->database())
            records.emplace_back(site, std::move(database));

    // The modules write many small pieces; the target, often a caller's remote stream, gets each module's
    // record in blocks, all of it before the next module starts.
    com_ptr<write_buffer> buffer = write_buffer::over(target, &m_backup_room);
    IStream* stream = buffer.get();
    com::stream_write_u8(stream, system ? 0x00 : 0xFF);
    com::stream_write_u32(stream, static_cast<std::uint32_t>(records.size()));
    for (auto& [site, database] : records) {
        write_clsid(stream, site->clsid());
        SetErrorInfo(0, nullptr);
        com::check(database->Backup(system, stream));
        SetErrorInfo(0, nullptr);
        com::check(buffer->flush());
    }
    // What an operator put below the Traps key lives in the store alone: it goes as it is there.
    krx::registry::named_key_trees trap_keys;
    {
        krx::registry::_key server;
        try {
            server.open(HKEY_LOCAL_MACHINE, server_key_path, KEY_READ);
        } catch (const krx::registry::_key::_error& e) {
            if (e.code != static_cast<int>(ERROR_FILE_NOT_FOUND))
                throw;
        }
        if (server)
            trap_keys = read_trap_sub_keys(server.get());
    }
    write_trap_records(stream, traps().snapshot(), trap_keys);
    SetErrorInfo(0, nullptr);
    com::check(buffer->flush());
}

void CObjectService::read_backup_stream(IStream* target, std::vector<site_ptr>& touched,
                                        krx::registry::named_key_trees* trap_keys) {
    // The modules read many small pieces: the target is read in blocks.
    com_ptr<read_ahead> reader = read_ahead::over(target);
    IStream* stream = reader.get();
    std::uint8_t kind = com::stream_read_u8(stream);
    if (kind != 0x00 && kind != 0xFF)
        throw damaged_stream();
    LONG system = kind == 0x00 ? 1 : 0;
    // The count is not trusted: every record must name a loaded module, each at most once, so a damaged
    // count ends at the first record that does not.
    std::uint32_t count = com::stream_read_u32(stream);
    for (std::uint32_t i = 0; i < count; ++i) {
        CLSID clsid = read_clsid(stream);
        site_ptr site = find_module(clsid);
        if (!site)
            throw service_not_available(clsid);
        com_ptr<IServiceDatabase> database = site->database();
        if (!database)
            throw database_missing(clsid);
        for (const site_ptr& done : touched)
            if (done.get() == site.get())
                throw damaged_stream();
        touched.push_back(site);
        SetErrorInfo(0, nullptr);
        com::check(database->Restore(system, stream));
    }
    // A module the stream holds no record of keeps what it has: its stored data, which the unload left as
    // it was. A rollback unloads it with the restored ones.
    for (site_ptr& site : modules()) {
        com_ptr<IServiceDatabase> database = site->database();
        if (!database || std::any_of(touched.begin(), touched.end(),
                                     [&](const site_ptr& done) { return done.get() == site.get(); }))
            continue;
        touched.push_back(site);
        SetErrorInfo(0, nullptr);
        com::check(database->Load());
    }
    traps().replace(read_trap_records(stream, trap_keys));
    reader->give_back();
    save_all();
}

void CObjectService::start_and_activate_again() {
    krx::timer::start();
    start_all();
    activate_all(SERVICE_DEACTIVATE_BACKUP);
}

void CObjectService::persist_server_settings(const krx::registry::named_key_trees& restored_trap_keys) {
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, server_key_path);
    if (m_state_mapped.load())
        m_link.flush();
    write_trap_destinations(key.get(), traps().snapshot(), restored_trap_keys);
}

void CObjectService::backup_all(LONG system, IStream* stream) {
    backup_flow(system, stream, nullptr);
}

void CObjectService::restore_all(IStream* stream) {
    restore_flow(stream, false);
}

void CObjectService::backup_flow(LONG system, IStream* stream,
                                 const std::function<void(std::uint64_t)>* written) {
    if (!stream)
        throw bad_pointer();
    activation_lock lock(m_activation_mutex);
    // Set under the mutex, so that no other flow sees the flag of this one.
    m_synchronising.store(written != nullptr);
    const bool was_active = is_active();
    bool deactivated = false;
    bool stopped = false;
    try {
        if (was_active) {
            deactivate_all(SERVICE_DEACTIVATE_BACKUP);
            deactivated = true;
            stop_all();
            stopped = true;
            krx::timer::stop();
        }
        const std::uint64_t sequence = m_link.sequence();
        if (m_synchronising.load())
            com::stream_write_u64(stream, sequence);
        write_backup_stream(system, stream);
        // The standbys realign at this number: the link queues its reset marker before any update of the
        // reactivated modules.
        if (written)
            (*written)(sequence);
        m_synchronising.store(false);
        if (was_active)
            start_and_activate_again();
    } catch (...) {
        m_synchronising.store(false);
        // An active server stays active: what step 1 took down comes back up before the error is returned.
        if (deactivated) {
            com::ignore_errors([&] {
                if (stopped)
                    start_and_activate_again();
                else
                    activate_all(SERVICE_DEACTIVATE_BACKUP);
            });
        }
        throw;
    }
    lock.release();
}

void CObjectService::restore_flow(IStream* stream, bool synchronising) {
    if (!stream)
        throw bad_pointer();
    activation_lock lock(m_activation_mutex);
    m_synchronising.store(synchronising);
    std::uint64_t sequence = 0;
    if (synchronising) {
        try {
            sequence = com::stream_read_u64(stream);
        } catch (...) {
            m_synchronising.store(false);
            throw;
        }
        // A stream older than what this server applied already changes nothing.
        if (m_link.is_stale_synchronisation(sequence)) {
            m_synchronising.store(false);
            lock.release();
            return;
        }
    }
    const bool was_active = is_active();
    enum class reached { nothing, deactivated, stopped, disconnected, unbound };
    reached stage = reached::nothing;
    com_ptr<IStream> safety_copy;
    try {
        if (was_active) {
            deactivate_all(SERVICE_DEACTIVATE_BACKUP);
            stage = reached::deactivated;
            stop_all();
            krx::timer::stop();
            stage = reached::stopped;
        }
        disconnect_all();
        stage = reached::disconnected;
        unbind_all();
        stage = reached::unbound;
        safety_copy = create_safety_copy();
        write_backup_stream(1, safety_copy.get());
        unload_all();
    } catch (...) {
        m_synchronising.store(false);
        // Nothing was unloaded yet: undo the steps that ran, in reverse.
        com::ignore_errors([&] {
            if (stage >= reached::unbound)
                bind_all();
            if (stage >= reached::disconnected)
                connect_all();
            if (stage >= reached::stopped)
                start_and_activate_again();
            else if (stage >= reached::deactivated)
                activate_all(SERVICE_DEACTIVATE_BACKUP);
        });
        throw;
    }

    std::vector<site_ptr> touched;
    krx::registry::named_key_trees trap_keys;
    try {
        read_backup_stream(stream, touched, &trap_keys);
    } catch (...) {
        m_synchronising.store(false);
        roll_back_restore(safety_copy.get(), touched, was_active);
        throw;
    }
    bind_all();
    connect_all();
    update_all();
    if (was_active)
        start_and_activate_again();
    // The applier goes on with the updates that follow the synchronisation's reset marker.
    if (synchronising)
        m_link.realign_after_restore(sequence);
    m_synchronising.store(false);
    persist_server_settings(trap_keys);
    safety_copy.reset();
    lock.release();
}

void CObjectService::roll_back_restore(IStream* safety_copy, const std::vector<site_ptr>& touched,
                                       bool was_active) {
    for (const site_ptr& site : touched)
        call_step(site.get(), module_step::unload, nullptr, SERVICE_DEACTIVATE_BACKUP);
    try {
        rewind(safety_copy);
        std::vector<site_ptr> again;
        read_backup_stream(safety_copy, again);
        bind_all();
        connect_all();
        update_all();
        if (was_active)
            start_and_activate_again();
    } catch (const error& e) {
        WCHAR text[261];
        e.describe(text, 261);
        report_error(krx::platform::format(u"Restore could not be rolled back! %s", text));
    } catch (...) {
        report_error(u"Restore could not be rolled back!");
    }
}

// --- One module ------------------------------------------------------------------------------------------

namespace {

struct single_module {
    com_ptr<IServiceDatabase> database;
    CLSID clsid;
};

// A signal given once by one thread and waited for by one other, which spins a short time before it
// sleeps: a signal that comes soon wakes nobody. Once set() has let a spinning waiter go it touches
// nothing more, so the waiter may end the signal's life as soon as its wait returns.
class one_shot {
public:
    void set() {
        if (m_state.exchange(given) != sleeping)
            return;
        // The sleeper waits for `m_notified` under the lock, so it returns only after this unlock.
        std::lock_guard guard(m_lock);
        m_notified = true;
        m_woken.notify_all();
    }

    void wait(std::chrono::microseconds spin) {
        if (krx::platform::spin_until([&] { return m_state.load() != waiting; }, spin))
            return;
        std::unique_lock lock(m_lock);
        int expected = waiting;
        if (m_state.compare_exchange_strong(expected, sleeping))
            m_woken.wait(lock, [&] { return m_notified; });
    }

private:
    enum : int { waiting, given, sleeping };
    std::atomic<int> m_state{waiting};
    std::mutex m_lock;
    std::condition_variable m_woken;
    bool m_notified = false;
};

// Runs `here`, which throws nothing, on this thread, and `beside` on a pool thread once `here` has called
// the function it is given (its go-ahead); returns once both have ended. The pool thread is asked for at
// once, so that its start overlaps what `here` does before the go-ahead. Without a pool thread, `beside`
// runs here after `here`. What `beside` throws is thrown here then.
void run_beside(const std::function<void(const std::function<void()>&)>& here,
                const std::function<void()>& beside) {
    // The waits are short on either side: the go-ahead comes after work of a few tens of microseconds,
    // and the two sides take about as long.
    constexpr auto spin = std::chrono::microseconds(100);
    struct shared {
        explicit shared(const std::function<void()>& w) : work(w) {}
        const std::function<void()>& work;
        std::exception_ptr failure;
        one_shot go_ahead;
        one_shot ended;
    } state(beside);
    const LPTHREAD_START_ROUTINE run = [](LPVOID context) -> DWORD {
        auto* side = static_cast<shared*>(context);
        side->go_ahead.wait(spin);
        try {
            side->work();
        } catch (...) {
            side->failure = std::current_exception();
        }
        side->ended.set();
        return 0;
    };
    const bool queued = QueueUserWorkItem(run, &state, WT_EXECUTELONGFUNCTION);
    here([&] { state.go_ahead.set(); });
    state.go_ahead.set(); // for a `here` that returned without it
    if (!queued)
        run(&state);
    state.ended.wait(spin);
    if (state.failure)
        std::rethrow_exception(state.failure);
}

single_module single_module_of(IUnknown* service) {
    if (!service)
        throw bad_pointer();
    single_module module;
    com::check(service->QueryInterface(IID_IServiceDatabase, module.database.put_void()));
    com_ptr<IPersist> persist;
    com::check(service->QueryInterface(IID_IPersist, persist.put_void()));
    com::check(persist->GetClassID(&module.clsid));
    return module;
}

} // namespace

void CObjectService::backup_one(IUnknown* service, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    single_module module = single_module_of(service);
    activation_lock lock(m_activation_mutex);
    // The module's record, whole in the buffer.
    auto make_record = [&](com_ptr<write_buffer>& buffer) {
        buffer = write_buffer::over(stream, &m_backup_room);
        write_clsid(buffer.get(), module.clsid);
        SetErrorInfo(0, nullptr);
        com::check(module.database->Backup(0, buffer.get()));
        SetErrorInfo(0, nullptr);
    };
    // Only an active server's modules run; a standby's stay stopped around the backup.
    if (!is_active()) {
        com_ptr<write_buffer> buffer;
        make_record(buffer);
        com::check(buffer->flush());
        lock.release();
        return;
    }
    stop_all();
    krx::timer::stop();
    // Once the record is whole in the buffer (or could not be made) the modules start again on a pool
    // thread, while the record goes out to the caller's stream: they start again whether or not it
    // reaches it. A failure to start them is the backup's only when the record was made.
    com_ptr<write_buffer> buffer;
    std::exception_ptr unmade;
    HRESULT flushed = S_OK;
    run_beside(
        [&](const std::function<void()>& record_done) {
            try {
                make_record(buffer);
            } catch (...) {
                unmade = std::current_exception();
            }
            record_done();
            if (!unmade)
                flushed = buffer->flush();
        },
        [&] {
            if (unmade) {
                com::ignore_errors([&] {
                    krx::timer::start();
                    start_all();
                });
                return;
            }
            krx::timer::start();
            start_all();
        });
    if (unmade)
        std::rethrow_exception(unmade);
    com::check(flushed);
    lock.release();
}

void CObjectService::restore_one(IUnknown* service, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    single_module module = single_module_of(service);
    if (!IsEqualCLSID(read_clsid(stream), module.clsid))
        throw foreign_stream();
    activation_lock lock(m_activation_mutex);
    // As for the backup: a standby's modules are not running and are not started afterwards.
    const bool running = is_active();
    enum class reached { nothing, stopped, disconnected, unbound, unloaded };
    reached stage = reached::nothing;
    try {
        if (running) {
            stop_all();
            krx::timer::stop();
        }
        stage = reached::stopped;
        disconnect_all();
        stage = reached::disconnected;
        unbind_all();
        stage = reached::unbound;
        SetErrorInfo(0, nullptr);
        com::check(module.database->Unload());
        stage = reached::unloaded;
        com_ptr<read_ahead> reader = read_ahead::over(stream);
        SetErrorInfo(0, nullptr);
        com::check(module.database->Restore(0, reader.get()));
        reader->give_back();
    } catch (...) {
        // Undo in reverse; an unloaded module loads its stored data again, which the failed restore left as
        // it was.
        com::ignore_errors([&] {
            if (stage >= reached::unloaded)
                module.database->Load();
            if (stage >= reached::unbound)
                bind_all();
            if (stage >= reached::disconnected)
                connect_all();
            if (stage >= reached::stopped && running) {
                krx::timer::start();
                start_all();
            }
        });
        throw;
    }
    bind_all();
    connect_all();
    if (running) {
        krx::timer::start();
        start_all();
    }
    lock.release();
}
