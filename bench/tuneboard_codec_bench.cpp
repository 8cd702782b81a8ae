// Speed of the parameter editors' configuration text: reading a firmware 7.1, 5.4 or RT3180A text with
// every table full into a parameter image, and writing the image back, each beside a bare split of the same
// text into lines. Figures are texts per second (items/s) and bytes per second.
#include <tuneboard/config_text.h>
#include <tuneboard/qx54.h>
#include <tuneboard/qx71.h>
#include <tuneboard/rt3180a.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// Builds three configuration texts and times reading, writing and bare splitting on each of them.
// Each text is made once, on the first call of its function, and stays in a static string, so the
// timed loops see only finished text. The 5.4 text is cut from the 7.1 text and then extended, so
// a change to `full_text` can change both; the RT3180A text comes out of that model's own writer.
// The write benchmarks first read their text into a configuration, untimed, then write that one
// configuration repeatedly. `padded` only widens: text longer than the width comes back whole.
std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// The space is added before the padding, so one always stands before the "=". "BW#7 " is filled
// from 5 to 21 characters, while "ROUTE_HDLC_ADDR_SAVE#0 " already has 23 and pushes its "=" to
// the right.
std::string key_line(const std::string& key, int element, const std::string& value) {
    return padded(key + "#" + std::to_string(element) + " ", 21) + "= " + value + "\r\n";
}

// A unit with three demodulators, every table of the image filled, CR LF line ends.
const std::string& full_text() {
    static const std::string text = [] {
        tuneboard::configuration config(tuneboard::qx71::definition());
        config.reset();
        // The header line has no "#" and no key. `qx54_full_text` relies on it being the first
        // line, since its filter keeps that one without looking for a key.
        std::string out = "Param File\r\n";
        out += key_line("PARAM_MODEL_NUM", 0, "55:1:3:QX4XX");
        out += key_line("SYS_WORKING_STREAMLINE_MODE", 0, "Tarnwick Router-Remote");
        out += key_line("TARNWICK_ENABLE", 0, "Enabled");
        // Three groups of the same five fields, one group per demodulator, share this single
        // value; the adjacent literals join into one line.
        out += key_line("TWHS_SAVE_PARAMS", 0,
                        "0950.0000 0512.000 Turbo 7/8 8-PSK   1000.0000 0064.000 Uncoded 1/1 16-QAM   "
                        "1200.0000 2048.000 Turbo 3/4 QPSK");
        for (int k = 0; k < 4; ++k)
            out += key_line("ACCESS_CLIENT", k, "010.00" + std::to_string(k) + ".000.000/16");
        for (int k = 0; k < 8; ++k)
            out += key_line("TW_REG_EXTRA", k, "registration extra " + std::to_string(k));
        for (int k = 0; k < 4; ++k) {
            out += key_line("MGC_SAVE", k, std::string(200, static_cast<char>('a' + k)));
            out += key_line("OGC_SAVE", k, std::string(200, static_cast<char>('A' + k)));
        }
        // `ENCRYPT_KEY` gets all 32 elements, while the other two keys split the indices: even
        // ones go to `DECRYPT_KEY`, odd ones to `DES_KEYS_SAVE`.
        for (int k = 0; k < 32; ++k) {
            out += key_line("ENCRYPT_KEY", k, "0123456789ABCDEF FEDCBA9876543210 00112233445566AA");
            // The third key is 14 digits plus `10 + k`, which runs from 10 to 41 and so is always
            // two digits, giving 16 like the keys before it.
            out += key_line(k % 2 ? "DES_KEYS_SAVE" : "DECRYPT_KEY", k,
                            "1111111111111111 2222222222222222 33333333333333" + std::to_string(10 + k));
        }
        // Three numbers per element here, for example "300 1003 50" for element 3. The 5.4 text
        // needs its own two-number form, so its builder drops these lines and adds others.
        for (int k = 0; k < 12; ++k)
            out += key_line("DIFFSSV", k, std::to_string(100 * k) + " " + std::to_string(1000 + k) + " 50");
        for (int k = 0; k < 8; ++k) {
            out += key_line("RX_HDR_COMPRESSION_ENABLE", k, "Enabled");
            out += key_line("RX_L2_HDR_COMPRESSION_ENABLE", k, "Disabled");
        }
        for (int k = 0; k < 280; ++k) {
            out += key_line("Rt", k,
                            padded("route" + std::to_string(k), 14) +
                                padded("10." + std::to_string(k % 250) + ".0.0/16", 19) +
                                padded("10.0.0.9", 16) + padded("N/A", 10) + "toEth");
            // The digits after "0x" are the decimal digits of `k + 1`, so element 9 gives "0x10".
            // The values still differ from route to route, and the name column matches the `Rt`
            // row of the same index.
            out += key_line("ROUTE_HDLC_ADDR_SAVE", k,
                            padded("route" + std::to_string(k), 14) + "0x" + std::to_string(k + 1));
            out += key_line("BW", k,
                            padded("route" + std::to_string(k), 14) + "N        N             N      Clear");
        }
        for (int k = 0; k < 33; ++k) {
            out += key_line(
                "QOSC", k,
                "10.1.0.0/16        ***/*              UDP  0      65535  0      65535  512    0 1 N N");
            out += key_line("QoS_SR", k, "  UDP            *****     ***** *****       0       0      0");
        }
        for (int k = 0; k < 32; ++k) {
            out += key_line("QOSVC", k, " 3              99999     N");
            // Ids start at `k + 1`, so they run from 1 to 32 and 0 is not used.
            out += key_line("VLAN", k,
                            padded(std::to_string(k + 1), 4) + " " + padded("vlan" + std::to_string(k), 20) +
                                " tagged            3");
        }
        for (int k = 0; k < 100; ++k) {
            // The same padded name opens the row of this index in all three tables below, so their
            // rows agree on which remote they describe.
            std::string name = padded("remote" + std::to_string(k), 16);
            out += key_line("Remote", k,
                            name + "   " + padded("10.9.0." + std::to_string(k), 18) + "  0003 (UD      )");
            out += key_line("TidalPolicies", k, name + "  256      512");
            out += key_line("EntryChnlSwitchRates", k, name + "  256          64");
        }
        for (int k = 0; k < 64; ++k)
            out += key_line("TOSparm", k,
                            padded("tos" + std::to_string(k), 16) + "     " + std::to_string(k) +
                                "     64      100       10");
        out += key_line("DUMP_INFO", 0, "1");
        out += key_line("DYNBUF_MIN_BUFFER", 0, "3000");
        return out;
    }();
    return text;
}

// One configuration serves all iterations without a reset between them, so after the first pass
// the text is read over values it has already set.
void read_text(benchmark::State& state) {
    const std::string& text = full_text();
    tuneboard::configuration config(tuneboard::qx71::definition());
    for (auto _ : state) {
        auto failure = tuneboard::read_text(config, text);
        if (failure) {
            state.SkipWithError(failure->message.c_str());
            // `SkipWithError` only marks the run as failed; without the `break` the rest of this
            // loop body would still execute.
            break;
        }
        // Reading one byte of the working image gives the parse a visible use, so the optimizer
        // has less room to drop it.
        benchmark::DoNotOptimize(config.working().u8(0));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(read_text);

void write_text(benchmark::State& state) {
    tuneboard::configuration config(tuneboard::qx71::definition());
    // Filling the configuration happens before the loop and is not timed. A failed read returns
    // without entering the loop, which the library accepts once the run is marked as skipped.
    if (auto failure = tuneboard::read_text(config, full_text())) {
        state.SkipWithError(failure->message.c_str());
        return;
    }
    // Kept outside the loop because `out` dies with each pass. The byte rate therefore rests on
    // the length actually written, not on that of the text read.
    std::size_t size = 0;
    for (auto _ : state) {
        // A new string is made in each pass, so its allocation is part of the measured cost.
        std::string out = tuneboard::write_text(config);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(write_text);

// The raw anchor: the same text split into lines (LF, a CR before it dropped), nothing interpreted.
void split_lines(benchmark::State& state) {
    const std::string& text = full_text();
    for (auto _ : state) {
        std::size_t lines = 0;
        std::size_t characters = 0;
        std::string_view rest = text;
        // `rest` moves past the LF only after the body, so `line` still views the current line
        // there. "a\r\nb\r\n" gives 2 lines and 2 characters; text after a last LF would not be
        // counted, but the built text ends with one.
        for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1)) {
            std::string_view line = rest.substr(0, lf);
            // The empty check must come first, because `back()` on an empty view is undefined.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            ++lines;
            characters += line.size();
        }
        // Both totals are handed to the library so that the compiler cannot remove the counting as
        // dead code.
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(split_lines);

// The 7.1 text without the lines of keys the 5.4 build does not have, and with the values of its own kinds.
const std::string& qx54_full_text() {
    static const std::string text = [] {
        const auto names = tuneboard::qx54::definition().names;
        std::string out;
        std::string_view rest = full_text();
        for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1)) {
            // Taking `lf + 1` characters keeps the line end, so a kept line is copied byte for
            // byte and needs no new CR LF.
            std::string_view line = rest.substr(0, lf + 1);
            // For "Rt#17 ..." the key is "Rt". Without a "#", `find` returns `npos` and the whole
            // line becomes the key, as happens for the header.
            std::string_view key = line.substr(0, line.find('#'));
            // `out` is empty only until the header has been appended, so the first test lets that
            // one line through and later lines must match a 5.4 name exactly.
            bool known = out.empty() || std::find(names.begin(), names.end(), key) != names.end();
            if (known && key != "DIFFSSV")
                out += line;
        }
        out += key_line("HDLC_ADDR_MODE", 0, "Large Network Mode");
        out += key_line("EASYCON_GW_MODE", 0, "10.0.0.254 : WAN");
        out += key_line("BASE_BOOT_IMAGE", 0, "Image 2");
        out += key_line("TW_DPC_MAX_POWER_ID", 0, "-0.5");
        out += key_line("TW_DPC_MIN_POWER_ID", 0, "-33.3");
        // All 32 addresses, 100 to 131, go into one value of element 0, each followed by a space,
        // rather than one line per address.
        std::string addresses;
        for (int k = 0; k < 32; ++k)
            addresses += std::to_string(100 + k) + " ";
        out += key_line("HDLCADDR_SAVE", 0, addresses);
        // These replace the lines filtered out above: element 3 is now "300 1003", without the
        // third number.
        for (int k = 0; k < 12; ++k)
            out += key_line("DIFFSSV", k, std::to_string(100 * k) + " " + std::to_string(1000 + k));
        return out;
    }();
    return text;
}

void qx54_read_text(benchmark::State& state) {
    const std::string& text = qx54_full_text();
    tuneboard::configuration config(tuneboard::qx54::definition());
    for (auto _ : state) {
        auto failure = tuneboard::read_text(config, text);
        if (failure) {
            state.SkipWithError(failure->message.c_str());
            break;
        }
        benchmark::DoNotOptimize(config.working().u8(0));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(qx54_read_text);

void qx54_write_text(benchmark::State& state) {
    tuneboard::configuration config(tuneboard::qx54::definition());
    if (auto failure = tuneboard::read_text(config, qx54_full_text())) {
        state.SkipWithError(failure->message.c_str());
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = tuneboard::write_text(config);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(qx54_write_text);

// The raw anchor for the 5.4 text: its bare split into lines, as for the 7.1 text.
void qx54_split_lines(benchmark::State& state) {
    const std::string& text = qx54_full_text();
    for (auto _ : state) {
        std::size_t lines = 0;
        std::size_t characters = 0;
        std::string_view rest = text;
        for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1)) {
            std::string_view line = rest.substr(0, lf);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            ++lines;
            characters += line.size();
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(qx54_split_lines);

// An RT3180A text with every table full, as the editor writes it.
const std::string& rt3180a_full_text() {
    static const std::string text = [] {
        namespace rt = tuneboard::rt3180a;
        rt::configuration config;
        // The defaults go in before any `put`; applied afterwards they could overwrite the table
        // rows stored below.
        rt::apply_factory_defaults(config.values);
        // Turns a key's name into its key and stores the value text at that index, so rows enter
        // through the value store and only the final write lays out lines.
        auto put = [&](const char* key, int index, const std::string& value) {
            rt::store_value(config.values, rt::key_from_name(key), index, value);
        };
        for (int i = 0; i < 150; ++i)
            put("ARP", i, "10.1." + std::to_string(i) + ".1, 00:11:22:33:44:55,");
        for (int i = 0; i < 100; ++i)
            put("REMOTE", i,
                padded("r" + std::to_string(i), 16) + "10.2.0." + std::to_string(i) + " 411 64 -1 1");
        // With 250 routes the index itself fits an octet, so no modulo is needed. The name holds a
        // space, and commas separate the fields.
        for (int i = 0; i < 250; ++i)
            put("Rt", i,
                "route " + std::to_string(i) + ", 10." + std::to_string(i) + ".0.0/16, toLAN, 10.0.0.1,");
        for (int i = 0; i < 40; ++i)
            put("TOS_TABLE", i, padded("rule" + std::to_string(i), 17) + "3 2 128000 30");
        // The class name is "AF", the index and "1", so the elements run from AF01 to AF51.
        for (int i = 0; i < 6; ++i)
            put("PHB", i, "1, AF" + std::to_string(i) + "1, 10, 256000, 10, 20, 30, 40,");
        for (int i = 0; i < 8; ++i)
            put("TW_REG_EXTRA", i, std::string(200, static_cast<char>('A' + i)));
        put("PARAM_MODEL_NUM", 0, "3180:1:1:RT3180A");
        // These two are complete lines placed in `kept` as text; they bypass `put` and its key
        // lookup.
        config.kept = {"ADMIN_PWD#0 = chief/s3cret", "Encrypt_Enable#0 = 1"};
        return rt::write_text(config);
    }();
    return text;
}

void rt3180a_read_text(benchmark::State& state) {
    const std::string& text = rt3180a_full_text();
    tuneboard::rt3180a::configuration config;
    for (auto _ : state) {
        // Splitting the text is inside the timed loop here, so this figure covers both the split
        // and the reading of the lines.
        auto failure = tuneboard::rt3180a::read_lines(config, tuneboard::rt3180a::split_lines(text));
        if (failure) {
            state.SkipWithError(failure->message.c_str());
            break;
        }
        benchmark::DoNotOptimize(config.values.config.u8(100));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(rt3180a_read_text);

void rt3180a_write_text(benchmark::State& state) {
    tuneboard::rt3180a::configuration config;
    if (auto failure =
            tuneboard::rt3180a::read_lines(config, tuneboard::rt3180a::split_lines(rt3180a_full_text()))) {
        state.SkipWithError(failure->message.c_str());
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = tuneboard::rt3180a::write_text(config);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(rt3180a_write_text);

// The raw anchor for the RT3180A text: its bare split into lines.
void rt3180a_split_lines(benchmark::State& state) {
    const std::string& text = rt3180a_full_text();
    for (auto _ : state) {
        std::size_t lines = 0;
        std::string_view rest = text;
        for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(rt3180a_split_lines);

} // namespace

// Stays outside the unnamed namespace because it defines `main`, which must be the program's
// global entry point.
BENCHMARK_MAIN();
