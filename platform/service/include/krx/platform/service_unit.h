// A program's systemd unit: a template filled in for the program, this KRX_ROOT and the user who
// registers it, written into the unit folder and removed from it. Shared by the programs that install
// themselves as services.
#pragma once

#include <win/error.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace krx::platform {

struct unit_settings {
    std::string program; // absolute path of the program
    std::string root;    // absolute KRX_ROOT
    std::string user;
    std::string group;
};

// What a program installs: its unit's file name ("krx-ryn.service"), the template, and the placeholder that
// stands for the program's path in it ("@PROGRAM@").
struct unit_description {
    std::string_view file_name;
    std::string_view template_text;
    std::string_view program_placeholder = "@PROGRAM@";
};

// The settings of this process: its own program file, KRX_ROOT made absolute, the effective user and group.
unit_settings current_unit_settings();

// The template with the program placeholder, @KRX_ROOT@, @USER@ and @GROUP@ replaced ('%' doubled, as unit
// files expand it). False, with refused naming the setting, when a value holds a character that a unit line
// cannot carry as it is (control characters, quotes, backslashes) or is empty.
bool fill_unit_template(std::string_view text, std::string_view program_placeholder,
                        const unit_settings& settings, std::string& unit, std::string& refused);

// $KRX_SYSTEMD_DIR, or /etc/systemd/system.
std::string unit_folder();

// Writes the unit unless one is there (S_FALSE then, the file untouched). On failure, context says what
// failed: "Could not open Service Manager" when the folder cannot be written, "Could not start service"
// when the unit cannot be made.
HRESULT install_unit(const unit_description& unit, std::string& context);
// The same with the settings given (a program that runs as another user than the one installing it).
HRESULT install_unit(const unit_description& unit, const unit_settings& settings, std::string& context);

// Removes the unit; S_FALSE when there is none.
HRESULT remove_unit(std::string_view file_name, std::string& context);

// Takes a service away: asks the service manager to stop the unit without waiting (systemctl stop
// --no-block, run with an argument vector; a manager that is absent or does not know the unit counts as a
// service not running), copies the account of its User= line (empty without one) into account (size
// characters, terminated, cut to fit) and removes the unit file. HRESULT_FROM_WIN32(
// ERROR_SERVICE_DOES_NOT_EXIST) when there is no unit; else the failure of the removal, context saying what
// failed.
HRESULT uninstall_service(std::string_view file_name, WCHAR* account, std::size_t size, std::string& context);

} // namespace krx::platform
