// "Distribution List" (template 213): one distribution list's destination, name and sites.
#include "distribution_page.h"

#include <panekit/panekit.h>

#include <foundation/com/error.h>

#include <Onchannel/onchannel.h>
#include <inband/inband_subnet.h>
#include <modulekit/bind_context.h>
#include <modulekit/service_contract.h>
#include <win/commctrl.h>

namespace onchannel_console {

using krx::com::com_ptr;

namespace {

constexpr const WCHAR* invalid_subnet = u"invalid subnet";

// A managed subnet with the in-band extension.
BOOL in_band_subnet(void*, IUnknown* object) {
    com_ptr<IManagedSubnet> subnet;
    if (!object || FAILED(object->QueryInterface(IID_IManagedSubnet, subnet.put_void())) || !subnet)
        return FALSE;
    com_ptr<IOnchannelSubnet> extension;
    return SUCCEEDED(
               subnet->FindExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, extension.put_void())) &&
                   extension
               ? TRUE
               : FALSE;
}

// The display name of an object's UI.
std::u16string name_of(IUnknown* object) {
    com_ptr<ui::IInformation> information;
    com::check(QueryInstanceUI(object, ui::IID_IInformation, information.put_void()));
    if (!information)
        throw bad_pointer{};
    WCHAR name[260] = {};
    com::check(information->QueryName(0, name, 260));
    name[259] = 0;
    return name;
}

} // namespace

void CDistributionListDlg::on_init_dialog() {
    HWND sites = GetDlgItem(m_hWnd, IDC_DISTRIBUTION_LIST);
    SendMessageW(sites, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = 80;
    column.pszText = const_cast<WCHAR*>(u"Site");
    SendMessageW(sites, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    EnableWindow(GetDlgItem(m_hWnd, IDC_DESTINATION), m_new ? TRUE : FALSE);
}

void CDistributionListDlg::load_controls() {
    m_current = IDC_LIST_NAME;
    SetDlgItemTextW(m_hWnd, IDC_LIST_NAME, list.name.c_str());
    m_current = IDC_DESTINATION;
    SendDlgItemMessageW(m_hWnd, IDC_DESTINATION, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    SendDlgItemMessageW(m_hWnd, IDC_DISTRIBUTION_LIST, LVM_DELETEALLITEMS, 0, 0);
    m_current = IDC_DISTRIBUTION_LIST;
    com_ptr<IBindCtx> context;
    if (m_manager)
        CreateKrxBindCtx(m_manager.get(), context.put());
    for (const auto& site : list.sites)
        add_site_row(site.get(), context.get());
}

// A site's row: the name of the subnet its moniker binds to, "invalid subnet" when it does not.
void CDistributionListDlg::add_site_row(IMoniker* site, IBindCtx* context) {
    std::u16string name = invalid_subnet;
    com_ptr<IUnknown> object;
    if (site && context && SUCCEEDED(site->BindToObject(context, nullptr, IID_IUnknown, object.put_void())) &&
        object)
        com::ignore_errors([&] { name = name_of(object.get()); });
    HWND sites = GetDlgItem(m_hWnd, IDC_DISTRIBUTION_LIST);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageW(sites, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = name.data();
    SendMessageW(sites, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void CDistributionListDlg::save_controls() {
    m_current = IDC_LIST_NAME;
    WCHAR name[260] = {};
    GetDlgItemTextW(m_hWnd, IDC_LIST_NAME, name, 260);
    m_current = IDC_DESTINATION;
    DWORD value = 0;
    SendDlgItemMessageW(m_hWnd, IDC_DESTINATION, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
    list.name = name;
    if (m_new)
        address = value;
}

bool CDistributionListDlg::on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return false;
    if (LOWORD(wParam) == IDC_ADD_SITE) {
        add_site();
        return true;
    }
    if (LOWORD(wParam) == IDC_REMOVE_SITE) {
        remove_site();
        return true;
    }
    return false;
}

// A subnet with the in-band extension picked below the subnet manager; a failure shows in a box and the
// site list stays as it was.
void CDistributionListDlg::add_site() {
    try {
        SELECTOBJECTTYPE type{GUID_NULL, u"Onchannel Subnet", in_band_subnet, nullptr};
        SELECTOBJECTINFO info{};
        info.root = m_manager.get();
        info.type_count = 1;
        info.types = &type;
        com_ptr<IUnknown> chosen;
        if (com::check(SelectObjectDialog(m_hWnd, &info, chosen.put())) != S_OK || !chosen)
            return;
        com_ptr<IMonikerSource> source;
        com::check(chosen->QueryInterface(IID_IMonikerSource, source.put_void()));
        com_ptr<IMoniker> moniker;
        com::check(source->GetMoniker(moniker.put()));
        if (!moniker)
            throw bad_pointer{};
        const std::u16string name = name_of(chosen.get());
        HWND sites = GetDlgItem(m_hWnd, IDC_DISTRIBUTION_LIST);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(SendMessageW(sites, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = const_cast<WCHAR*>(name.c_str());
        SendMessageW(sites, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        list.sites.push_back(moniker);
    } catch (const ::error& e) {
        ui::show_error(m_hWnd, u"Add Site Failed", e);
    }
}

void CDistributionListDlg::remove_site() {
    HWND sites = GetDlgItem(m_hWnd, IDC_DISTRIBUTION_LIST);
    const auto row = static_cast<int>(
        SendMessageW(sites, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), static_cast<LPARAM>(LVNI_SELECTED)));
    if (row < 0 || static_cast<std::size_t>(row) >= list.sites.size())
        return;
    list.sites.erase(list.sites.begin() + row);
    SendMessageW(sites, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
}

} // namespace onchannel_console
