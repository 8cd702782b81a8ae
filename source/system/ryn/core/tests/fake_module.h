// Fake service modules for the server's tests: in-process COM classes registered with
// CoRegisterClassObject, each configured by a table row, that record every contract call into one shared
// log ("A start", "B activate 3", "A backup 1") and fail the steps they are told to.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/server_interfaces.h>
#include <ryn/object_service.h>
#include <win/guid.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ryn::testing {

// The calls of all fake modules, in the order they came.
std::vector<std::string> calls();
void clear_calls();
// The calls of one module (its letter), without the letter.
std::vector<std::string> calls_of(const std::string& letter);

struct fake_config {
    std::string letter; // names the module in the log and in its error texts
    std::set<std::string>
        fail; // steps ("start", "backup", ...) that fail with E_FAIL and "<letter>: <step> refused"
    bool database = true;   // answers IServiceDatabase
    bool redundancy = true; // answers IServiceRedundancy
    std::string data;       // what Backup writes (u32 length, bytes) and Restore reads back
    // Backup writes the length last, going back to its place; Restore checks it against the bytes the stream
    // holds after the current position (seeking to the end and back).
    bool length_by_seek = false;
    // What the module kept: written after its record as a marked section (fake_kept_mark, u32 length,
    // bytes) when not empty; Restore looks for the section after the record and reads it back, or empty.
    std::string kept;
    std::function<void(const std::string& step)> on_call; // runs inside every call, before it answers

    fake_config failing(const std::string& step) const {
        fake_config copy = *this;
        copy.fail.insert(step);
        return copy;
    }
    fake_config with_data(const std::string& bytes) const {
        fake_config copy = *this;
        copy.data = bytes;
        return copy;
    }
    fake_config with_kept(const std::string& bytes) const {
        fake_config copy = *this;
        copy.kept = bytes;
        return copy;
    }
    fake_config with_length_by_seek() const {
        fake_config copy = *this;
        copy.length_by_seek = true;
        return copy;
    }
    fake_config without_database() const {
        fake_config copy = *this;
        copy.database = false;
        return copy;
    }
    fake_config without_redundancy() const {
        fake_config copy = *this;
        copy.redundancy = false;
        return copy;
    }
};

// The row of a module that answers every step.
inline fake_config fake(const char* letter) {
    fake_config config;
    config.letter = letter;
    return config;
}

// The mark of a fake module's kept section.
inline constexpr GUID fake_kept_mark = {
    0x7E5C0A99, 0x4B1D, 0x4E5A, {0x9C, 0x21, 0x6F, 0x3A, 0x0D, 0x8E, 0x55, 0x17}};

// The CLSID of the fake module with that letter: {7E5C0A99-0000-4000-8000-0000000000xx}, xx its letter.
CLSID fake_clsid(char letter);
std::u16string clsid_text(const CLSID& clsid);

// Registers a fake module class for every row (CLSID by letter) for the life of the object.
class fake_modules {
public:
    fake_modules(std::initializer_list<fake_config> rows);
    ~fake_modules();
    fake_modules(const fake_modules&) = delete;
    fake_modules& operator=(const fake_modules&) = delete;

    fake_config& config(char letter);

private:
    struct registration;
    std::vector<std::unique_ptr<registration>> m_registrations;
};

// A fresh object service of this process with a state file of its own in folder, and the records it
// writes. Released (and the process free for another) when it goes.
class server {
public:
    explicit server(const std::string& folder, bool map_state = true);
    ~server();

    CObjectService* operator->() const { return m_object; }
    CObjectService* get() const { return m_object; }
    IObjectService* service() const { return m_object; }
    std::vector<std::u16string> records() const;

    // Loads the fake module of every letter, in order, under the service name of its letter.
    void load(const std::string& letters);

private:
    CObjectService* m_object = nullptr;
};

// The description of the thread's error information, empty when there is none.
std::u16string error_text();

} // namespace ryn::testing
