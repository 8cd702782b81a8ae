// The adapter list of the machine, laid out in the caller's buffer.
#include "posix_socket.h"

#include <win/iphlpapi.h>
#include <win/winsock2.h>

#include <algorithm>
#include <cstring>

namespace {

void write_address(IP_ADDR_STRING& out, std::uint32_t address, std::uint32_t mask) {
    in_addr a{};
    a.s_addr = address;
    std::strncpy(out.IpAddress.String, inet_ntoa(a), sizeof out.IpAddress.String - 1);
    a.s_addr = mask;
    std::strncpy(out.IpMask.String, inet_ntoa(a), sizeof out.IpMask.String - 1);
}

// Cuts text that does not fit and terminates it in every case. size must be at least 1, since size
// - 1 would wrap at 0.
void copy_text(char* out, std::size_t size, const std::string& text) {
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO pAdapterInfo, PULONG pOutBufLen) {
    if (!pOutBufLen)
        return ERROR_INVALID_PARAMETER;
    std::vector<krx::platform::posix::interface_info> interfaces;
    if (int err = krx::platform::posix::list_interfaces(interfaces))
        return krx::platform::win32_from_errno(err);
    if (interfaces.empty())
        return ERROR_NO_DATA;

    // The adapters first, then the second and later addresses of each, which the lists chain to.
    std::size_t extra = 0;
    // Adapters with 0, 1 and 3 addresses add 0, 0 and 2. The test keeps the unsigned subtraction
    // from wrapping for an adapter without addresses.
    for (const auto& info : interfaces)
        extra += info.addresses.size() > 1 ? info.addresses.size() - 1 : 0;
    std::size_t needed = interfaces.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
    if (!pAdapterInfo || *pOutBufLen < needed) {
        *pOutBufLen = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }

    // Later steps rely on these zeros: they end the address chains, terminate the address text and
    // leave the DHCP, WINS and lease fields empty.
    std::memset(pAdapterInfo, 0, needed);
    // One cursor serves all adapters: it starts just past the last adapter and moves on by one
    // entry per extra address, which matches the count in extra.
    auto* more = reinterpret_cast<IP_ADDR_STRING*>(pAdapterInfo + interfaces.size());
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        const auto& info = interfaces[i];
        IP_ADAPTER_INFO& adapter = pAdapterInfo[i];
        adapter.Next = i + 1 < interfaces.size() ? &pAdapterInfo[i + 1] : nullptr;
        adapter.ComboIndex = info.index;
        adapter.Index = info.index;
        copy_text(adapter.AdapterName, sizeof adapter.AdapterName, info.name);
        copy_text(adapter.Description, sizeof adapter.Description, info.name);
        adapter.AddressLength = static_cast<UINT>(
            std::min<std::size_t>(info.hardware_address.size(), MAX_ADAPTER_ADDRESS_LENGTH));
        std::memcpy(adapter.Address, info.hardware_address.data(), adapter.AddressLength);
        adapter.Type = info.ethernet ? MIB_IF_TYPE_ETHERNET : MIB_IF_TYPE_OTHER;
        if (info.addresses.empty()) {
            write_address(adapter.IpAddressList, 0, 0);
        } else {
            write_address(adapter.IpAddressList, info.addresses[0].first, info.addresses[0].second);
            // last trails the chain's end. With addresses A, B and C, A sits in the adapter itself
            // and links to B, then B to C, whose Next stays null.
            IP_ADDR_STRING* last = &adapter.IpAddressList;
            for (std::size_t a = 1; a < info.addresses.size(); ++a) {
                write_address(*more, info.addresses[a].first, info.addresses[a].second);
                last->Next = more;
                last = more++;
            }
        }
        adapter.CurrentIpAddress = &adapter.IpAddressList;
        write_address(adapter.GatewayList, 0, 0);
        write_address(adapter.DhcpServer, 0, 0);
        write_address(adapter.PrimaryWinsServer, 0, 0);
        write_address(adapter.SecondaryWinsServer, 0, 0);
    }
    return ERROR_SUCCESS;
}
