#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

namespace {

struct IAlpha : IUnknown {
    virtual HRESULT Alpha(int* out) = 0;
};
struct IBeta : IUnknown {
    virtual HRESULT Beta(int* out) = 0;
};
inline constexpr IID IID_IAlpha = {0x6f0c1e52, 0x1b0a, 0x4d5e, {0x9a, 0x31, 0x2c, 0x4e, 0x51, 0x7d, 0x88, 0x01}};
inline constexpr IID IID_IBeta = {0x6f0c1e52, 0x1b0a, 0x4d5e, {0x9a, 0x31, 0x2c, 0x4e, 0x51, 0x7d, 0x88, 0x02}};

} // namespace

KRX_UUID(IAlpha, IID_IAlpha)
KRX_UUID(IBeta, IID_IBeta)

namespace {

int live_objects = 0;

class CSample : public CComObjectRootEx<CComMultiThreadModel>, public IAlpha, public IBeta {
public:
    CSample() { ++live_objects; }
    ~CSample() { --live_objects; }

    BEGIN_COM_MAP(CSample)
    COM_INTERFACE_ENTRY(IAlpha)
    COM_INTERFACE_ENTRY(IBeta)
    END_COM_MAP()

    HRESULT Alpha(int* out) override {
        *out = 1;
        return S_OK;
    }
    HRESULT Beta(int* out) override {
        *out = 2;
        return S_OK;
    }
};

TEST(com_object, identity_counts_and_release) {
    {
        CComObject<CSample>* raw = nullptr;
        ASSERT_EQ(CComObject<CSample>::CreateInstance(&raw), S_OK);
        krx::com::com_ptr<IAlpha> alpha(raw);
        auto beta = alpha.as<IBeta>();
        ASSERT_TRUE(beta);
        int v = 0;
        EXPECT_EQ(beta->Beta(&v), S_OK);
        EXPECT_EQ(v, 2);
        EXPECT_TRUE(alpha.is_same_object(beta.get()));
        krx::com::com_ptr<IUnknown> other;
        EXPECT_EQ(alpha->QueryInterface(IID_NULL, other.put_void()), E_NOINTERFACE);
        EXPECT_FALSE(other);
        EXPECT_EQ(live_objects, 1);
    }
    EXPECT_EQ(live_objects, 0);
}

} // namespace
