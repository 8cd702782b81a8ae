// The instance UIs of the bandwidth module's objects: each names its object (from the record it reads at
// most once a second, at once on Refresh), describes it by its string ids (the alternative wording on bit
// 31) and shows its icon. The manager's names are fixed texts.
#include "uis.h"

#include "bandwidth_resource_ids.h"

#include <bandwidth/value_texts.h>

#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/io/text/output_stream.h>

#include <Bandwidth/bandwidth.h>
#include <win/combaseapi.h>

#include <cstddef>
#include <string>

namespace bandwidth_console {

namespace {

namespace texts = bandwidth::text;

template <class I>
void release(I*& pointer) {
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

std::u16string take_text(LPWSTR& text) {
    std::u16string copy = text ? text : u"";
    CoTaskMemFree(text);
    text = nullptr;
    return copy;
}

std::u16string range_name(const RANGE& range) {
    return texts::range_text({range.Base, range.Top});
}

// The per-class parts: the server interface, its string and icon ids, and the name read from its record
// (every reference and task allocation in the record given back); or a fixed name that needs no read.
struct slot_traits {
    using server = ISlot;
    static constexpr UINT description = IDS_SLOT_DESCRIPTION;
    static constexpr UINT long_description = IDS_SLOT_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_SLOT;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(ISlot& slot) {
        SLOTDATA data{};
        com::check(slot.ReadData(&data));
        release(data.Allocator);
        return range_name(data.RANGE);
    }
};

struct pool_traits {
    using server = IPool;
    static constexpr UINT description = IDS_POOL_DESCRIPTION;
    static constexpr UINT long_description = IDS_POOL_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_POOL;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(IPool& pool) {
        POOLDATA data{};
        com::check(pool.ReadData(&data));
        return range_name(data.RANGE);
    }
};

struct transponder_traits {
    using server = ITransponder;
    static constexpr UINT description = IDS_TRANSPONDER_DESCRIPTION;
    static constexpr UINT long_description = IDS_TRANSPONDER_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_TRANSPONDER;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(ITransponder& transponder) {
        TRANSPONDERDATA data{};
        com::check(transponder.ReadData(&data));
        return take_text(data.Name);
    }
};

struct up_converter_traits {
    using server = IUpConverter;
    static constexpr UINT description = IDS_UP_CONVERTER_DESCRIPTION;
    static constexpr UINT long_description = IDS_UP_CONVERTER_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_UP_CONVERTER;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(IUpConverter& converter) {
        UPCONVERTERDATA data{};
        com::check(converter.ReadData(&data));
        return take_text(data.Name);
    }
};

struct down_converter_traits {
    using server = IDownConverter;
    static constexpr UINT description = IDS_DOWN_CONVERTER_DESCRIPTION;
    static constexpr UINT long_description = IDS_DOWN_CONVERTER_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_DOWN_CONVERTER;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(IDownConverter& converter) {
        DOWNCONVERTERDATA data{};
        com::check(converter.ReadData(&data));
        return take_text(data.Name);
    }
};

struct satellite_traits {
    using server = ISatellite;
    static constexpr UINT description = IDS_SATELLITE_DESCRIPTION;
    static constexpr UINT long_description = IDS_SATELLITE_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_SATELLITE;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(ISatellite& satellite) {
        SATELLITEDATA data{};
        com::check(satellite.ReadData(&data));
        CoTaskMemFree(data.Operator);
        CoTaskMemFree(data.Contact);
        return take_text(data.Name);
    }
};

struct antenna_traits {
    using server = IAntenna;
    static constexpr UINT description = IDS_ANTENNA_DESCRIPTION;
    static constexpr UINT long_description = IDS_ANTENNA_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_ANTENNA;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(IAntenna& antenna) {
        ANTENNADATA data{};
        com::check(antenna.ReadData(&data));
        CoTaskMemFree(data.Operator);
        CoTaskMemFree(data.Contact);
        CoTaskMemFree(data.Visibility.Items);
        CoTaskMemFree(data.BwRestriction.Items);
        return take_text(data.Name);
    }
};

struct carrier_traits {
    using server = ICarrier;
    static constexpr UINT description = IDS_CARRIER_DESCRIPTION;
    static constexpr UINT long_description = IDS_CARRIER_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_CARRIER;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(ICarrier& carrier) {
        CARRIERDATA data{};
        com::check(carrier.ReadData(&data));
        return texts::frequency_text(data.Center);
    }
};

struct antenna_link_traits {
    using server = IAntennaLink;
    static constexpr UINT description = IDS_ANTENNA_LINK_DESCRIPTION;
    static constexpr UINT long_description = IDS_ANTENNA_LINK_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_ANTENNA_LINK;
    static constexpr const WCHAR* fixed_name = u"AntennaLink";
    static std::u16string name(IAntennaLink& link) {
        ANTENNALINKDATA data{};
        com::check(link.ReadData(&data));
        release(data.Antenna0);
        release(data.Antenna1);
        return fixed_name;
    }
};

struct modem_link_traits {
    using server = IModemLink;
    static constexpr UINT description = IDS_MODEM_LINK_DESCRIPTION;
    static constexpr UINT long_description = IDS_MODEM_LINK_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_MODEM_LINK;
    static constexpr const WCHAR* fixed_name = u"ModemLink";
    static std::u16string name(IModemLink& link) {
        MODEMLINKDATA data{};
        com::check(link.ReadData(&data));
        release(data.Modulator);
        release(data.Demodulator);
        return fixed_name;
    }
};

void refuse_empty(UINT length) {
    if (length == 0)
        com::raise(E_INVALIDARG, nullptr);
}

// The UI of one object whose name comes from its record.
template <class Traits>
class CRecordUI : public CComObjectRootEx<CComSingleThreadModel>,
                  public CInstanceUI<CRecordUI<Traits>, typename Traits::server>,
                  public refresh_timer<CRecordUI<Traits>, 1>,
                  public IUIObjectImpl<CRecordUI<Traits>>,
                  public IInformationImpl<CRecordUI<Traits>> {
public:
    BEGIN_COM_MAP(CRecordUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    // Nobody listens to the object: the record is read again once it is a second old.
    bool is_live() const noexcept { return false; }
    void refresh() { m_name = Traits::name(*this->object()); }

    // The name through the checked stream: a name that does not fit fails with io::overflow. A fixed
    // name is cut to the buffer.
    void query_name(bool, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        if constexpr (Traits::fixed_name != nullptr) {
            std::u16string_view name = Traits::fixed_name;
            const std::size_t count = std::min<std::size_t>(name.size(), length - 1);
            name.copy(buffer, count);
            buffer[count] = 0;
        } else {
            this->check(false);
            io::text::output_stream<WCHAR> out(buffer, length);
            out.write(m_name.data(), m_name.size());
        }
    }
    void query_description(bool alternative, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        this->load_string(alternative ? Traits::long_description : Traits::description, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return this->load_icon(Traits::icon, cx, cy); }

private:
    std::u16string m_name;
};

// The manager's UI: fixed names, its description and icon.
class CManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CManagerUI, IBandwidthManager>,
                   public IInformationImpl<CManagerUI> {
public:
    BEGIN_COM_MAP(CManagerUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        load_string(alternative ? IDS_MANAGER_LONG_NAME : IDS_MANAGER_NAME, buffer, length);
    }
    void query_description(bool alternative, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        load_string(alternative ? IDS_MANAGER_LONG_DESCRIPTION : IDS_MANAGER_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_MANAGER, cx, cy); }
};

template <class Traits>
HRESULT create_record_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CRecordUI<Traits>, typename Traits::server>::create(object, outer, inner);
}

} // namespace

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerUI, IBandwidthManager>::create(object, outer, inner);
}
HRESULT create_satellite_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<satellite_traits>(object, outer, inner);
}
HRESULT create_antenna_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<antenna_traits>(object, outer, inner);
}
HRESULT create_transponder_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<transponder_traits>(object, outer, inner);
}
HRESULT create_pool_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<pool_traits>(object, outer, inner);
}
HRESULT create_slot_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<slot_traits>(object, outer, inner);
}
HRESULT create_up_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<up_converter_traits>(object, outer, inner);
}
HRESULT create_down_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<down_converter_traits>(object, outer, inner);
}
HRESULT create_antenna_link_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<antenna_link_traits>(object, outer, inner);
}
HRESULT create_modem_link_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<modem_link_traits>(object, outer, inner);
}
HRESULT create_carrier_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<carrier_traits>(object, outer, inner);
}

} // namespace bandwidth_console
