// A small configuration for the parameter view's tests: groups of integer or option parameters (an edited
// and a current value each, a limit above which Validate refuses the value, composites with elements),
// one connection point for its events, and a journal of the calls the view made, in order.
#pragma once

#include <krx-ctrls/configuration.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/ocidl.h>
#include <krx/testing/ole_notimpl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace krx_ctrls_testing {

using journal = std::vector<std::string>;

// Text that does not fit is cut and still ends in a null, with S_OK: "above 5" into four
// characters gives "abo". Zero length is refused first because length - 1 would wrap round.
inline HRESULT copy_text(const std::u16string& text, WCHAR* buffer, std::size_t length) {
    if (!buffer || length == 0)
        return E_POINTER;
    const std::size_t n = std::min(text.size(), length - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return S_OK;
}

// The dirty flag is stored, not worked out when asked for, so a test that writes edited or current
// directly sees the old flag until Compare, Reload, Parse or SetSelection runs. Which optional
// interfaces it answers depends on whether options and elements are empty at the time of the
// query.
class fake_parameter : public CComObjectRootEx<CComSingleThreadModel>,
                       public ui::config::IParameter,
                       public ui::config::IStringFormat,
                       public ui::config::IOptionFormat,
                       public ui::config::IParameterGroup {
public:
    BEGIN_COM_MAP(fake_parameter)
    COM_INTERFACE_ENTRY(ui::config::IParameter)
    COM_INTERFACE_ENTRY(ui::config::IStringFormat)
    COM_INTERFACE_ENTRY_FUNC(ui::config::IID_IOptionFormat, 0, options_entry)
    COM_INTERFACE_ENTRY_FUNC(ui::config::IID_IParameterGroup, 0, elements_entry)
    END_COM_MAP()

    static krx::com::com_ptr<fake_parameter> make(journal* calls, std::u16string name, LONG value,
                                                  std::vector<std::u16string> options = {}) {
        CComObject<fake_parameter>* made = nullptr;
        CComObject<fake_parameter>::CreateInstance(&made);
        made->calls = calls;
        made->name = std::move(name);
        // Both values start equal, which agrees with dirty being false. With options, the value is
        // an index into them.
        made->edited = made->current = value;
        made->options = std::move(options);
        // CreateInstance hands out an object with no references; the returned pointer takes the
        // first one.
        return krx::com::com_ptr<fake_parameter>(made);
    }
    // Called by the COM map for IOptionFormat, so only a parameter with options answers it. A map
    // function fills the result itself, hence its own AddRef.
    static HRESULT options_entry(void* self, REFIID, void** result, DWORD_PTR) {
        auto* me = static_cast<fake_parameter*>(self);
        *result = nullptr;
        if (me->options.empty())
            return E_NOINTERFACE;
        *result = static_cast<ui::config::IOptionFormat*>(me);
        me->AddRef();
        return S_OK;
    }
    // Only a composite answers IParameterGroup. make takes no elements, so a test adds them before
    // the view queries the parameter.
    static HRESULT elements_entry(void* self, REFIID, void** result, DWORD_PTR) {
        auto* me = static_cast<fake_parameter*>(self);
        *result = nullptr;
        if (me->elements.empty())
            return E_NOINTERFACE;
        *result = static_cast<ui::config::IParameterGroup*>(me);
        me->AddRef();
        return S_OK;
    }

    void note(const std::string& call) {
        // Characters are narrowed one by one, so names should be plain ASCII. SetDirty on a
        // parameter named A is kept as "A.SetDirty".
        if (calls)
            calls->push_back(std::string(name.begin(), name.end()) + "." + call);
    }

    // IParameter
    HRESULT GetName(WCHAR* buffer, UINT length) override { return copy_text(name, buffer, length); }
    // Marks the parameter without touching its values, so the next Reload keeps the edited value
    // even if current has moved.
    HRESULT SetDirty() override {
        note("SetDirty");
        dirty = true;
        return S_OK;
    }
    HRESULT Compare() override {
        note("Compare");
        dirty = edited != current;
        return S_OK;
    }
    HRESULT Reload() override {
        note("Reload");
        // The flag decides, not the values. With edited 5 and current changed to 8, a clean
        // parameter takes 8; a dirty one keeps 5 and stays dirty. A dirty one whose values are
        // equal becomes clean.
        if (!dirty)
            edited = current;
        dirty = edited != current;
        return S_OK;
    }
    HRESULT Validate() override {
        note("Validate");
        // The limit itself passes: with 1000, the value 1000 is accepted and 1001 is not. The
        // refusal shows only in GetFlags, as the result is S_OK either way, and it stays until the
        // next Validate.
        error = edited > limit;
        return S_OK;
    }
    // Built from the fields at each call: a dirty, editable parameter without error or status
    // gives 0x1 + 0x2 + 0x4 = 0x7. Bit 0x40 needs both has_status and a nonzero edited value.
    HRESULT GetFlags(LONG* flags) override {
        *flags = 0x1 | (dirty ? 0x2 : 0) | (editable ? 0x4 : 0) | (error ? 0x10 : 0) |
                 (has_status ? 0x20 : 0) | (has_status && edited != 0 ? 0x40 : 0);
        return S_OK;
    }
    HRESULT GetErrorText(WCHAR* buffer, int length) override {
        // Only the last decimal digit of the limit is shown: limit 5 reads "above 5", the default
        // 1000 reads "above 0".
        return copy_text(u"above " + std::u16string(1, char16_t(u'0' + limit % 10)), buffer,
                         static_cast<std::size_t>(length));
    }
    // The answer is the same whatever has_status says; that field only shows in GetFlags.
    HRESULT GetStatus(LONG* status) override {
        *status = 0;
        return S_FALSE;
    }
    // IStringFormat
    HRESULT Parse(const WCHAR** text) override {
        // Noted before any check, so the journal also holds the attempts that fail.
        note("Parse");
        if (!options.empty())
            return E_NOTIMPL;
        const WCHAR* at = *text;
        LONG value = 0;
        bool digits = false;
        // Reads unsigned decimal digits only: "305" goes 3, 30, 305. Signs and leading spaces are
        // not skipped.
        for (; *at >= u'0' && *at <= u'9'; ++at, digits = true)
            value = value * 10 + (*at - u'0');
        // Without a leading digit the values, the flag and the caller's pointer all stay as they
        // were.
        if (!digits)
            return E_INVALIDARG;
        // Parsing stops at the first other character and still succeeds: "12ab" stores 12 and
        // leaves the pointer at "ab", so the caller must look at what remains.
        edited = value;
        dirty = edited != current;
        *text = at;
        return S_OK;
    }
    HRESULT Format(WCHAR* buffer, int length) override {
        // An option parameter formats as its option's text, or as empty text when the value is no
        // valid index.
        if (!options.empty())
            return copy_text(
                edited >= 0 && static_cast<std::size_t>(edited) < options.size() ? options[edited] : u"",
                buffer, static_cast<std::size_t>(length));
        std::u16string text;
        for (char c : std::to_string(edited))
            text += static_cast<char16_t>(c);
        return copy_text(text, buffer, static_cast<std::size_t>(length));
    }
    // IOptionFormat: the value is the option's index.
    HRESULT GetOptionCount(LONG* count) override {
        *count = static_cast<LONG>(options.size());
        return S_OK;
    }
    HRESULT GetOptionText(LONG index, WCHAR* buffer, int length) override {
        if (index < 0 || static_cast<std::size_t>(index) >= options.size())
            return E_INVALIDARG;
        return copy_text(options[static_cast<std::size_t>(index)], buffer, static_cast<std::size_t>(length));
    }
    // A value outside the options gives -1 with S_OK: with three options, 2 is answered as 2 and 3
    // as -1.
    HRESULT GetSelection(LONG* index) override {
        *index = edited >= 0 && static_cast<std::size_t>(edited) < options.size() ? edited : -1;
        return S_OK;
    }
    HRESULT SetSelection(LONG index) override {
        note("SetSelection");
        // A refused index leaves the value and the flag unchanged, though the call is already in
        // the journal.
        if (index < 0 || static_cast<std::size_t>(index) >= options.size())
            return E_INVALIDARG;
        edited = index;
        dirty = edited != current;
        return S_OK;
    }
    // IParameterGroup over the elements.
    HRESULT EnumParameters(ui::config::IEnumParameter** result) override;

    // Not owned: the journal must outlive the calls made on this parameter. Null records nothing.
    journal* calls = nullptr;
    std::u16string name;
    LONG edited = 0;
    LONG current = 0;
    LONG limit = 1000;
    bool dirty = false;
    bool error = false;
    bool editable = true;
    bool has_status = false;
    // Once filled, Parse refuses text and edited is read as an index.
    std::vector<std::u16string> options;
    std::vector<krx::com::com_ptr<fake_parameter>> elements;
};

// An enumerator over a snapshot of parameters.
class parameter_list : public CComObjectRootEx<CComSingleThreadModel>, public ui::config::IEnumParameter {
public:
    BEGIN_COM_MAP(parameter_list)
    COM_INTERFACE_ENTRY(ui::config::IEnumParameter)
    END_COM_MAP()

    HRESULT Next(ULONG count, ui::config::IParameter** items, ULONG* fetched) override {
        ULONG given = 0;
        while (given < count && at < items_held.size()) {
            items[given] = items_held[at++].get();
            // Each item handed out carries a reference that the caller must release.
            items[given++]->AddRef();
        }
        if (fetched)
            *fetched = given;
        // S_FALSE means fewer than asked for. With three items, Next(2) gives two and S_OK, then
        // one and S_FALSE; a call that takes exactly the last items still returns S_OK.
        return given == count ? S_OK : S_FALSE;
    }

    std::vector<krx::com::com_ptr<ui::config::IParameter>> items_held;
    std::size_t at = 0;
};

// The list copies the pointers, so parameters added or removed later do not disturb a running
// enumeration, while changes to the parameters themselves are seen. The result is written only on
// success.
template <class Items>
HRESULT enumerate_parameters(const Items& parameters, ui::config::IEnumParameter** result) {
    CComObject<parameter_list>* list = nullptr;
    if (HRESULT hr = CComObject<parameter_list>::CreateInstance(&list); FAILED(hr))
        return hr;
    for (const auto& p : parameters)
        list->items_held.push_back(krx::com::com_ptr<ui::config::IParameter>(p.get()));
    *result = list;
    list->AddRef();
    return S_OK;
}

// Defined here because it needs enumerate_parameters, which comes after the class.
inline HRESULT fake_parameter::EnumParameters(ui::config::IEnumParameter** result) {
    return enumerate_parameters(elements, result);
}

class fake_group : public CComObjectRootEx<CComSingleThreadModel>, public ui::config::IGroup {
public:
    BEGIN_COM_MAP(fake_group)
    COM_INTERFACE_ENTRY(ui::config::IGroup)
    COM_INTERFACE_ENTRY_FUNC(ui::config::IID_IParameterGroup, 0, parameters_entry)
    END_COM_MAP()

    static krx::com::com_ptr<fake_group> make(std::u16string name, bool lists = true) {
        CComObject<fake_group>* made = nullptr;
        CComObject<fake_group>::CreateInstance(&made);
        made->name = std::move(name);
        made->lists = lists;
        return krx::com::com_ptr<fake_group>(made);
    }
    // With lists false the query for IParameterGroup fails, although EnumParameters can still be
    // called through IGroup.
    static HRESULT parameters_entry(void* self, REFIID, void** result, DWORD_PTR) {
        auto* me = static_cast<fake_group*>(self);
        *result = nullptr;
        if (!me->lists)
            return E_NOINTERFACE;
        *result = static_cast<ui::config::IParameterGroup*>(me);
        me->AddRef();
        return S_OK;
    }

    HRESULT EnumParameters(ui::config::IEnumParameter** result) override {
        return enumerate_parameters(parameters, result);
    }
    HRESULT GetName(WCHAR* buffer, UINT length) override { return copy_text(name, buffer, length); }

    std::u16string name;
    bool lists = true;
    std::vector<krx::com::com_ptr<fake_parameter>> parameters;
};

// Follows the same rules as parameter_list: referenced items, an optional count, and S_FALSE when
// it runs short.
class group_list : public CComObjectRootEx<CComSingleThreadModel>, public ui::config::IEnumGroup {
public:
    BEGIN_COM_MAP(group_list)
    COM_INTERFACE_ENTRY(ui::config::IEnumGroup)
    END_COM_MAP()

    HRESULT Next(ULONG count, ui::config::IGroup** items, ULONG* fetched) override {
        ULONG given = 0;
        while (given < count && at < groups.size()) {
            items[given] = groups[at++].get();
            items[given++]->AddRef();
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    std::vector<krx::com::com_ptr<fake_group>> groups;
    std::size_t at = 0;
};

// The configuration and its one connection point, for IConfigurationEvents.
class fake_configuration : public CComObjectRootEx<CComSingleThreadModel>,
                           public ui::config::IConfiguration,
                           public krx::testing::notimpl<IConnectionPointContainer>,
                           public krx::testing::notimpl<IConnectionPoint> {
public:
    // IConnectionPoint is left out of the map, so it is reached through FindConnectionPoint, not
    // by QueryInterface.
    BEGIN_COM_MAP(fake_configuration)
    COM_INTERFACE_ENTRY(ui::config::IConfiguration)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    static krx::com::com_ptr<fake_configuration> make() {
        CComObject<fake_configuration>* made = nullptr;
        CComObject<fake_configuration>::CreateInstance(&made);
        return krx::com::com_ptr<fake_configuration>(made);
    }

    // IConfiguration
    HRESULT GetFlags(LONG* value) override {
        *value = flags;
        return S_OK;
    }
    // Copies edited to current for the groups' direct parameters, not for the elements of
    // composites. The dirty flags are left alone: after applying 5 over 3 both values are 5, and
    // the flag clears only at the next Compare or Reload. No event is fired.
    HRESULT Apply() override {
        calls.push_back("Apply");
        for (const auto& group : groups)
            for (const auto& p : group->parameters)
                p->current = p->edited;
        return S_OK;
    }
    // The reverse copy, with the same reach: edited 5 over current 3 goes back to 3, and the flags
    // again wait for a Compare or Reload.
    HRESULT Revert() override {
        calls.push_back("Revert");
        for (const auto& group : groups)
            for (const auto& p : group->parameters)
                p->edited = p->current;
        return S_OK;
    }
    HRESULT Refresh() override {
        calls.push_back("Refresh");
        // No value changes; a test sets refresh_result to a failure to see how the view takes it.
        return refresh_result;
    }
    HRESULT EnumGroups(ui::config::IEnumGroup** result) override {
        CComObject<group_list>* list = nullptr;
        if (HRESULT hr = CComObject<group_list>::CreateInstance(&list); FAILED(hr))
            return hr;
        // A copy of the group pointers, so the enumeration keeps its own list and position.
        list->groups = groups;
        *result = list;
        list->AddRef();
        return S_OK;
    }

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        *point = nullptr;
        if (!IsEqualIID(iid, ui::config::IID_IConfigurationEvents))
            return CONNECT_E_NOCONNECTION;
        *point = this;
        // The point is the configuration itself, so a caller holding the point keeps the whole
        // configuration alive.
        AddRef();
        return S_OK;
    }
    // IConnectionPoint: one sink.
    HRESULT GetConnectionInterface(IID* iid) override {
        *iid = ui::config::IID_IConfigurationEvents;
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        // The result of the query is not needed: whether events was filled decides the answer
        // below. The sink stays referenced until Unadvise.
        sink->QueryInterface(ui::config::IID_IConfigurationEvents, events.put_void());
        *cookie = 7;
        return events ? S_OK : CONNECT_E_CANNOTCONNECT;
    }
    HRESULT Unadvise(DWORD cookie) override {
        // The cookie must be the constant that Advise gives out. A second Unadvise fails, as the
        // sink is already gone.
        if (cookie != 7 || !events)
            return CONNECT_E_NOCONNECTION;
        events.reset();
        return S_OK;
    }

    // The values changed behind the view: its sink hears of it.
    void fire_changed() {
        // Does nothing before Advise or after Unadvise. A test changes the values first, since the
        // sink is called before this returns.
        if (events)
            events->Changed();
    }

    LONG flags = 0x7;
    HRESULT refresh_result = S_OK;
    // Parameters made with this journal's address record their calls between the configuration's
    // own, in one common order.
    journal calls;
    std::vector<krx::com::com_ptr<fake_group>> groups;
    krx::com::com_ptr<ui::config::IConfigurationEvents> events;
};

} // namespace krx_ctrls_testing
