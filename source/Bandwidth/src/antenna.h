// An antenna: a ground antenna looking at one satellite, with its receive gain, the ranges it sees and must
// not use, and its up- and down-converters.
#pragma once

#include "inventory.h"
#include "properties_impl.h"

#include <bandwidth/rf_chain.h>

#include <modulekit/server_interfaces.h>
#include <xolm/xolm_shared.h>

#include <atomic>
#include <memory>
#include <vector>

namespace bandwidth {

inline constexpr const CLSID& CLSID_antenna = class_ids::antenna;

struct antenna_data {
    std::u16string name = u"unnamed";
    std::u16string operator_name = u"not specified";
    std::u16string contact = u"not specified";
    std::int16_t rx_gain = 0;
    std::vector<RANGE> visibility;
    std::vector<RANGE> restrictions;

    static antenna_data from(const ANTENNADATA& data);
    // Texts and ranges point into this object.
    ANTENNADATA view() const;
    // Texts and range arrays task-allocated for the caller (each array also when empty).
    void copy_to(ANTENNADATA& data) const;
};

class CAntenna : public CComObjectRootGlobalCS,
                 public tree_node<CAntenna, CSatellite>,
                 public IConnectionPointContainerImpl<CAntenna>,
                 public IConnectionPointImpl<CAntenna, &IID_IAntennaEvents>,
                 public IConnectionPointImpl<CAntenna, &IID_IUpConverterEvents>,
                 public IConnectionPointImpl<CAntenna, &IID_IDownConverterEvents>,
                 public IConnectionPointImpl<CAntenna, &IID_IPropertiesEvents>,
                 public IMonikerSource,
                 public IAntenna,
                 public IPersist,
                 public forwarded_services,
                 public properties_impl<CAntenna> {
public:
    BEGIN_COM_MAP(CAntenna)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IAntenna)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CAntenna)
    CONNECTION_POINT_ENTRY(IID_IAntennaEvents)
    CONNECTION_POINT_ENTRY(IID_IUpConverterEvents)
    CONNECTION_POINT_ENTRY(IID_IDownConverterEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease();

    // IMonikerSource: bw:antenna,<binding>; no module lock, no validity check.
    HRESULT GetMoniker(IMoniker** moniker) override;

    // IAntenna
    HRESULT GetParent(ISatellite** ppSatellite) override;
    HRESULT ReadData(ANTENNADATA* Data) override;
    HRESULT WriteData(ANTENNADATA* Data) override;
    HRESULT ReadState(UINT depth, ANTENNASTATE* State) override;
    HRESULT EnumUpConverters(IEnumUnknown** enumeration) override;
    HRESULT EnumDownConverters(IEnumUnknown** enumeration) override;
    HRESULT CreateUpConverter(UPCONVERTERDATA* upConverter, IUpConverter** ppUpConverter) override;
    HRESULT CreateDownConverter(DOWNCONVERTERDATA* downConverter, IDownConverter** ppDownConverter) override;
    HRESULT TransitionSatellite(ISatellite* oldSatellite, ISatellite* newSatellite) override;
    HRESULT Destroy() override;

    HRESULT GetClassID(CLSID* clsid) override;

    void check_valid() const;
    const antenna_data& data() const { return m_data; }
    // Stores the data and a new picture for the sites; under the module lock.
    void set_data(const antenna_data& data);
    // What the sites read of the antenna, without the module lock.
    std::shared_ptr<const rf::antenna_picture> picture() const { return m_picture.load(); }
    // New site pictures for every converter, after a change of the antenna or of its satellite's plan.
    void refresh_pictures();
    // Sets the parent and brings the converters' pictures up to date.
    void move_to(CSatellite* satellite);

    const std::vector<CUpConverter*>& up_converters() const { return m_up_converters; }
    const std::vector<CDownConverter*>& down_converters() const { return m_down_converters; }
    // Take a converter out of its list without releasing it: the caller takes the list's reference.
    void take_out(CUpConverter* converter) { std::erase(m_up_converters, converter); }
    void take_out(CDownConverter* converter) { std::erase(m_down_converters, converter); }
    // Loaded converters, appended in order; the lists take the references passed.
    void adopt(std::vector<CUpConverter*> up, std::vector<CDownConverter*> down);

    // Satellites\<n>\Antennas\<binding>
    std::u16string key_path() const;
    // Writes the antenna's values; deep: also its converter containers with every converter in full.
    void save(bool deep) const;
    void delete_key() const;
    void remove_up_converter(CUpConverter* converter);
    void remove_down_converter(CDownConverter* converter);
    // Lets the converters go: unbound, unlinked and released, the lists emptied.
    void unload_children();
    void read_state(UINT depth, ANTENNASTATE& state);

private:
    void refresh_sites();
    void invalidate_sites();

    antenna_data m_data;
    std::atomic<std::shared_ptr<const rf::antenna_picture>> m_picture{
        std::make_shared<const rf::antenna_picture>()};
    std::vector<CUpConverter*> m_up_converters;     // one reference each
    std::vector<CDownConverter*> m_down_converters; // one reference each
};

} // namespace bandwidth
