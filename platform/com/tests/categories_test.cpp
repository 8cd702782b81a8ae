// The component categories manager, created as the system's code creates it (CLSCTX_ALL), over the
// registry of this test's scratch store.
#include "sample_module/sample.h"

#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <win/comcat.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using krx::com::com_ptr;

namespace {

// Gives the braced registry form of a GUID, used below to build key paths. The text has 38
// characters, so 39 is the smallest buffer that also takes the terminating zero; StringFromGUID2
// writes nothing usable into a shorter one.
std::u16string guid_text(REFGUID guid) {
    char16_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// Drains an enumerator in batches of three. Next answers S_OK only for a full batch, so the first
// short one ends the loop: four GUIDs arrive as 3 with S_OK, then 1 with S_FALSE; exactly three
// need a second call that fetches 0. The enumerator is left at its end, so a second read of it
// would give nothing.
std::vector<GUID> read_all(IEnumGUID* enumerator) {
    std::vector<GUID> guids;
    GUID batch[3];
    ULONG fetched = 0;
    HRESULT hr;
    do {
        hr = enumerator->Next(3, batch, &fetched);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
        guids.insert(guids.end(), batch, batch + fetched);
    } while (hr == S_OK);
    return guids;
}

// Asks for the manager directly by the interface I. A failed creation is only recorded here, as
// EXPECT_EQ does not stop the test, so callers must assert the pointer before using it.
template <class I>
com_ptr<I> categories_manager() {
    com_ptr<I> manager;
    EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, krx::com::uuid_of<I>(),
                               manager.put_void()),
              S_OK);
    return manager;
}

// Any failure to open counts as absent, not just a missing key. The handle is closed at once, so a
// check never keeps open a key that the test is about to have removed.
bool key_exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

TEST(categories_manager, enumerates_the_classes_the_sample_registered) {
    // The registration runs in another program, so the manager created here can learn of the
    // classes only from the registry.
    auto result = krx::testing::run_program("krxregsvr", {"krxcom_sample.dll"});
    ASSERT_EQ(result.exit_code, 0) << result.err;

    auto information = categories_manager<ICatInformation>();
    ASSERT_TRUE(information);
    com_ptr<IEnumGUID> classes;
    // A required count of -1 leaves the classes' requirements out of the selection, and no array
    // goes with it.
    ASSERT_EQ(information->EnumClassesOfCategories(1, &CATID_KrxSample, static_cast<ULONG>(-1), nullptr,
                                                   classes.put()),
              S_OK);
    // In registry order: "{47B9...}" before "{D773...}".
    std::vector<GUID> expected = {CLSID_KrxSampleShared, CLSID_KrxSample};
    // Compares the whole answer, order included, so no other test in this program may register a
    // class under CATID_KrxSample.
    EXPECT_EQ(read_all(classes), expected);
}

TEST(categories_manager, selects_by_implemented_and_required_categories) {
    constexpr GUID X = krx::guid("D0FD0276-B11A-42AB-8D3C-C1C1E5B43D01");
    constexpr GUID Y = krx::guid("D0FD0276-B11A-42AB-8D3C-C1C1E5B43D02");
    constexpr GUID R = krx::guid("D0FD0276-B11A-42AB-8D3C-C1C1E5B43D03");
    constexpr GUID S = krx::guid("D0FD0276-B11A-42AB-8D3C-C1C1E5B43D04");
    // Class names sort as A, B, C, D in the registry.
    constexpr CLSID A = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    constexpr CLSID B = {0xB0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    constexpr CLSID C = {0xC0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    constexpr CLSID D = {0xD0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

    auto registrar = categories_manager<ICatRegister>();
    ASSERT_TRUE(registrar);
    // The fixture: X is shared by A, B and D, Y by C and D. B requires R, D requires both R and S,
    // and A and C require nothing.
    struct {
        CLSID clsid;
        std::vector<CATID> implemented, required;
    } classes[] = {{A, {X}, {}}, {B, {X}, {R}}, {C, {Y}, {}}, {D, {X, Y}, {R, S}}};
    for (auto& c : classes) {
        ASSERT_EQ(registrar->RegisterClassImplCategories(c.clsid, static_cast<ULONG>(c.implemented.size()),
                                                         c.implemented.data()),
                  S_OK);
        // For A and C the list is empty: a count of 0 must succeed here and leave the class
        // without requirements.
        ASSERT_EQ(registrar->RegisterClassReqCategories(c.clsid, static_cast<ULONG>(c.required.size()),
                                                        c.required.data()),
                  S_OK);
    }

    // As a count, -1 switches a criterion off. That differs from 0 required categories, which
    // means the caller supports none and so admits only classes that require nothing.
    const ULONG any = static_cast<ULONG>(-1);
    // Counts stand beside the lists because a list's size cannot tell -1 from 0. Implemented
    // categories match if the class has one of them; required ones must all be among those given.
    // With X and {R}, A passes with no requirement, B passes with R, D fails for want of S, and C
    // does not implement X. S is only ever required, so asking who implements it finds nobody.
    struct {
        const char* name;
        std::vector<CATID> implemented;
        ULONG implemented_count;
        std::vector<CATID> required;
        ULONG required_count;
        std::vector<CLSID> expected;
    } const cases[] = {
        {"implements X, any requirement", {X}, 1, {}, any, {A, B, D}},
        {"implements X or Y", {X, Y}, 2, {}, any, {A, B, C, D}},
        {"implements X, requires nothing", {X}, 1, {}, 0, {A}},
        {"implements X, R supported", {X}, 1, {R}, 1, {A, B}},
        {"implements X, R and S supported", {X}, 1, {R, S}, 2, {A, B, D}},
        {"any class requiring nothing", {}, any, {}, 0, {A, C}},
        {"a category nobody implements", {S}, 1, {}, any, {}},
    };
    auto information = categories_manager<ICatInformation>();
    ASSERT_TRUE(information);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // data() of an empty vector may or may not be null, so null is passed explicitly.
        const CATID* implemented = c.implemented.empty() ? nullptr : c.implemented.data();
        const CATID* required = c.required.empty() ? nullptr : c.required.data();
        com_ptr<IEnumGUID> found;
        ASSERT_EQ(information->EnumClassesOfCategories(c.implemented_count, implemented, c.required_count,
                                                       required, found.put()),
                  S_OK);
        // Other tests of this program may have registered classes of their own.
        std::vector<GUID> ours;
        // Filtering keeps the order of enumeration, so the comparison below still checks that
        // classes come in registry order.
        for (const GUID& clsid : read_all(found)) {
            if (std::any_of(std::begin(classes), std::end(classes),
                            [&](const auto& k) { return k.clsid == clsid; }))
                ours.push_back(clsid);
        }
        EXPECT_EQ(ours, c.expected);
        for (const auto& k : classes) {
            bool selected = std::find(c.expected.begin(), c.expected.end(), k.clsid) != c.expected.end();
            // The single-class question must agree with the enumeration for all four classes.
            // S_FALSE is a success code too, so the exact value is compared.
            EXPECT_EQ(information->IsClassOfCategories(k.clsid, c.implemented_count, implemented,
                                                       c.required_count, required),
                      selected ? S_OK : S_FALSE);
        }
    }
    com_ptr<IEnumGUID> none;
    // Zero is valid for required categories but not for implemented ones; there, "no condition"
    // has to be said with -1.
    EXPECT_EQ(information->EnumClassesOfCategories(0, nullptr, any, nullptr, none.put()), E_INVALIDARG);
    EXPECT_EQ(information->EnumClassesOfCategories(1, nullptr, any, nullptr, none.put()), E_INVALIDARG);
    EXPECT_EQ(information->EnumClassesOfCategories(1, &X, any, nullptr, nullptr), E_POINTER);

    com_ptr<IEnumGUID> of_class;
    ASSERT_EQ(information->EnumImplCategoriesOfClass(D, of_class.put()), S_OK);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(read_all(of_class), (std::vector<GUID>{X, Y}));
    ASSERT_EQ(information->EnumReqCategoriesOfClass(D, of_class.put()), S_OK);
    EXPECT_EQ(read_all(of_class), (std::vector<GUID>{R, S}));

    // Removing a class's last category removes the list with it.
    CATID x = X;
    const std::u16string list = u"CLSID\\" + guid_text(A) + u"\\Implemented Categories";
    // X is the only category A implements, so the list key has to go as well. The repeated call
    // below must succeed although nothing is left to remove.
    EXPECT_EQ(registrar->UnRegisterClassImplCategories(A, 1, &x), S_OK);
    EXPECT_FALSE(key_exists(list));
    EXPECT_EQ(registrar->UnRegisterClassImplCategories(A, 1, &x), S_OK);
    std::vector<CATID> r_and_s = {R, S};
    // The count is 1, so only R is taken from the two-element array and S must survive.
    EXPECT_EQ(registrar->UnRegisterClassReqCategories(D, 1, r_and_s.data()), S_OK);
    ASSERT_EQ(information->EnumReqCategoriesOfClass(D, of_class.put()), S_OK);
    EXPECT_EQ(read_all(of_class), (std::vector<GUID>{S}));
}

TEST(categories_manager, registers_category_descriptions) {
    auto registrar = categories_manager<ICatRegister>();
    ASSERT_TRUE(registrar);
    CATEGORYINFO info{CATID_KrxSample, 0x409, {}};
    const std::u16string description = u"Krx sample classes";
    // copy() writes no terminator; the text ends properly because the array was zeroed when info
    // was initialised.
    description.copy(info.szDescription, description.size());
    ASSERT_EQ(registrar->RegisterCategories(1, &info), S_OK);

    const std::u16string key_path = u"Component Categories\\" + guid_text(CATID_KrxSample);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    char16_t text[128] = {};
    // The size is in bytes, not characters: 256 for the 128 elements.
    DWORD bytes = sizeof text;
    // The value is named after the locale in hexadecimal without a prefix, so 0x409 is stored
    // under "409".
    EXPECT_EQ(RegQueryValueExW(key, u"409", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::u16string(text), description);

    CATID catid = CATID_KrxSample;
    // The description registered above is the key's only one from this test; unregistering must
    // remove the whole key, not just the value.
    EXPECT_EQ(registrar->UnRegisterCategories(1, &catid), S_OK);
    EXPECT_FALSE(key_exists(key_path));
}

} // namespace
