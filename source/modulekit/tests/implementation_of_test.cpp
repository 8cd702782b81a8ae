#include <modulekit/implementation_of.h>
#include <modulekit/shared_object.h>

#include "live_objects.h"

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using glue_test::counted;
using glue_test::make_object;

struct IWidget : IUnknown {};
inline constexpr IID IID_IWidget = krx::guid("2E8F41C3-6A0D-4B77-9C15-40D27B18A601");

} // namespace

KRX_UUID(IWidget, IID_IWidget)

namespace {

// An object of the module: gives itself out through the internal interface, or fails with m_result.
class widget : public CComObjectRootEx<CComMultiThreadModel>,
               public IWidget,
               public krx::IObjectInternal,
               counted {
public:
    BEGIN_COM_MAP(widget)
    COM_INTERFACE_ENTRY(IWidget)
    COM_INTERFACE_ENTRY(krx::IObjectInternal)
    END_COM_MAP()

    HRESULT GetImplementation(void** object) override {
        if (FAILED(m_result))
            return m_result;
        static_cast<IWidget*>(this)->AddRef();
        *object = this;
        return S_OK;
    }

    HRESULT m_result = S_OK;
};

// An object of another module.
class foreign : public CComObjectRootEx<CComMultiThreadModel>, public IWidget, counted {
public:
    BEGIN_COM_MAP(foreign)
    COM_INTERFACE_ENTRY(IWidget)
    END_COM_MAP()
};

// Answers the internal interface with success and no interface.
class hollow : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        return iid == krx::IID_IObjectInternal ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

TEST(implementation_of, leads_from_an_interface_pointer_to_the_modules_object) {
    {
        auto object = make_object<widget>();
        widget* found = nullptr;
        EXPECT_EQ(krx::implementation_of(static_cast<IWidget*>(object.get()), &found), S_OK);
        EXPECT_EQ(found, object.get());
        static_cast<IWidget*>(found)->Release(); // the reference that came with it

        object->m_result = E_ACCESSDENIED;
        EXPECT_EQ(krx::implementation_of(static_cast<IWidget*>(object.get()), &found), E_ACCESSDENIED);
        EXPECT_EQ(found, nullptr);

        found = object.get();
        EXPECT_EQ(krx::implementation_of(make_object<foreign>().get(), &found), E_NOINTERFACE);
        EXPECT_EQ(found, nullptr);
        found = object.get();
        EXPECT_EQ(krx::implementation_of(nullptr, &found), E_POINTER);
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(krx::implementation_of(static_cast<IWidget*>(object.get()), static_cast<widget**>(nullptr)),
                  E_POINTER);

        hollow h;
        EXPECT_THROW(krx::implementation_of(&h, &found), bad_pointer);
    }
    EXPECT_EQ(glue_test::live_objects.load(), 0);
}

class tracked : public krx::shared_object {
public:
    explicit tracked(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
    ~tracked() override { ++m_destroyed; }

private:
    std::atomic<int>& m_destroyed;
};

TEST(shared_object, the_release_that_reaches_zero_deletes_the_object) {
    std::atomic<int> destroyed{0};
    krx::shared_object* object = new tracked(destroyed);
    EXPECT_EQ(object->add_ref(), 1);
    EXPECT_EQ(object->add_ref(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(destroyed.load(), 1);

    // Owners on many threads: only the last release deletes, once.
    object = new tracked(destroyed);
    object->add_ref();
    std::vector<std::thread> owners;
    for (int t = 0; t < 8; ++t) {
        owners.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                object->add_ref();
                object->release();
            }
        });
    }
    for (auto& o : owners)
        o.join();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(destroyed.load(), 2);
}

} // namespace
