// modemagent answering at 127.0.0.2 as one model for the SNMP modem plug-in's tests against the real
// server, its request log read as it comes.
#pragma once

#include <krx/testing/peer_process.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace modem_testing {

// modemagent at 127.0.0.2 as one model, its request log read as it comes (so that the pipe never fills
// and stalls the modem): the SETs it was sent and the answers to its commands.
class logged_modem {
public:
    explicit logged_modem(const char* model, const std::vector<std::string>& objects = {})
        : m_process("modemagent", arguments(model, objects)) {
        m_ready = m_process.read_line();
        m_reader = std::thread([this] {
            for (std::string line = m_process.read_line(); !line.empty(); line = m_process.read_line()) {
                std::lock_guard lock(m_mutex);
                if (line.find(" set ") != std::string::npos)
                    m_sets.push_back(line);
                else if (line.find(" get ") != std::string::npos)
                    ++m_gets;
                else if (line == "ok" || line.rfind("error ", 0) == 0)
                    m_answers.push_back(line);
                m_changed.notify_all();
            }
        });
    }
    ~logged_modem() { finish(); }
    // Ends its input and waits for the end of its log: every request it was sent is read then.
    void finish() {
        if (!m_reader.joinable())
            return;
        m_process.finish();
        m_reader.join();
    }
    const std::string& ready() const { return m_ready; }

    // The modem changes its own objects ("OID=TYPE:VALUE ..."); its answer.
    std::string change(const std::string& bindings) { return command("set 127.0.0.2 " + bindings); }
    // A command of modemagent's ("fault 127.0.0.2 get silent"); its answer.
    std::string command(const std::string& line) {
        std::unique_lock lock(m_mutex);
        const std::size_t before = m_answers.size();
        if (!m_process.write_line(line))
            return "not written";
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_answers.size() > before; }))
            return "no answer";
        return m_answers[before];
    }
    std::vector<std::string> sets() {
        std::lock_guard lock(m_mutex);
        return m_sets;
    }
    // The GETs it was sent, answered or not.
    std::size_t gets() {
        std::lock_guard lock(m_mutex);
        return m_gets;
    }

private:
    static std::vector<std::string> arguments(const char* model, const std::vector<std::string>& objects) {
        std::vector<std::string> out{"--port", "161",     "--modem", "127.0.0.2", "--read",
                                     "tundra", "--write", "harvest", "--model",   model};
        for (const auto& o : objects) {
            out.push_back("--object");
            out.push_back(o);
        }
        return out;
    }

    krx::testing::peer_process m_process;
    std::string m_ready;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_sets;
    std::size_t m_gets = 0;
    std::vector<std::string> m_answers;
    std::thread m_reader;
};

} // namespace modem_testing
