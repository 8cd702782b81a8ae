// unitsim beside a test, its output read on a thread of its own so that it never waits on a full pipe; the
// test asks whether a line was printed.
#pragma once

#include <krx/testing/peer_process.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xolm_test {

class unitsim_process {
public:
    explicit unitsim_process(const std::vector<std::string>& args)
        : m_sim("unitsim", args), m_reader([this] {
              while (!m_stop) {
                  std::string line = m_sim.read_line();
                  // A silence, or the end of its output once it was asked to end.
                  if (line.empty())
                      continue;
                  std::lock_guard lock(m_lock);
                  m_lines.push_back(std::move(line));
              }
          }) {}
    ~unitsim_process() {
        m_stop = true;
        m_sim.finish();
        m_reader.join();
    }
    unitsim_process(const unitsim_process&) = delete;
    unitsim_process& operator=(const unitsim_process&) = delete;

    bool command(const std::string& line) { return m_sim.write_line(line); }
    // Whether a line starting with prefix was printed.
    bool printed(const std::string& prefix) const { return count(prefix) > 0; }
    std::size_t count(const std::string& prefix) const {
        std::lock_guard lock(m_lock);
        return static_cast<std::size_t>(std::count_if(
            m_lines.begin(), m_lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

private:
    krx::testing::peer_process m_sim;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::thread m_reader;
};

} // namespace xolm_test
