/*
 * Exercises the per-thread COM error slot: SetErrorInfo puts an object into it, GetErrorInfo takes
 * it out again, and CreateErrorInfo makes that object, with one interface for writing and one for
 * reading. The first test goes through a small ATL object that fails on purpose, as a real server
 * would; the others call the functions directly. TearDown reads the slot once more and counts live
 * objects, so a test must take out or clear what it set. Where ownership matters, the tests read
 * the count that AddRef or Release returns.
 */
#include <krx/com/bstr.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <thread>

#ifndef KRX_COM_COUNT_OBJECTS
#error "these tests count live objects: build them without NDEBUG"
#endif

namespace {

struct ICommand : IUnknown {
    virtual HRESULT Activate() = 0;
};
inline constexpr IID IID_ICommand = krx::guid("0C7D55E1-43B2-4F0E-8B4A-6E21903D5C01");

} // namespace

KRX_UUID(ICommand, IID_ICommand)

namespace {

using krx::com::bstr;
using krx::com::com_ptr;

// Leaves error information for the failures of ICommand only.
class CCommand : public CComObjectRootEx<CComMultiThreadModel>, public ICommand, public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CCommand)
    COM_INTERFACE_ENTRY(ICommand)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT Activate() override {
        com_ptr<ICreateErrorInfo> create;
        HRESULT hr = CreateErrorInfo(create.put());
        if (FAILED(hr))
            return hr;
        // The GUID names the interface whose method failed, the same one
        // InterfaceSupportsErrorInfo answers S_OK for.
        create->SetGUID(IID_ICommand);
        create->SetSource(u"Tarnwick.Object.Server.1");
        create->SetDescription(u"Server is already active!");
        // The slot takes a reference of its own, so the object outlives create and the temporary
        // pointer when this method returns.
        SetErrorInfo(0, create.as<IErrorInfo>());
        return DISP_E_EXCEPTION;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        // S_FALSE is a success code too, so a caller has to compare with S_OK; SUCCEEDED would
        // hold for both answers.
        return IsEqualIID(iid, IID_ICommand) ? S_OK : S_FALSE;
    }
};

class error_info : public testing::Test {
protected:
    // Reading the slot also empties it, so something left behind by one test fails here and does
    // not reach the next test on this thread.
    void TearDown() override {
        com_ptr<IErrorInfo> left;
        EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE);
        EXPECT_EQ(krx::com::live_objects(), 0);
    }
};

TEST_F(error_info, set_in_a_method_read_by_the_caller) {
    CComObject<CCommand>* raw = nullptr;
    ASSERT_EQ(CComObject<CCommand>::CreateInstance(&raw), S_OK);
    // CreateInstance hands out an object with a count of zero; this pointer takes the first
    // reference.
    com_ptr<ICommand> command(raw);

    EXPECT_EQ(command->Activate(), DISP_E_EXCEPTION);
    auto support = command.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICommand), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);

    com_ptr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    ASSERT_TRUE(info);
    bstr text;
    ASSERT_EQ(info->GetDescription(text.put()), S_OK);
    EXPECT_EQ(text.view(), u"Server is already active!");
    ASSERT_EQ(info->GetSource(text.put()), S_OK);
    EXPECT_EQ(text.view(), u"Tarnwick.Object.Server.1");
    ASSERT_EQ(info->GetHelpFile(text.put()), S_OK);
    EXPECT_FALSE(text); // never set
    GUID guid{};
    ASSERT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, IID_ICommand);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    DWORD context = 1;
    ASSERT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 0u);

    // Taking it cleared the thread's slot, and the caller now holds the only reference.
    com_ptr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
    EXPECT_FALSE(again);
    // detach gives up the pointer's reference without releasing it, so this Release is the last
    // one, and 0 shows that the slot kept none.
    EXPECT_EQ(info.detach()->Release(), 0u);
}

TEST_F(error_info, fields_are_set_replaced_and_cleared) {
    com_ptr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    com_ptr<IErrorInfo> info = create.as<IErrorInfo>();
    ASSERT_TRUE(info);
    // Two interfaces of one object may have different addresses, so identity is asked for instead
    // of comparing the pointers.
    EXPECT_TRUE(info.is_same_object(create.get()));

    // Pairs each setter with its getter as member pointers, so that one loop puts the three texts
    // through the same steps.
    struct field {
        const char* name;
        HRESULT (ICreateErrorInfo::*set)(LPCOLESTR);
        HRESULT (IErrorInfo::*get)(BSTR*);
    } fields[] = {
        {"source", &ICreateErrorInfo::SetSource, &IErrorInfo::GetSource},
        {"description", &ICreateErrorInfo::SetDescription, &IErrorInfo::GetDescription},
        {"help file", &ICreateErrorInfo::SetHelpFile, &IErrorInfo::GetHelpFile},
    };
    for (const field& f : fields) {
        SCOPED_TRACE(f.name);
        bstr text;
        ASSERT_EQ((info.get()->*f.get)(text.put()), S_OK);
        EXPECT_FALSE(text);
        ASSERT_EQ((create.get()->*f.set)(u"first"), S_OK);
        ASSERT_EQ((create.get()->*f.set)(u""), S_OK); // empty is a text, not nothing
        ASSERT_EQ((info.get()->*f.get)(text.put()), S_OK);
        // A bstr is true when it holds a string, even one of length 0; that is how a cleared text
        // and an empty one are told apart here.
        ASSERT_TRUE(text);
        EXPECT_EQ(text.length(), 0u);
        ASSERT_EQ((create.get()->*f.set)(u"second"), S_OK);
        ASSERT_EQ((info.get()->*f.get)(text.put()), S_OK);
        EXPECT_EQ(text.view(), u"second");
        ASSERT_EQ((create.get()->*f.set)(nullptr), S_OK);
        ASSERT_EQ((info.get()->*f.get)(text.put()), S_OK);
        EXPECT_FALSE(text);
        EXPECT_EQ((info.get()->*f.get)(nullptr), E_POINTER);
    }
    ASSERT_EQ(create->SetHelpContext(42), S_OK);
    DWORD context = 0;
    ASSERT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 42u);
    EXPECT_EQ(info->GetHelpContext(nullptr), E_POINTER);
    EXPECT_EQ(info->GetGUID(nullptr), E_POINTER);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_POINTER);
}

// Error information belongs to the thread that set it; a thread's own is released when the thread ends.
TEST_F(error_info, per_thread) {
    com_ptr<ICreateErrorInfo> mine;
    ASSERT_EQ(CreateErrorInfo(mine.put()), S_OK);
    mine->SetDescription(u"main thread");
    ASSERT_EQ(SetErrorInfo(0, mine.as<IErrorInfo>()), S_OK);

    HRESULT seen_by_other = E_UNEXPECTED;
    com_ptr<IErrorInfo> left_by_other;
    // Joined at once, so the captured locals are read after the thread has ended, which is also
    // when its slot must have been released.
    std::thread([&] {
        com_ptr<IErrorInfo> info;
        seen_by_other = GetErrorInfo(0, info.put());
        com_ptr<ICreateErrorInfo> create;
        CreateErrorInfo(create.put());
        create->SetDescription(u"other thread");
        // This reference outlives the thread; the Release after the join returns 0 when the slot's
        // own reference is gone.
        left_by_other = create.as<IErrorInfo>();
        SetErrorInfo(0, left_by_other);
    }).join();
    EXPECT_EQ(seen_by_other, S_FALSE);
    EXPECT_EQ(left_by_other.detach()->Release(), 0u) << "the ended thread still holds its error information";

    com_ptr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    bstr text;
    ASSERT_EQ(info->GetDescription(text.put()), S_OK);
    EXPECT_EQ(text.view(), u"main thread");
}

TEST_F(error_info, slot_calls) {
    com_ptr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    com_ptr<IErrorInfo> info = create.as<IErrorInfo>();
    create.reset();

    EXPECT_EQ(SetErrorInfo(1, info), E_INVALIDARG);
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    // Setting another (here none) releases the one held.
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    // The reference in info and this new one make 2; one still held by the slot would make it 3.
    EXPECT_EQ(info->AddRef(), 2u);
    info->Release();

    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    IErrorInfo* out = reinterpret_cast<IErrorInfo*>(0x1);
    EXPECT_EQ(GetErrorInfo(1, &out), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
    // The two refused calls above must have left the slot filled, or nothing would be found here.
    ASSERT_EQ(GetErrorInfo(0, &out), S_OK);
    EXPECT_EQ(out, info.get());
    out->Release();
    // A non-null value that is not dereferenced: it shows that an empty slot still sets the output
    // to null.
    out = reinterpret_cast<IErrorInfo*>(0x1);
    EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
}

} // namespace
