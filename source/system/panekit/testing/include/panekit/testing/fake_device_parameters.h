// A device's parameter block as the equipment server would give it, for the configuration tests: the block
// it holds, the results it answers, and every block written to it, in order.
#pragma once

#include <xolm/xolm.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace panekit::testing {

class fake_device_parameters : public CComObjectRootEx<CComSingleThreadModel>, public IDeviceParameterAccess {
public:
    BEGIN_COM_MAP(fake_device_parameters)
    COM_INTERFACE_ENTRY(IDeviceParameterAccess)
    END_COM_MAP()

    static krx::com::com_ptr<fake_device_parameters> make(std::vector<std::uint8_t> block) {
        CComObject<fake_device_parameters>* made = nullptr;
        CComObject<fake_device_parameters>::CreateInstance(&made);
        made->block = std::move(block);
        return krx::com::com_ptr<fake_device_parameters>(made);
    }

    HRESULT GetDeviceParameters(BYTE* data, ULONG size) override {
        ++gets;
        return give(get_result, data, size);
    }
    HRESULT ReadDeviceParameters(BYTE* data, ULONG size) override {
        ++reads;
        if (before_read)
            before_read(block);
        return give(read_result, data, size);
    }
    HRESULT WriteDeviceParameters(BYTE* data, ULONG size) override {
        if (!data)
            return E_POINTER;
        written.emplace_back(data, data + size);
        return write_result;
    }

    std::vector<std::uint8_t> block;
    HRESULT get_result = S_OK;
    HRESULT read_result = S_OK;
    HRESULT write_result = S_OK;
    // Runs before a read answers: the unit's values moving on.
    std::function<void(std::vector<std::uint8_t>&)> before_read;
    int gets = 0;
    int reads = 0;
    std::vector<std::vector<std::uint8_t>> written;

private:
    HRESULT give(HRESULT result, BYTE* data, ULONG size) {
        if (FAILED(result))
            return result;
        if (!data)
            return E_POINTER;
        if (size != block.size())
            return E_INVALIDARG;
        std::memcpy(data, block.data(), size);
        return result;
    }
};

} // namespace panekit::testing
