// KRX.ps: the proxy/stub library of the interfaces that every module shares and of the switching family.
// It holds no class and no type library, and exports the system's bind context, CreateKrxBindCtx, which
// the naming library defines.
#include "krx.h"
#include "service_contract.h"

#include <proxy/proxy_library.h>

#include <win/moniker.h>

#include <iterator>
#include <vector>

// Exported from here for the server, the modules and the operator programs.
extern "C" KRX_EXPORT HRESULT CreateKrxBindCtx(IUnknown* object, IBindCtx** bindContext);

namespace {

// The rows of the interfaces no file describes here, in the table's order (the first row's IID is the
// proxy/stub class id); the described ones follow from the generated rows.
constexpr krx::com::proxy_interface undescribed[] = {
    // The switching family.
    {u"IKwsModulatorEvents", proxy::guid("B4BEBD12-342D-4BC4-80EA-5B346E662257"), 5},
    {u"IKwsDemodulatorSite", proxy::guid("C0B5F715-B361-4615-87CD-65CC6A67FEFA"), 9},
    {u"IKwsIbModulator", proxy::guid("9D84861D-6944-40C4-923F-4895FB569305"), 14},
    {u"IKwsObUnit", proxy::guid("900A731F-2576-4425-9AAF-CAB9F3100A65"), 8},
    {u"IKwsIbModulatorSite", proxy::guid("078EB028-15D1-4168-ABCB-C26CC01C6D10"), 5},
    {u"IKwsModem", proxy::guid("5274CC44-553C-4A2A-95A6-989F64CFDDEF"), 8},
    {u"IKwsModule", proxy::guid("17416448-167A-443A-B50A-81F3FD2C1D2C"), 4},
    {u"IKwsIbModule", proxy::guid("2B6F5352-4C9F-44C8-A648-C417546F5376"), 12},
    {u"IKwsSlot", proxy::guid("6BF25956-748A-4C5D-910A-E75FFFEF0B6D"), 7},
    {u"IKwsObModule", proxy::guid("648F4058-A77B-43A4-B9B4-4ACA89C8C174"), 5},
    {u"IKwsModemSite", proxy::guid("1113125A-F596-441B-BFEE-A462A51B401D"), 7},
    {u"IKwsUnit", proxy::guid("C376C979-2E2E-42AC-99BF-AACB0F856F9A"), 6},
    {u"IKwsModulator", proxy::guid("979FAA83-D3BB-411B-BDF1-736733B068C7"), 12},
    {u"IKwsDemodulatorEvents", proxy::guid("90B25898-2D2C-4088-92F5-F3AB814184F8"), 5},
    {u"IKwsSlotProvider", proxy::guid("E89C2EB9-653D-4F2C-B24F-C944C9170572"), 8},
    {u"IKwsDemodulator", proxy::guid("BB4F7BCE-957E-492D-8BAC-4E3A9D0D9389"), 9},
    {u"IKwsSerialInterface", proxy::guid("33D15CDB-73F7-4464-AB28-ED319D30C6AB"), 6},
    {u"IKwsModulatorSite", proxy::guid("AB5E9CE4-BF52-4CC7-8F31-08B8C529A233"), 9},
    {u"IKwsObModem", proxy::guid("106317FE-9931-4DD1-9F28-C5041BBEDF80"), 4},
    // The interfaces that every module shares.
    {u"IContainedSite", proxy::guid("0788C100-949F-47DE-898F-A99D0C177A6A"), 7},
    {u"IRedundantDevice", proxy::guid("A5C94202-78E1-4798-9F24-AEFD2AC0165E"), 10},
    {u"IContained", proxy::guid("0788C102-949F-47DE-898F-A99D0C177A6A"), 6},
    {u"IContainerEvents", proxy::guid("0788C103-949F-47DE-898F-A99D0C177A6A"), 5},
    {u"IComLinkContainerEvents", proxy::guid("3A1D4D05-130A-42A2-988D-736446E49125"), 5},
    {u"IKrxAllocated", proxy::guid("9DEBE206-E72B-4779-8EEF-549D9F5084F2"), 5},
    {u"IKrxSearchContext", proxy::guid("71EA860C-280C-416D-AEBB-F0EE1D6A1DF4"), 4},
    {u"IExecutionContext", proxy::guid("6AFEC20D-9002-41F4-A5D1-3D09E50E5CD6"), 4},
    {u"IEnumRelated", proxy::guid("897EE514-089F-4F4B-817D-7E5B424F5CF9"), 7},
    {u"IIpHardwareModule", proxy::guid("6CFAA71D-B217-4404-BC9A-E9A18B4CC030"), 4},
    {u"ITask", proxy::guid("BF97E227-8ED4-4573-B966-CF99D0A28722"), 6},
    {u"IPropertiesEvents", proxy::guid("FADF3B2D-7EC0-4C01-B843-1E79FB05DDF8"), 6},
    {u"IComLinkContainer", proxy::guid("E4A44E39-0AA4-413F-90A9-2F9D28D24A4A"), 4},
    {u"IAlarmStatus", proxy::guid("530D1E4D-9891-44F6-BBCE-C63D2C2494AE"), 5},
    {u"IDropObject", proxy::guid("B9F1E54E-6DC8-4128-A3B0-BD8391B06D15"), 4},
    {u"IKrxSearchResult", proxy::guid("AB4EB953-3089-4445-A5CF-857F93D02A7F"), 5},
    {u"IFrame", proxy::guid("36B3BD60-9C55-11D3-B110-00105A202838"), 7},
    {u"IComLink", proxy::guid("B31DF566-6D72-4A0E-957D-ABEDAA4418F8"), 4},
    {u"IIpSubnet", proxy::guid("848A2867-1CA7-4348-A272-45F08E97A11C"), 7},
    {u"IGpsEvents", proxy::guid("B339046A-013C-4088-8318-B67341F482B3"), 4},
    {u"IGpsSource", proxy::guid("D6FBBA79-DDBD-419D-841D-09F0E3D68BDE"), 4},
    {u"IRelated", proxy::guid("56BD317B-0315-4D3A-B023-E2F35342E993"), 8},
    {u"IServiceSecurity", proxy::guid("E2191580-870C-4A9B-904B-69B6F935F63E"), 4},
    {u"IProperties", proxy::guid("B6DCFF80-57C5-4D23-9F18-74732558881B"), 17},
    {u"IIpNode", proxy::guid("40E18B85-6744-4EAD-A812-39F69607839C"), 6},
    {u"IPropertyBagEvents", proxy::guid("09D4A694-5D3F-4A66-A833-0D23402CD24C"), 4},
    {u"IStringTableProperty", proxy::guid("BF3C949D-91F5-4BB2-8BE4-D86D7D6BFCDF"), 7},
    {u"IKrxAllocator", proxy::guid("434D7DA2-6C76-47AA-843B-675B120D7CAA"), 5},
    {u"ICompositeTransaction", proxy::guid("89EE6BB8-1BF5-46BD-8FB4-739771BC3CFC"), 5},
    {u"IIpGateway", proxy::guid("EFBE02BB-AC57-4AEB-80AB-E59913DC33EC"), 7},
    {u"IIpHardwareModuleEvents", proxy::guid("486D12C6-1DCD-45CD-AA2D-3A3E147CB79B"), 6},
    {u"IAlarmStatusEvents", proxy::guid("6A3F16C8-E933-4E6E-9231-557ADA4DA12C"), 4},
    {u"INamedObject", proxy::guid("5561F2CF-BA88-4B37-9659-81CB0247E796"), 6},
    {u"ITransaction", proxy::guid("618AA3D3-048B-4154-8AA4-3FFEF9689BFE"), 4},
    {u"ITaskEvents", proxy::guid("69BE84EC-75FC-4D55-B1BE-CEF4005D45BF"), 5},
    {u"IRedundantHardwareEvents", proxy::guid("B55285F2-DCB7-4178-90D2-98FCB5C3207C"), 6},
    {u"IIpInterface", proxy::guid("178C3FFA-9189-41AB-AC0E-4BB6B18A4A79"), 7},
};

// The generated rows follow, the service-module contract's and the event log's interfaces among them:
// this library carries their proxies and stubs, so their rows name its proxy/stub class.
krx::com::proxy_table interfaces() {
    static const std::vector<krx::com::proxy_interface> rows = [] {
        std::vector<krx::com::proxy_interface> all(std::begin(undescribed), std::end(undescribed));
        for (krx::com::proxy_table generated : {service_contract_proxy_table(), krx_ps_proxy_table()})
            all.insert(all.end(), generated.begin(), generated.end());
        return all;
    }();
    return rows;
}

void register_interfaces() {
    service_contract_register_interfaces();
    krx_ps_register_interfaces();
}

// The AppID keys name the Windows file "KRX.ps.DLL"; the file here is KRX.ps.so.
proxy::library description() {
    return {
        .name = u"KRX.ps",
        .file_key = u"KRX.ps.DLL",
        .app_id = proxy::guid("190B2360-1AA6-4E95-857E-50F4251608D0"),
        .app_id_keys = true,
        .event_source = nullptr,
        .moniker_class = nullptr,
        .type_library = nullptr,
        .interfaces = interfaces(),
        .describe = &register_interfaces,
    };
}

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS({}, description())
