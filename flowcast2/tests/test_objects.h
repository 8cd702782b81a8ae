// Sources, sinks and observers in memory for the transfer tests.
#pragma once

#include <flowcast2/flowcast2.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace flowcast2_test {

// Bytes that differ from block to block and within one.
inline std::vector<unsigned char> pattern(std::size_t size) {
    std::vector<unsigned char> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>((i * 7 + i / 1024 * 13 + 3) % 251);
    return data;
}

class memory_source final : public flowcast2::input {
public:
    explicit memory_source(std::vector<unsigned char> data) : m_data(std::move(data)) {}
    ~memory_source() = default;
    void release() override {}
    unsigned size() override { return static_cast<unsigned>(m_data.size()); }
    void read(unsigned offset, void* buffer, unsigned length) override {
        if (on_read)
            on_read(offset / 1024);
        std::memcpy(buffer, m_data.data() + offset, length);
    }

    // Called with the block index before each read.
    std::function<void(unsigned)> on_read;

private:
    std::vector<unsigned char> m_data;
};

class memory_sink final : public flowcast2::output {
public:
    ~memory_sink() = default;
    void release() override {}
    void resize(unsigned size) override {
        resized.push_back(size);
        data.resize(size);
    }
    void write(unsigned offset, const void* bytes, unsigned length) override {
        std::memcpy(data.data() + offset, bytes, length);
        if (on_write)
            on_write(offset / 1024);
    }

    std::vector<unsigned> resized;
    std::vector<unsigned char> data;
    std::function<void(unsigned)> on_write;
};

// Every observer call as a line: "start 3000 3", "progress 2", "finish 1".
class recorder final : public flowcast2::progress {
public:
    ~recorder() = default;
    void on_start(unsigned size, unsigned block_count) override {
        calls.push_back("start " + std::to_string(size) + " " + std::to_string(block_count));
    }
    void on_progress(unsigned count) override { calls.push_back("progress " + std::to_string(count)); }
    void on_finish(bool succeeded) override { calls.push_back("finish " + std::to_string(succeeded)); }

    // The calls other than progress.
    std::vector<std::string> milestones() const {
        std::vector<std::string> kept;
        for (const auto& call : calls)
            if (call.rfind("progress", 0) != 0)
                kept.push_back(call);
        return kept;
    }

    std::vector<std::string> calls;
};

} // namespace flowcast2_test
