/*
 * Finds processes in /proc by the file name of their executable, asks them to end and kills those
 * that outlast the grace period. end_programs checks the privilege first, so a refusal comes
 * before a signal is sent. It then takes one list of pids from matching_processes and polls it
 * through ended until it is empty or the time is up.
 */
#include "terminate.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace ryn_ini {

namespace {

constexpr const char* program_names[] = {"ryn", "tarnview", "linkboss"};
constexpr std::chrono::seconds grace{5};
constexpr int cap_kill = 5;

bool may_kill_any() {
    if (::geteuid() == 0)
        return true;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The mask is hexadecimal, and stoull skips the tab before it: 20 shifted right by 5 gives
        // 1, so true.
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> cap_kill) & 1;
    }
    return false;
}

// Ended: gone, or a zombie that its parent has yet to collect.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    // The program name in parentheses may itself hold spaces or ')', so the last ')' counts: in
    // "12 (a) b) Z 1" the state Z stands two characters after it.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

std::vector<pid_t> matching_processes() {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == self)
            continue;
        std::error_code link_error;
        const auto program = std::filesystem::read_symlink(entry.path() / "exe", link_error);
        // The link cannot be read for a kernel thread or a process that has just gone; both are
        // passed over.
        if (link_error)
            continue;
        std::string base = program.filename().string();
        // A program replaced while it runs reads "name (deleted)".
        if (const auto deleted = base.find(" (deleted)"); deleted != std::string::npos)
            base.resize(deleted);
        for (const char* wanted : program_names) {
            if (base == wanted) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

} // namespace

bool end_programs(std::string& why) {
    if (!may_kill_any()) {
        why = "ending the programs needs root or CAP_KILL";
        return false;
    }
    std::vector<pid_t> running;
    for (pid_t pid : matching_processes()) {
        // A pid whose SIGTERM could not be delivered is not waited for.
        if (::kill(pid, SIGTERM) == 0)
            running.push_back(pid);
    }
    const auto limit = std::chrono::steady_clock::now() + grace;
    while (!running.empty() && std::chrono::steady_clock::now() < limit) {
        std::erase_if(running, ended);
        if (!running.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (pid_t pid : running) {
        if (!ended(pid))
            ::kill(pid, SIGKILL);
    }
    return true;
}

} // namespace ryn_ini
