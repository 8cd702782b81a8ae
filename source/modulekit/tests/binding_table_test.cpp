// The binding-number tables: binding, finding and taking out by value and by object, the errors' texts
// with each class's name and value text, and the draws, which skip 0 where a class reserves it.
#include <modulekit/binding_table.h>

#include <foundation/com/error.h>
#include <win/crt_rand.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test uses kinds of its own, so the tables start empty.
struct numbered {
    static constexpr const char* class_name = "CNumbered";
};
struct addressed {};
struct spawned {
    static constexpr const char* class_name = "CSpawned";
};
struct drawn {
    static constexpr const char* class_name = "CDrawn";
};

struct addressed_traits : krx::binding_traits<numbered> {
    static constexpr const char* name = "CAddressed";
    static std::u16string text(std::uint32_t value) { return u"#" + krx::binding_number_text(value); }
};

struct zero_reserved_traits : krx::binding_traits<drawn> {
    static constexpr bool zero_reserved = true;
};

std::u16string describe(const error& e) {
    WCHAR text[200] = {};
    e.describe(text, 200);
    return text;
}

TEST(binding_table, binds_finds_and_takes_out_by_value_and_by_object) {
    auto& table = krx::binding_table<numbered>::instance();
    numbered a, b;
    table.bind(5, &a);
    table.bind(4294967295u, &b);
    EXPECT_EQ(table.find(5), &a);
    EXPECT_EQ(table.lookup(4294967295u), &b);
    EXPECT_EQ(table.lookup(6), nullptr);
    EXPECT_TRUE(table.holds(5, &a));
    EXPECT_FALSE(table.holds(5, &b));

    const struct {
        std::function<void()> call;
        std::u16string text;
    } refusals[] = {
        {[&] { table.bind(5, &b); }, u"Binding value '5' for a CNumbered' is already in use."},
        {[&] { table.find(7); }, u"A CNumbered with the binding value of '7' was not found."},
    };
    for (const auto& r : refusals) {
        try {
            r.call();
            ADD_FAILURE() << "no error";
        } catch (const error& e) {
            EXPECT_EQ(describe(e), r.text);
        }
    }
    EXPECT_EQ(describe(krx::instance_limit_exceeded("CNumbered", 4294967295u)),
              u"Exceeded limit of 4294967295 CNumbered instances.");

    // unbind names a value that must be bound, to the object when one is named; release never fails.
    EXPECT_THROW(table.unbind(5, &b), com::error);
    table.release(5, &b);
    EXPECT_EQ(table.size(), 2u);
    table.unbind(5, &a);
    EXPECT_THROW(table.unbind(5), com::error);
    table.detach(&b);
    table.detach(&b);
    EXPECT_EQ(table.size(), 0u);
}

TEST(binding_table, traits_name_the_class_and_write_its_values) {
    auto& table = krx::binding_table<addressed, addressed_traits>::instance();
    addressed a;
    table.bind(3, &a);
    try {
        table.bind(3, &a);
        ADD_FAILURE() << "bound twice";
    } catch (const error& e) {
        EXPECT_EQ(describe(e), u"Binding value '#3' for a CAddressed' is already in use.");
    }
    EXPECT_EQ(describe(krx::binding_not_found("COutlet", u"10.1.2.3#4")),
              u"A COutlet with the binding value of '10.1.2.3#4' was not found.");
}

TEST(binding_table, draws_follow_the_runtimes_generator_and_skip_what_is_taken) {
    auto& plain = krx::binding_table<drawn>::instance();
    auto& reserved = krx::binding_table<drawn, zero_reserved_traits>::instance();
    // Find a seed whose first draw is 0, so that the reserved table must take the second.
    unsigned seed = 0;
    for (;; ++seed) {
        crt::srand(seed);
        if (crt::rand() == 0)
            break;
    }
    crt::srand(seed);
    crt::rand();
    const auto second = static_cast<std::uint32_t>(crt::rand());
    krx::seed_binding_numbers(seed);
    EXPECT_EQ(plain.draw(), 0u);
    krx::seed_binding_numbers(seed);
    EXPECT_EQ(reserved.draw(), second);

    drawn holder;
    krx::seed_binding_numbers(seed);
    plain.bind(0, &holder);
    const std::uint32_t bound = plain.bind_new(&holder);
    EXPECT_EQ(bound, second);
    EXPECT_EQ(plain.find(bound), &holder);
    krx::seed_binding_numbers(1);
}

// Objects made one by one, each on a thread of its own as a server's call pool may serve them: the draws
// go on from one another, so 1,200 objects take 1,200 numbers of the 32,768.
TEST(binding_table, objects_made_on_new_threads_each_get_a_free_number) {
    auto& table = krx::binding_table<spawned>::instance();
    std::vector<spawned> objects(1200);
    std::vector<std::uint32_t> numbers;
    for (spawned& object : objects) {
        std::u16string failure;
        std::thread([&] {
            try {
                numbers.push_back(table.bind_new(&object));
            } catch (const error& e) {
                failure = describe(e);
            }
        }).join();
        ASSERT_EQ(failure, u"") << "object " << numbers.size();
    }
    EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), objects.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        table.release(numbers[i], &objects[i]);
}

} // namespace
