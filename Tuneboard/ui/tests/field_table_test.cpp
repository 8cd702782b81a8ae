// The field table's loops over a recording page: rows loaded and read in the table's order, each with its
// own id and offset, and a read that refuses stops the table there.
#include <tuneboard/ui/field_table.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tuneboard::ui {
namespace {

struct recording_page {
    std::string log;
    int refusing = 0; // the id whose read throws, 0: none
};

void note(recording_page& page, char what, int id, std::size_t at) {
    page.log += what + std::to_string(id) + "@" + std::to_string(at) + " ";
}

constexpr field_kind<recording_page> plain{
    [](recording_page& page, int id, std::size_t at) { note(page, 'L', id, at); },
    [](recording_page& page, int id, std::size_t at) {
        note(page, 'R', id, at);
        if (id == page.refusing)
            throw std::runtime_error("refused");
    }};
constexpr field_kind<recording_page> other{
    [](recording_page& page, int id, std::size_t at) { note(page, 'l', id, at); },
    [](recording_page& page, int id, std::size_t at) { note(page, 'r', id, at); }};

constexpr field_row<recording_page> rows[] = {{3, 30, &plain}, {1, 10, &other}, {2, 20, &plain}};

TEST(TuneboardFieldTable, LoadsAndReadsInTheTablesOrderWithEachRowsKind) {
    recording_page page;
    load_fields<recording_page>(page, rows);
    EXPECT_EQ(page.log, "L3@30 l1@10 L2@20 ");
    page.log.clear();
    read_fields<recording_page>(page, rows);
    EXPECT_EQ(page.log, "R3@30 r1@10 R2@20 ");
}

TEST(TuneboardFieldTable, ARefusalStopsTheReadAtItsRow) {
    struct refusal {
        int id;
        const char* read;
    };
    for (const refusal& c : {refusal{3, "R3@30 "}, refusal{2, "R3@30 r1@10 R2@20 "}}) {
        recording_page page;
        page.refusing = c.id;
        EXPECT_THROW(read_fields<recording_page>(page, rows), std::runtime_error) << c.id;
        EXPECT_EQ(page.log, c.read) << c.id;
    }
}

} // namespace
} // namespace tuneboard::ui
