// What the transfer task tests share: unitsim on one loopback address of the test's own (its output read
// on a thread of its own, so that it never blocks on a full pipe), a unit behind CUnitConfig's unit face, a
// progress sink that records every call, and configurations of a given image size.
#pragma once

#include <xolm/config/unit_config.h>

#include <krx/com/ptr.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace transfer_test {

using bytes = std::vector<std::uint8_t>;
using config_ptr = krx::com::com_ptr<CComObject<CUnitConfig>>;

// Host last_octet of the process's own loopback block, host order: so that transfers of tests running at
// once (each on the unit's fixed control port) never meet.
inline std::uint32_t unit_address(std::uint8_t last_octet) {
    return krx::testing::own_loopback_block().network() + last_octet;
}
std::string dotted(std::uint32_t address);

// unitsim with one unit at the address; BasePort is set to the default 49152, whose + 3 is the control port
// of the file transfers.
class simulator {
public:
    explicit simulator(std::uint32_t address);
    ~simulator();

    std::uint32_t address() const { return m_address; }
    std::string unit() const { return dotted(m_address); }

    // Sends "VERB UNIT ARGS" and waits for its "ok VERB"; false on "error ..." or silence.
    bool command(const std::string& verb, const std::string& args = {});
    // The first line from the start on that begins with prefix, waiting up to the time for it.
    std::optional<std::string> find_line(const std::string& prefix,
                                         std::chrono::milliseconds wait = std::chrono::seconds(60));
    // Waits until at least count lines end with suffix (the hex of a datagram), up to the time; returns how
    // many do then.
    std::size_t count_ending(const std::string& suffix, std::size_t count,
                             std::chrono::milliseconds wait = std::chrono::seconds(60));
    // The unit's file name as it stored it; none when it has no such file.
    std::optional<bytes> stored(const std::string& name);

private:
    void read_lines();

    std::uint32_t m_address;
    std::unique_ptr<krx::testing::peer_process> m_process;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::size_t m_answered = 0;
    bool m_ended = false;
};

// A unit as the configuration sees it.
class test_unit : public CUnitConfig::unit_interface {
public:
    test_unit(std::uint8_t type, std::uint32_t address, krx::com::com_ptr<IMoniker> moniker = {})
        : m_type(type), m_address(address), m_moniker(std::move(moniker)) {}
    std::u16string display_name() const override { return u"Hub-A"; }
    krx::com::com_ptr<IMoniker> moniker() const override { return m_moniker; }
    data::node_identity identity() const override { return {{m_type}, {m_address}}; }

private:
    std::uint8_t m_type;
    std::uint32_t m_address;
    krx::com::com_ptr<IMoniker> m_moniker;
};

// Every call of a transfer to its sink.
class recording_sink : public CComObjectRootEx<CComMultiThreadModel>, public ICallProgress {
public:
    BEGIN_COM_MAP(recording_sink)
    COM_INTERFACE_ENTRY(ICallProgress)
    END_COM_MAP()

    struct call {
        std::u16string text;
        ULONG current;
        ULONG total;
    };

    HRESULT OnProgress(LPCWSTR text, ULONG current, ULONG total) override;
    HRESULT OnComplete(HRESULT result) override;

    // Waits until OnComplete came; false when it did not within the time.
    bool wait_complete(std::chrono::milliseconds wait = std::chrono::seconds(60));
    // Waits until a progress call reports at least count blocks.
    bool wait_progress(ULONG count, std::chrono::milliseconds wait = std::chrono::seconds(60));

    std::vector<call> calls();
    HRESULT result();
    int completions();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<call> m_calls;
    HRESULT m_result = S_OK;
    int m_completions = 0;
    bool m_progress_after_complete = false;
};

// A configuration of unit with two files whose image is exactly image_size bytes (at least 40 + 2 * 64 + 2),
// and the given configuration version.
config_ptr make_config(std::shared_ptr<const CUnitConfig::unit_interface> unit, std::size_t image_size,
                       std::uint16_t major, std::uint16_t minor);
// The image of a configuration.
bytes image_of(CUnitConfig& config);

} // namespace transfer_test
