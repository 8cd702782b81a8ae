// The configuration object: its transfer image in both forms byte for byte, images that must be refused,
// its persistent stream, and its COM face.
#include "config_test_support.h"

#include <xolm/config/config_records.h>

#include <win/combaseapi.h>
#include <win/objidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tarnwick::configuration;
using config_test::hex;
using config_test::last_error_text;
using config_test::make_unit;

namespace {

// Day of the week and milliseconds come last, unlike in SYSTEMTIME, because most callers leave
// them at 0.
SYSTEMTIME time_of(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD day_of_week = 0,
                   WORD milliseconds = 0) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDayOfWeek = day_of_week;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = milliseconds;
    return time;
}

// SYSTEMTIME is eight WORDs without padding, so comparing bytes compares exactly the fields, day
// of the week and milliseconds included.
bool same_time(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every header field gets a value other than zero, the day of the week (2) and the milliseconds
// (500) too, so a test can tell a field that was carried over from one that was left out.
config_data sample_data(std::vector<config_file> files) {
    config_data data;
    data.header.timestamp = time_of(2024, 3, 5, 14, 7, 9, 2, 500);
    data.header.version_major = 7;
    data.header.version_minor = 8;
    data.header.word1 = 0x1234;
    data.header.word2 = 0xABCD;
    data.files = std::move(files);
    return data;
}

std::vector<std::uint8_t> image_of(const config_data& data) {
    std::vector<std::uint8_t> image(image_size(data));
    write_image(data, image);
    return image;
}

// Two files; their header CRCs, the data CRCs and the whole image's CRC as the reference CRC-32 gives them.
const std::vector<std::uint8_t> two_files_image = hex(
    {"BEEF0002000000AD0000000200000000", "00000028000000859EA3AD75030507E8",
     "0E0709001234ABCDF11EF11F00400001", "B7000D75000000000000004300000003",
     "55BC801D00000000506172616D204669", "6C650000000000000000000000000000",
     "0000000000000000010203F11EF11F00", "400001ACA31E22000000000000000000",
     "00000249822C98000000007365636F6E", "64000000000000000000000000000000", "0000000000000000000000AABB"});

// 0xCBF43926 is the published check value of CRC-32 for these nine digits; a variant with another
// polynomial, start value or final inversion gives a different one. Empty input has to give 0.
TEST(configuration_crc, is_the_standard_crc32) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
}

// One case serves both directions: image is what writing files must give and also what is then
// read back. names_read stands apart from files because a name can come back shorter than it was
// written.
struct image_case {
    const char* what;
    std::vector<config_file> files;
    std::uint16_t word1;
    std::uint16_t word2;
    std::vector<std::uint8_t> image;
    std::vector<std::string> names_read; // the names that reading the image gives back
};

// The values wrap at 256, for example 37 * 7 = 259 becomes 3. The first byte is 0, so a lone file
// of these bytes cannot be mistaken for a container, which starts with 0xBE.
std::vector<std::uint8_t> counting_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

// Both forms are covered: a lone "Param File" is its bare data, 300 bytes for 300, while other
// contents get a container. Its size is 40 bytes plus 64 and the data length for each file: 40
// with no files, 105 for one file of one byte, 173 for files of 3 and 2 bytes.
TEST(configuration_image, is_written_and_read_byte_for_byte) {
    const std::vector<image_case> cases = {
        {"a lone Param File is its data",
         {{"Param File", counting_bytes(300)}},
         0x1234,
         0xABCD,
         counting_bytes(300),
         {"Param File"}},
        {"two files make a container",
         {{"Param File", {1, 2, 3}}, {"second", {0xAA, 0xBB}}},
         0x1234,
         0xABCD,
         two_files_image,
         {"Param File", "second"}},
        {"no files make a bare container header",
         {},
         0x1234,
         0xABCD,
         hex({"BEEF0002000000280000000000000000", "0000002800000000810090EF030507E8", "0E0709001234ABCD"}),
         {}},
        {"a long name is written as its first 16 characters",
         {{"abcdefghijklmnopqrst", {'x'}}},
         0,
         0,
         hex({"BEEF0002000000690000000100000000", "0000002800000041E7B08603030507E8",
              "0E07090000000000F11EF11F00400001", "151DE70C000000000000000000000001",
              "8CDC1683000000006162636465666768", "696A6B6C6D6E6F700000000000000000", "000000000000000078"}),
         {"abcdefghijklmnop"}},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.what);
        config_data data = sample_data(c.files);
        data.header.word1 = c.word1;
        data.header.word2 = c.word2;
        EXPECT_EQ(image_size(data), c.image.size());
        EXPECT_EQ(image_of(data), c.image);

        config_data read;
        // Neither 3 nor 77 occurs in the sample, which has major version 7 and 500 milliseconds.
        // If reading touched these fields, the checks below would see it.
        read.header.version_major = 3;
        read.header.timestamp.wMilliseconds = 77;
        read_image(read, c.image);
        // Fatal, unlike the checks around it, because the loop below indexes names_read and files
        // by the number of files read.
        ASSERT_EQ(read.files.size(), c.names_read.size());
        for (std::size_t i = 0; i < read.files.size(); ++i) {
            EXPECT_EQ(read.files[i].name, c.names_read[i]);
            EXPECT_EQ(read.files[i].data, c.files[i].data);
        }
        // What the container carries comes back; the version and the milliseconds stay as they were.
        EXPECT_EQ(read.header.version_major, 3);
        EXPECT_EQ(read.header.timestamp.wMilliseconds, 77);
        // Only a container carries the time and the two words; the lone file's image begins with 0
        // and skips this. The expected day of the week is 0 although the sample had 2, since the
        // image does not bring it back.
        if (c.image.size() >= 4 && c.image[0] == 0xBE) {
            EXPECT_TRUE(same_time(read.header.timestamp, time_of(2024, 3, 5, 14, 7, 9, 0, 77)));
            EXPECT_EQ(read.header.word1, c.word1);
            EXPECT_EQ(read.header.word2, c.word2);
        }
    }
}

// No bytes at all, a start cut after three bytes, and a start whose fourth byte is 3 instead of 2
// are each taken as plain data and not refused. The word1 check shows that the header then keeps
// what it held before.
TEST(configuration_image, anything_but_a_container_is_one_param_file) {
    for (std::vector<std::uint8_t> image :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0xBE, 0xEF, 0x00},
          std::vector<std::uint8_t>{0xBE, 0xEF, 0x00, 0x03, 0x55}}) {
        config_data data = sample_data({});
        read_image(data, image);
        ASSERT_EQ(data.files.size(), 1u);
        EXPECT_EQ(data.files[0].name, "Param File");
        EXPECT_EQ(data.files[0].data, image);
        EXPECT_EQ(data.header.word1, 0x1234);
    }
}

// Reading succeeds although neither the container's CRC nor the first file's matches any more, and
// the changed byte is handed back as it is: 1 ^ 0xFF = 0xFE. A reader that began to check CRCs
// would fail here.
TEST(configuration_image, checksums_are_not_verified_on_reading) {
    std::vector<std::uint8_t> image = two_files_image;
    image[104] ^= 0xFF; // the first file's data
    image[24] ^= 0xFF;  // the container's CRC
    config_data data;
    read_image(data, image);
    ASSERT_EQ(data.files.size(), 2u);
    EXPECT_EQ(data.files[0].data, (std::vector<std::uint8_t>{0xFE, 2, 3}));
}

// Writes big-endian, the byte order of the image: 150 becomes 00 00 00 96. The caller has to keep
// at + 3 inside the image, as nothing is checked here.
void put32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// files_taken is the number of files that reading had already added when it met the damage. They
// stay in the configuration, so a refusal does not mean that nothing changed.
struct damaged_case {
    const char* what;
    std::vector<std::uint8_t> image;
    std::u16string text;
    std::size_t files_taken;
};

TEST(configuration_image, damaged_containers_are_refused_without_reading_past_them) {
    // The second file header lies at 40 + 64 + 3 = 107.
    auto changed = [](auto change) {
        // A fresh copy for each case, so that one case's damage does not carry over into the next.
        std::vector<std::uint8_t> image = two_files_image;
        change(image);
        return image;
    };
    // The offsets follow from the layout. The first header, at 40, has its size at 44, its link at
    // 56 and its data length at 60. A first header moved to 150 would need 150 + 64 = 214 bytes of
    // an image of 173, and one cut at 150 bytes ends inside the second header, which runs from 107
    // to 171. The link 0xFFFFFFFF - 39 is 2^32 - 40: added to 40 in 32 bits it would wrap to 0,
    // yet it has to be refused as lying outside.
    const std::vector<damaged_case> cases = {
        {"shorter than the container header",
         std::vector<std::uint8_t>(two_files_image.begin(), two_files_image.begin() + 39),
         u"configuration image is shorter than its container header", 0},
        {"first header far outside", changed([](auto& i) { put32(i, 16, 0xFFFFFFF0); }),
         u"file header lies outside the configuration image", 0},
        {"first header cut by the end", changed([](auto& i) { put32(i, 16, 150); }),
         u"file header lies outside the configuration image", 0},
        {"data longer than the image", changed([](auto& i) { put32(i, 60, 0xFFFFFFFF); }),
         u"file data runs past the end of the configuration image", 0},
        {"second header cut by the end",
         std::vector<std::uint8_t>(two_files_image.begin(), two_files_image.begin() + 150),
         u"file header lies outside the configuration image", 1},
        {"link far outside", changed([](auto& i) { put32(i, 56, 0xFFFFFF00); }),
         u"file header lies outside the configuration image", 1},
        {"link back to the first header", changed([](auto& i) { put32(i, 56, 0xFFFFFFFF - 39); }),
         u"file header lies outside the configuration image", 1},
        {"link into the first file", changed([](auto& i) { put32(i, 56, 10); }),
         u"file header link points back into the configuration image", 1},
        {"wrong magic", changed([](auto& i) { i[40] = 0; }), u"file headers magic number is invalid", 0},
        {"second header of version 2", changed([](auto& i) { i[107 + 7] = 2; }),
         u"file header version is unsupported", 1},
        {"header size 65", changed([](auto& i) { i[45] = 65; }), u"file header size is invalid", 0},
    };
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.what);
        config_data data;
        try {
            read_image(data, c.image);
            // Reached only when no exception came. It records the failure and goes on, so the
            // remaining cases still run.
            ADD_FAILURE() << "not refused";
        } catch (const bad_image& e) {
            WCHAR text[200];
            e.describe(text, 200);
            EXPECT_EQ(std::u16string(text), c.text);
        }
        // Checked after the catch, because data is declared outside the try and keeps what was
        // read before the exception.
        EXPECT_EQ(data.files.size(), c.files_taken);
    }
}

// The name field covers bytes 72 to 103, and the file's data follows at 104. With all 32 bytes
// filled there is no terminator left, so a read that looked for one would run on into the data and
// give a longer name.
TEST(configuration_image, a_name_without_terminator_stops_at_its_field) {
    std::vector<std::uint8_t> image = two_files_image;
    std::fill(image.begin() + 72, image.begin() + 104, std::uint8_t('n'));
    config_data data;
    read_image(data, image);
    EXPECT_EQ(data.files[0].name, std::string(32, 'n'));
}

// With a null handle and TRUE the stream allocates its own memory and frees it on its last
// release. attach takes over the reference that the call handed out.
krx::com::com_ptr<IStream> memory_stream() {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    return krx::com::com_ptr<IStream>::attach(stream);
}

// Reading and writing share one position, so a stream just written stands at its end. The ASSERT
// leaves only this function, not the test that called it.
void rewind(IStream* stream) {
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
}

// Collects the whole stream from its start, in pieces of up to 4096 bytes. It leaves the position
// at the end, so a caller has to rewind before loading from the same stream.
std::vector<std::uint8_t> stream_bytes(IStream* stream) {
    rewind(stream);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    ULONG read = 0;
    while (stream->Read(buffer, sizeof buffer, &read) == S_OK && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    return bytes;
}

// Saves and loads through one stream and also pins down its layout, so that streams stored earlier
// stay readable. The second file has no data, which covers a length of zero.
TEST(configuration_stream, save_then_load_gives_back_files_header_and_times) {
    auto saved = CUnitConfig::create(make_unit(), {});
    saved->data() = sample_data({{"Param File", counting_bytes(1000)}, {"b", {}}});
    saved->data().created = time_of(2020, 1, 2, 3, 4, 5);
    saved->data().sync_time = time_of(2021, 1, 2, 3, 4, 5);
    saved->data().read_time = time_of(2022, 1, 2, 3, 4, 5);
    // S_OK means changed and S_FALSE unchanged. Both are success codes, so the exact value has to
    // be compared; SUCCEEDED would not tell them apart.
    EXPECT_EQ(saved->IsDirty(), S_OK);
    auto stream = memory_stream();
    ASSERT_EQ(saved->Save(stream, TRUE), S_OK);
    EXPECT_EQ(saved->IsDirty(), S_FALSE);

    std::vector<std::uint8_t> bytes = stream_bytes(stream);
    // Version, three times of 16 bytes, header, file count, then for each file a 2-byte name
    // length, the name, a 4-byte data length and the data: 78 + 1016 + 7 = 1101 bytes.
    ASSERT_EQ(bytes.size(), 2u + 3 * 16 + 24 + 4 + (2 + 10 + 4 + 1000) + (2 + 1 + 4));
    // The stream is little-endian, unlike the image: version 2 has its low byte first. The times
    // begin at 2, 18 and 34, and each starts with its year.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0);
    // created, sync, read: the years in that order.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 2020);
    EXPECT_EQ(bytes[18] | bytes[19] << 8, 2021);
    EXPECT_EQ(bytes[34] | bytes[35] << 8, 2022);

    // stream_bytes has read to the end; without this the load would find nothing.
    rewind(stream);
    auto loaded = CUnitConfig::create(make_unit(), {});
    ASSERT_EQ(loaded->Load(stream), S_OK);
    EXPECT_EQ(loaded->IsDirty(), S_FALSE);
    const config_data& a = saved->data();
    const config_data& b = loaded->data();
    ASSERT_EQ(b.files.size(), 2u);
    EXPECT_EQ(b.files[0].name, "Param File");
    EXPECT_EQ(b.files[0].data, a.files[0].data);
    EXPECT_EQ(b.files[1].name, "b");
    EXPECT_TRUE(same_time(b.created, a.created));
    EXPECT_TRUE(same_time(b.sync_time, a.sync_time));
    EXPECT_TRUE(same_time(b.read_time, a.read_time));
    EXPECT_TRUE(same_time(b.header.timestamp, a.header.timestamp));
    EXPECT_EQ(b.header.version_major, 7);
    EXPECT_EQ(b.header.version_minor, 8);
    EXPECT_EQ(b.header.word2, 0xABCD);
}

// Unlike the reading of an image, a load is all or nothing: after each failure the target still
// has its one file "kept" and still counts as changed.
TEST(configuration_stream, a_load_that_fails_changes_nothing) {
    auto saved = CUnitConfig::create(make_unit(), {});
    saved->data() = sample_data({{"Param File", counting_bytes(100)}});
    auto stream = memory_stream();
    ASSERT_EQ(saved->Save(stream, FALSE), S_OK);
    std::vector<std::uint8_t> good = stream_bytes(stream);

    struct load_case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        HRESULT expected;
    };
    std::vector<std::uint8_t> version_1 = good;
    // The low byte of the little-endian version, which turns 2 into 1.
    version_1[0] = 1;
    std::vector<std::uint8_t> huge_length = good;
    // The data length of the one file: after version, times, header, count, name length and name.
    std::size_t length_at = 2 + 48 + 24 + 4 + 2 + 10;
    // The highest byte of the little-endian length: 100 becomes 0x7F000064, about 2 GB. The load
    // has to end with STG_E_INCOMPLETE, as for a stream that was cut.
    huge_length[length_at + 3] = 0x7F;
    const load_case cases[] = {
        {"another version", version_1, DISP_E_EXCEPTION},
        {"cut in the times", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), STG_E_INCOMPLETE},
        {"cut in the data", std::vector<std::uint8_t>(good.begin(), good.end() - 1), STG_E_INCOMPLETE},
        {"a length past the stream", huge_length, STG_E_INCOMPLETE},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = CUnitConfig::create(make_unit(), {});
        target->data() = sample_data({{"kept", {9}}});
        auto source = memory_stream();
        ULONG written = 0;
        ASSERT_EQ(source->Write(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), &written), S_OK);
        // The write left the position at the end; without the rewind all cases would fail as empty
        // streams, whatever their bytes.
        rewind(source);
        EXPECT_EQ(target->Load(source), c.expected);
        // Only the version case reports through the error object; the cut streams are told by
        // their HRESULT alone.
        if (c.expected == DISP_E_EXCEPTION) {
            EXPECT_EQ(last_error_text(), u"unexpected stream version");
        }
        ASSERT_EQ(target->data().files.size(), 1u);
        EXPECT_EQ(target->data().files[0].name, "kept");
        EXPECT_EQ(target->IsDirty(), S_OK);
    }
}

// The answer is 16384 even with a file of 1048576 bytes, so it does not depend on the files.
TEST(configuration_stream, size_max_is_fixed) {
    auto config = CUnitConfig::create(make_unit(), {});
    config->data().files.push_back({"Param File", std::vector<std::uint8_t>(1 << 20)});
    ULARGE_INTEGER size{};
    ASSERT_EQ(config->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 16384u);
    // Filled with other values first, so that GUID_NULL afterwards proves that the call wrote the
    // whole result.
    CLSID clsid{1, 2, 3, {}};
    EXPECT_EQ(config->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, GUID_NULL));
    EXPECT_EQ(config->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(config->Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(config->Load(nullptr), E_POINTER);
}

// Walks through the file calls in order, each step working on what the one before left. Records
// filled by the object are released with free_record; put and files are built from local arrays
// and literals and must not be.
TEST(configuration_object, files_are_read_and_replaced_through_its_interface) {
    auto config = CUnitConfig::create(make_unit(), {});
    config->data().files = {{"Param File", {1, 2}}, {"other", {3}}};

    UNITCONFIG_FILE file{};
    ASSERT_EQ(config->GetFile(u"other", &file), S_OK);
    EXPECT_EQ(std::u16string(file.Name), u"other");
    ASSERT_EQ(file.Size, 1u);
    EXPECT_EQ(file.Data[0], 3);
    free_record(file);

    EXPECT_EQ(config->GetFile(u"missing", &file), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"File 'missing' not found.");

    BYTE data[] = {7, 8, 9};
    // The name in the record wins over the name used for the lookup: "Param File" is found, gets
    // the new data and is called "renamed" from then on, still in first place.
    UNITCONFIG_FILE put{3, const_cast<LPWSTR>(u"renamed"), data};
    ASSERT_EQ(config->PutFile(u"Param File", &put), S_OK);
    UNITCONFIG_INFO info{};
    ASSERT_EQ(config->GetInfo(&info), S_OK);
    ASSERT_EQ(info.Count, 2u);
    EXPECT_EQ(std::u16string(info.Items[0].Name), u"renamed");
    EXPECT_EQ(info.Items[0].Size, 3u);
    EXPECT_EQ(std::u16string(info.Name), u"");
    free_record(info);

    // Size says 2 although the array has three bytes, so only 7 and 8 are taken. WriteFiles
    // replaces the whole list, which is why one file remains where there were two.
    UNITCONFIG_FILE items[] = {{2, const_cast<LPWSTR>(u"Param File"), data}};
    UNITCONFIG_FILES files{nullptr, 1, items, 0};
    ASSERT_EQ(config->WriteFiles(&files), S_OK);
    UNITCONFIG_FILES read{};
    ASSERT_EQ(config->ReadFiles(&read), S_OK);
    ASSERT_EQ(read.Count, 1u);
    EXPECT_EQ(read.Items[0].Size, 2u);
    EXPECT_EQ(read.Items[0].Data[1], 8);
    free_record(read);

    ASSERT_EQ(config->ClearFiles(), S_OK);
    EXPECT_TRUE(config->data().files.empty());
    EXPECT_EQ(config->Reserved1(0), E_NOTIMPL);
    EXPECT_EQ(config->GetInfo(nullptr), E_POINTER);
}

// Types are character codes or small numbers: 0 and ':' share a family, '4' and '9' are legacy,
// 0x80 is a third. '3' lies just below '4' and belongs to none, so both questions fail for it
// instead of answering for a neighbour.
TEST(configuration_object, answers_by_unit_family) {
    struct family_case {
        std::uint8_t type;
        const char16_t* model;
        HRESULT legacy;
    };
    const family_case cases[] = {
        {0, u"RT3180A", S_FALSE}, {':', u"RT3180A", S_FALSE}, {'4', u"QX4XX", S_OK},
        {'9', u"QX4XX", S_OK},    {0x80, u"MOKA", S_FALSE},   {'3', nullptr, DISP_E_EXCEPTION},
    };
    for (const family_case& c : cases) {
        SCOPED_TRACE(int(c.type));
        auto config = CUnitConfig::create(make_unit(c.type), {});
        LPWSTR model = nullptr;
        HRESULT hr = config->GetModelName(&model);
        if (c.model) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(std::u16string(model), c.model);
        } else {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_EQ(last_error_text(), u"unexpected unit type");
            EXPECT_EQ(model, nullptr);
        }
        // On failure model is still null, and CoTaskMemFree accepts null.
        CoTaskMemFree(model);
        EXPECT_EQ(config->IsLegacyUnit(), c.legacy);
    }

    // Units of this family have no transfers: both directions are refused with E_UNEXPECTED, and
    // the task pointer is left as it was.
    auto moka = CUnitConfig::create(make_unit(0x80), {});
    ITask2* task = nullptr;
    EXPECT_EQ(moka->ReadFromUnit(nullptr, &task), E_UNEXPECTED);
    EXPECT_EQ(moka->WriteToUnitEx(1, nullptr, &task), E_UNEXPECTED);
    EXPECT_EQ(task, nullptr);

    auto versioned = CUnitConfig::create(make_unit(), {});
    versioned->data().header.version_major = 4;
    versioned->data().header.version_minor = 5;
    LONG version = 0;
    ASSERT_EQ(versioned->GetFirmwareVersion(&version), S_OK);
    // The major version goes into the upper 16 bits: 4 * 65536 + 5 = 262149.
    EXPECT_EQ(version, 4 * 65536 + 5);
}

// What the installed task starters were given.
struct started {
    const char* kind = nullptr;
    int platform = -1;
    LONG flags = -1;
};
started last_started;

// Records its arguments and reports success without making a task. The test may therefore look at
// last_started, but not use the task pointer.
HRESULT fake_read(CUnitConfig*, ICallProgress*, int platform, ITask2**) {
    last_started = {"read", platform, -1};
    return S_OK;
}

HRESULT fake_write(CUnitConfig*, ICallProgress*, int platform, LONG flags, ITask2**) {
    last_started = {"write", platform, flags};
    return S_OK;
}

// The starters belong to the class, not to one configuration, so the test sets them itself at the
// start and clears them at the end for the tests that follow.
TEST(configuration_object, transfers_start_on_the_platform_of_the_unit) {
    ITask2* task = nullptr;
    auto unstarted = CUnitConfig::create(make_unit(':'), {});
    CUnitConfig::set_transfer_starters({});
    EXPECT_EQ(unstarted->ReadFromUnit(nullptr, &task), E_NOTIMPL);
    // The missing result pointer is reported even though no starter is installed, so it is checked
    // first.
    EXPECT_EQ(unstarted->ReadFromUnit(nullptr, nullptr), E_POINTER);

    CUnitConfig::set_transfer_starters({&fake_read, &fake_write});
    struct platform_case {
        std::uint8_t type;
        int platform;
    };
    // Types 0 and ':' go to platform 2, the legacy types '4' and '9' to 1, and 'X', which is in
    // neither group, to 0.
    for (const platform_case& c : {platform_case{0, 2}, platform_case{':', 2}, platform_case{'4', 1},
                                   platform_case{'9', 1}, platform_case{'X', 0}}) {
        SCOPED_TRACE(int(c.type));
        auto config = CUnitConfig::create(make_unit(c.type), {});
        ASSERT_EQ(config->ReadFromUnit(nullptr, &task), S_OK);
        EXPECT_STREQ(last_started.kind, "read");
        EXPECT_EQ(last_started.platform, c.platform);
        // WriteToUnit reduces its argument to yes or no, so 5 arrives as flag 1 and 0 as 0.
        // WriteToUnitEx below passes its flags through unchanged, so 2 stays 2.
        ASSERT_EQ(config->WriteToUnit(5, nullptr, &task), S_OK);
        EXPECT_STREQ(last_started.kind, "write");
        EXPECT_EQ(last_started.platform, c.platform);
        EXPECT_EQ(last_started.flags, 1);
        ASSERT_EQ(config->WriteToUnit(0, nullptr, &task), S_OK);
        EXPECT_EQ(last_started.flags, 0);
        ASSERT_EQ(config->WriteToUnitEx(2, nullptr, &task), S_OK);
        EXPECT_EQ(last_started.flags, 2);
    }
    CUnitConfig::set_transfer_starters({});
}

} // namespace
