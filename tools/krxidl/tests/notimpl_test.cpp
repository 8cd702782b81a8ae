// The generated bases of test fakes as a fake uses them: every method answers E_NOTIMPL, those of the
// interface's bases included, until the fake overrides it.

// A namespace beside the bases that shares an interface namespace's name: they still name the interface's.
namespace krx::testing::fakes_check {
// The declaration puts a namespace krx::testing::fakes_check in place before the generated headers
// are read, so a base that named its interface without full qualification would look in the wrong
// one and fail to compile. Three ATL fakes then override one method each and take the rest from
// krx::testing::notimpl. Each test creates its fake through CComObject, calls it through an
// interface pointer and releases the one reference it holds.
struct unrelated;
} // namespace krx::testing::fakes_check

#include <krxidl_fakes/testing/fakes_notimpl.h>
#include <krx/testing/ole_notimpl.h>
#include <krx/testing/standard_notimpl.h>

#include <win/atlcom.h>

#include <gtest/gtest.h>

namespace {

class square : public CComObjectRootEx<CComSingleThreadModel>, public krx::testing::notimpl<ISquare> {
public:
    // QueryInterface answers from this map alone: deriving from ISquare does not expose IShape,
    // which needs its own entry.
    BEGIN_COM_MAP(square)
    COM_INTERFACE_ENTRY(ISquare)
    COM_INTERFACE_ENTRY(IShape)
    END_COM_MAP()
    HRESULT Side(LONG value) override {
        side = value;
        return S_OK;
    }
    LONG side = 0;
};

class framed : public CComObjectRootEx<CComSingleThreadModel>,
               public krx::testing::notimpl<fakes_check::IFramedPane> {
public:
    BEGIN_COM_MAP(framed)
    COM_INTERFACE_ENTRY(fakes_check::IFramedPane)
    COM_INTERFACE_ENTRY(fakes_check::IPane)
    END_COM_MAP()
    HRESULT Show(fakes_check::pane_size size) override {
        shown = size.width;
        return S_OK;
    }
    int shown = 0;
};

// A standard interface of the platform, with its base's methods.
class one_byte_stream : public CComObjectRootEx<CComSingleThreadModel>,
                        public krx::testing::notimpl<IStream> {
public:
    BEGIN_COM_MAP(one_byte_stream)
    COM_INTERFACE_ENTRY(IStream)
    END_COM_MAP()
    HRESULT Read(void* data, ULONG size, ULONG* read) override {
        // Delivers at most one byte whatever the size: a request for 10 stores 42 once and reports
        // 1, and a request for 0 leaves the buffer untouched.
        if (size > 0)
            *static_cast<BYTE*>(data) = 42;
        // The count is optional, as IStream callers may pass null.
        if (read)
            *read = size > 0 ? 1 : 0;
        return S_OK;
    }
};

TEST(krxidl_notimpl, a_fake_answers_not_implemented_but_from_what_it_overrides) {
    CComObject<square>* object = nullptr;
    ASSERT_EQ(CComObject<square>::CreateInstance(&object), S_OK);
    // CreateInstance hands the object out with a reference count of 0, so this first AddRef must
    // precede any QueryInterface and Release pair, which would otherwise destroy it.
    object->AddRef();
    ISquare* s = object;
    // A value other than zero shows that the stub leaves its out parameter alone.
    LONG area = 7;
    BSTR name = nullptr;
    const LONG corners[] = {1, 2};
    EXPECT_EQ(s->Area(&area), E_NOTIMPL);
    EXPECT_EQ(area, 7);
    EXPECT_EQ(s->Name(&name), E_NOTIMPL);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(s->Corners(2, corners), E_NOTIMPL);
    EXPECT_EQ(s->Side(5), S_OK);
    EXPECT_EQ(object->side, 5);
    IShape* shape = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IShape, reinterpret_cast<void**>(&shape)), S_OK);
    EXPECT_EQ(shape->Area(&area), E_NOTIMPL);
    // Gives back the reference QueryInterface added, without which the last Release would return
    // 1.
    shape->Release();
    EXPECT_EQ(object->Release(), 0u);
}

TEST(krxidl_notimpl, a_standard_interface_gets_its_base_from_the_remoting_files) {
    CComObject<one_byte_stream>* object = nullptr;
    ASSERT_EQ(CComObject<one_byte_stream>::CreateInstance(&object), S_OK);
    object->AddRef();
    IStream* stream = object;
    BYTE byte = 0;
    ULONG read = 0;
    EXPECT_EQ(stream->Read(&byte, 1, &read), S_OK);
    EXPECT_EQ(byte, 42);
    // Write comes from ISequentialStream, Seek and Stat from IStream itself, so both levels are
    // covered.
    EXPECT_EQ(stream->Write(&byte, 1, nullptr), E_NOTIMPL);
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{}, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(stream->Stat(nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(object->Release(), 0u);
}

TEST(krxidl_notimpl, an_interface_of_a_namespace_gets_its_base_too) {
    CComObject<framed>* object = nullptr;
    ASSERT_EQ(CComObject<framed>::CreateInstance(&object), S_OK);
    object->AddRef();
    fakes_check::IFramedPane* pane = object;
    EXPECT_EQ(pane->Frame(nullptr), E_NOTIMPL);
    EXPECT_EQ(pane->Show(fakes_check::pane_size{3, 4}), S_OK);
    EXPECT_EQ(object->shown, 3);
    EXPECT_EQ(object->Release(), 0u);
}

} // namespace
