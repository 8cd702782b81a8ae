// An up-converter: the transmit-side converter of an antenna, shifting its modulators' IF into the
// satellite's uplink RF, with the power limit of the modulators placed on it.
#pragma once

#include "converter.h"

#include <bandwidth/rf_chain.h>

#include <string>

namespace bandwidth {

inline constexpr const CLSID& CLSID_upConverter = class_ids::up_converter;

struct up_converter_data {
    std::u16string name = u"Upconverter 14.25GHz<-1.2GHz";
    std::int32_t inversion = 0;
    std::int64_t if_reference = 1200000000;
    std::int64_t rf_reference = 14250000000;
    std::int64_t bandwidth = 500000000;
    std::int16_t power_limit = 0;

    static up_converter_data from(const UPCONVERTERDATA& data);
    UPCONVERTERDATA view() const;
    void copy_to(UPCONVERTERDATA& data) const;
    rf::converter_steps steps() const { return {inversion, if_reference, rf_reference, bandwidth}; }
};

// What the converter template takes of an up-converter.
struct up_converter_model {
    using converter_interface = IUpConverter;
    using events_interface = IUpConverterEvents;
    using data = up_converter_data;
    using data_record = UPCONVERTERDATA;
    using state_record = UPCONVERTERSTATE;
    using rf_record = UCRFDATA;
    using modem_interface = IKwsModulator;
    using site = CModulatorSite;
    static constexpr const IID* events_iid = &IID_IUpConverterEvents;
    static constexpr const IID* modem_iid = &IID_IKwsModulator;
    static constexpr const CLSID* class_id = &CLSID_upConverter;
    static constexpr auto create_moniker = &ICreateBandwidthMoniker::CreateUpConverterMoniker;
    static constexpr auto on_inserted = &IUpConverterEvents::OnModulatorInserted;
    static constexpr auto on_removed = &IUpConverterEvents::OnModulatorRemoved;
    static constexpr database_operation inserted = database_operation::modulator_inserted;
    static constexpr database_operation removed = database_operation::modulator_removed;
    static constexpr auto values = &up_converter_values;
    static constexpr bool power_limited = true;
    static constexpr const char* word = "UpConverter";
    static constexpr const char16_t* key_name = u"\\UpConverters\\";
    static constexpr const char16_t* sites_name = u"Modulators";
    // The modem list of the state record.
    static constexpr auto modems = &UPCONVERTERSTATE::Modulators;
    // "<IF> -> <RF>"
    static std::u16string invalid_text(const up_converter_data& data);
    static void remove_from(CAntenna& antenna, CUpConverter* converter);
};

class CUpConverter : public CConverter<CUpConverter, up_converter_model> {
public:
    BEGIN_COM_MAP(CUpConverter)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IUpConverter)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CUpConverter)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IUpConverterEvents)
    END_CONNECTION_POINT_MAP()

    // IUpConverter: the modulators; its other methods are the template's.
    HRESULT InsertModulator(IKwsModulator* Modulator) override { return insert_site(Modulator); }
    HRESULT RemoveModulator(IKwsModulator* Modulator) override { return remove_site(Modulator); }
};

extern template class CConverter<CUpConverter, up_converter_model>;

} // namespace bandwidth
