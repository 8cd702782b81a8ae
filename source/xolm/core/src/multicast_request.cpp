#include <xolm/core/multicast_request.h>

#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>

#include <algorithm>
#include <vector>

namespace tarnwick::mcm {

namespace {

constexpr std::size_t header_size = 3;
constexpr std::size_t count_offset = 2;

struct record_place {
    std::size_t begin;     // the address count
    std::size_t addresses; // n
    std::size_t end;       // past the last block
};

// Every record's place, checked against the datagram before anything moves.
std::vector<record_place> walk(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_size)
        throw buffer_overflow();
    std::vector<record_place> records;
    std::size_t at = header_size;
    for (unsigned i = 0; i < bytes[count_offset]; ++i) {
        if (bytes.size() - at < 1)
            throw buffer_overflow();
        const std::size_t n = bytes[at];
        const std::size_t length_at = at + 1 + 4 * n;
        if (bytes.size() < length_at + 2)
            throw buffer_overflow();
        const std::size_t length = load_u16(&bytes[length_at]);
        const std::size_t end = length_at + 2 + length;
        if (length < 1 || end > bytes.size())
            throw buffer_overflow();
        records.push_back({at, n, end});
        at = end;
    }
    return records;
}

} // namespace

std::size_t prune_request(datagram& request, std::uint32_t address) {
    const std::vector<record_place> records = walk(request.bytes());
    std::size_t remaining = records.size();
    // Back to front, so that the places of the records not yet pruned stay valid.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        std::uint8_t* const begin = request.begin + record->begin;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < record->addresses; ++i) {
            std::uint8_t* const from = begin + 1 + 4 * i;
            if (load_u32(from) != address)
                std::copy(from, from + 4, begin + 1 + 4 * kept++);
        }
        if (kept == record->addresses)
            continue;
        std::uint8_t* const record_end = request.begin + record->end;
        if (kept == 0) {
            request.end = std::copy(record_end, request.end, begin);
            --request.begin[count_offset];
            --remaining;
        } else {
            begin[0] = static_cast<std::uint8_t>(kept);
            request.end = std::copy(begin + 1 + 4 * record->addresses, request.end, begin + 1 + 4 * kept);
        }
    }
    return remaining;
}

} // namespace tarnwick::mcm
