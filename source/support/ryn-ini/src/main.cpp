// ryn-ini: makes the server a service under an account of its own, takes that away again, and ends the
// system's programs. Works from its command words; see help below.
#include "command_line.h"
#include "dialog.h"
#include "steps.h"
#include "terminate.h"

#include <foundation/com/error.h>
#include <krx/qt/application.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char help[] =
    R"(Usage: ryn-ini [+|-OPTION]... [ACCOUNT PASSWORD]

Makes the management server a service that runs under an account of its own, or takes that away again,
or ends the system's running programs (ryn, tarnview, linkboss).

Options, "+" sets one on and "-" off (any case):
  install    install (default); -install removes the service
  account    make the account when installing (a locked system account; an existing one is used as it
             is), delete it when removing (only an account this installer made); default on
  status     a line on standard error while configuring (default on)
  terminate  only end the running programs (needs root or CAP_KILL)
  gui        the configuration dialog (needs a display)

An installation takes two more words: the account ("user", or "DOMAIN\user"; user matching
[a-z_][a-z0-9_-]{0,31}) and a password word, which the grammar requires and which is never stored,
shown or used: the account is locked. Installing needs root; the store under $KRX_ROOT, the unit folder
$KRX_SYSTEMD_DIR (default /etc/systemd/system).

  ryn-ini +install krx-svc unused     install for the account krx-svc
  ryn-ini -install                    remove, deleting the account it made
  ryn-ini +terminate                  end the programs

With no words at all, the configuration dialog opens with the defaults. Its password fields only have
to agree; what is typed there is used for nothing.

Exit status: 0 when done, or when the dialog was cancelled; 1 when the command line was refused or a
step failed (standard error names the step and the reason, the dialog shows it in a box too; a failed
installation has undone what it changed); 2 when the dialog is asked for without a display.
)";

// HRESULT_FROM_WIN32(1073), as 1073 is 0x431: the code that install in steps.cpp fails with when
// the unit is already there.
constexpr unsigned service_exists_code = 0x80070431;

// Fixed words for service_exists_code, the description from com::error for other codes. Trailing
// line ends are cut because main prints the code in brackets after the text on the same line.
std::string system_text(HRESULT hr) {
    if (static_cast<unsigned>(hr) == service_exists_code)
        return "The specified service already exists.";
    WCHAR text[1024];
    com::error(hr, nullptr).describe(text, 1024);
    std::string message = krx::platform::to_utf8(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

} // namespace

// Parses the words, wipes the password word, lets the dialog change the options if it is asked
// for, and then does one of three jobs: ending the programs, installing or removing. The exit
// codes are those the help text lists.
int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // Taken only as the single word: among others, --help reaches parse_command_line, which reads
    // it as an option named -help and refuses it.
    if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
        std::fputs(help, stdout);
        return 0;
    }
    std::string refused;
    const auto parsed = ryn_ini::parse_command_line(words, refused);
    if (!parsed) {
        std::fprintf(stderr, "ryn-ini: error occured: bad arguments: %s (see ryn-ini --help)\n",
                     refused.c_str());
        return 1;
    }
    const ryn_ini::options& o = *parsed;
    // The password word is never kept: it leaves the process's command line and memory at once.
    if (o.install && !o.terminate && !words.empty()) {
        // For an installation parse_command_line has accepted exactly two words after the options,
        // so the last one is the password. Without the tests on install and terminate this would
        // wipe an option word, and with no words at all argv[argc - 1] is the program name.
        std::memset(argv[argc - 1], 0, std::strlen(argv[argc - 1]));
        std::fill(words.back().begin(), words.back().end(), '\0');
    }
    // The dialog's options start as the words set them; OK changes them.
    ryn_ini::options chosen = o;
    // Declared outside the block so that it lives to the end of main: the failure box further down
    // is shown while the Qt application still exists.
    std::unique_ptr<krx::qt::application> app;
    if (o.gui) {
        if (!ryn_ini::has_display()) {
            std::fprintf(stderr,
                         "ryn-ini: the configuration dialog needs a display (DISPLAY or QT_QPA_PLATFORM); "
                         "give the command words instead (see ryn-ini --help)\n");
            return 2;
        }
        app = std::make_unique<krx::qt::application>(argc, argv);
        if (!ryn_ini::run_dialog(chosen))
            return 0;
    }
    // Tested before install, which is still on by default after a plain +terminate.
    if (chosen.terminate) {
        std::string why;
        if (!ryn_ini::end_programs(why)) {
            std::fprintf(stderr, "ryn-ini: %s\n", why.c_str());
            return 1;
        }
        return 0;
    }
    if (chosen.status)
        std::fprintf(stderr, "Configuring the Tarnwick Managment System\n");
    ryn_ini::step_report report;
    HRESULT hr = S_OK;
    if (chosen.install) {
        hr = ryn_ini::install(chosen, report);
    } else {
        // Whether they could be ended or not, the removal goes on.
        std::string why;
        ryn_ini::end_programs(why);
        hr = ryn_ini::remove(chosen, report);
    }
    // current_step still names the step that failed, as install and remove set it before starting
    // one. A second installation prints "Install Service: Install RYN into service control
    // manager." and below it "The specified service already exists. (0x80070431)"; a detail
    // follows after a colon when there is one.
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s: %s\n%s (0x%08X)%s%s\n",
                     chosen.install ? "Install Service" : "Uninstall Service", report.current_step.c_str(),
                     system_text(hr).c_str(), static_cast<unsigned>(hr), report.detail.empty() ? "" : ": ",
                     report.detail.c_str());
        // Only a run with the dialog has an application to show a box with. The box leaves out the
        // code and the detail, which standard error has.
        if (app) {
            const std::string text = report.current_step + "\n" + system_text(hr);
            MessageBoxW(nullptr, krx::platform::to_utf16(text).c_str(),
                        chosen.install ? u"Install Service" : u"Uninstall Service", MB_OK | MB_ICONERROR);
        }
        return 1;
    }
    return 0;
}
