// A down-converter: the receive-side converter of an antenna, shifting the downlink RF it receives into its
// demodulators' IF.
#pragma once

#include "converter.h"

#include <bandwidth/rf_chain.h>

#include <string>

namespace bandwidth {

// A reference, so class_id below holds the address of class_ids::down_converter itself.
inline constexpr const CLSID& CLSID_downConverter = class_ids::down_converter;

// Owned form of DOWNCONVERTERDATA, so the name does not depend on the life of the caller's buffer.
struct down_converter_data {
    // The figures in this text repeat the defaults below: 1.2GHz is if_reference 1200000000 and
    // 12.275GHz is rf_reference 12275000000. Change them together.
    std::u16string name = u"Downconverter 1.2GHz<-12.275GHz";
    std::int32_t inversion = 0;
    std::int64_t if_reference = 1200000000;
    std::int64_t rf_reference = 12275000000;
    std::int64_t bandwidth = 500000000;

    static down_converter_data from(const DOWNCONVERTERDATA& data);
    // Lends name's buffer: the record is valid while this object lives and name is unchanged, and
    // its Name must not be freed.
    DOWNCONVERTERDATA view() const;
    // Gives data a Name in task memory that the caller frees; a Name already in data is
    // overwritten, not released.
    void copy_to(DOWNCONVERTERDATA& data) const;
    rf::converter_steps steps() const { return {inversion, if_reference, rf_reference, bandwidth}; }
};

// What the converter template takes of a down-converter.
struct down_converter_model {
    using converter_interface = IDownConverter;
    using events_interface = IDownConverterEvents;
    using data = down_converter_data;
    using data_record = DOWNCONVERTERDATA;
    using state_record = DOWNCONVERTERSTATE;
    using rf_record = DCRFDATA;
    using modem_interface = IKwsDemodulator;
    using site = CDemodulatorSite;
    static constexpr const IID* events_iid = &IID_IDownConverterEvents;
    static constexpr const IID* modem_iid = &IID_IKwsDemodulator;
    static constexpr const CLSID* class_id = &CLSID_downConverter;
    static constexpr auto create_moniker = &ICreateBandwidthMoniker::CreateDownConverterMoniker;
    static constexpr auto on_inserted = &IDownConverterEvents::OnDemodulatorInserted;
    static constexpr auto on_removed = &IDownConverterEvents::OnDemodulatorRemoved;
    static constexpr database_operation inserted = database_operation::demodulator_inserted;
    static constexpr database_operation removed = database_operation::demodulator_removed;
    static constexpr auto values = &down_converter_values;
    // down_converter_data has no power limit, unlike the data of an up-converter.
    static constexpr bool power_limited = false;
    static constexpr const char* word = "DownConverter";
    // Must agree with the "DownConverters" container that the inventory store reads and writes.
    static constexpr const char16_t* key_name = u"\\DownConverters\\";
    static constexpr const char16_t* sites_name = u"Demodulators";
    // The modem list of the state record.
    static constexpr auto modems = &DOWNCONVERTERSTATE::Demodulators;
    // "<RF> -> <IF>"
    static std::u16string invalid_text(const down_converter_data& data);
    // Defined in the source file, where antenna.h is included, so this header needs no full
    // CAntenna.
    static void remove_from(CAntenna& antenna, CDownConverter* converter);
};

// Passes itself and its model to CConverter, which does the shared work; what is left here is the
// interface map and the demodulator methods, which forward to the template's site list.
class CDownConverter : public CConverter<CDownConverter, down_converter_model> {
public:
    BEGIN_COM_MAP(CDownConverter)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IDownConverter)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CDownConverter)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IDownConverterEvents)
    END_CONNECTION_POINT_MAP()

    // IDownConverter: the demodulators; its other methods are the template's.
    HRESULT InsertDemodulator(IKwsDemodulator* Demodulator) override { return insert_site(Demodulator); }
    HRESULT RemoveDemodulator(IKwsDemodulator* Demodulator) override { return remove_site(Demodulator); }
};

// Keeps including files from instantiating the template themselves; one source file has to
// instantiate it explicitly.
extern template class CConverter<CDownConverter, down_converter_model>;

} // namespace bandwidth
