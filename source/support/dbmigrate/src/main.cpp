// dbmigrate: brings the subnet, in-band and bandwidth objects kept in the machine registry to the form
// the current modules read. Four steps in order; the first failure stops the program, and what the steps
// before it changed stays changed.
#include "upgrade_text.h"

#include <foundation/error.h>
#include <modulekit/registry_key.h>
#include <win/error.h>
#include <win/registry.h>
#include <win/text.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace {

using krx::platform::to_utf8;
using krx::registry::_key;

// Both trees are opened below HKEY_LOCAL_MACHINE, by subnet_walk and satellite_walk, and their
// text also serves as the key name in enumeration errors.
constexpr const WCHAR* subnet_tree = u"SOFTWARE\\Tarnwick\\KRX\\3.0\\Subnet";
constexpr const WCHAR* satellite_tree = u"SOFTWARE\\Tarnwick\\KRX\\3.0\\Bandwidth\\Satellites";
constexpr const WCHAR* inband_extension = u"Tarnwick.Onchannel.Subnet.1";
// This path starts at a subnet's own key, so step 1 reaches the policy applications with one open.
// It spells out the same extension name as inband_extension, and the two must change together.
constexpr const WCHAR* policy_applications = u"Extensions\\Tarnwick.Onchannel.Subnet.1\\Policy-Applications";
constexpr REGSAM read_write = KEY_READ | KEY_WRITE;
// fix_moniker writes these kinds as the fifth number of a moniker: modulators get 1, demodulators
// 2.
constexpr int modulator_kind = 1;
constexpr int demodulator_kind = 2;

const char help[] =
    R"(Usage: dbmigrate

Brings the subnets, in-band extensions and satellites kept in the machine registry (under $KRX_ROOT)
to the form the current modules read: reformats the in-band policy applications, adds the values newer
modules expect, moves the transponders' gain to its new name, corrects the device kind in the stored
equipment monikers and names the converters that have no name. Running it again changes nothing more.

Prints nothing on success. A policy application it cannot reformat is left as it was and named on
standard error.

Exit status: 0 when done; 255 when a step failed (standard error gives the reason; the steps before it
stay applied); 2 for wrong usage.
)";

// Opens parent\name into key; false when the key does not exist, any other failure raises.
bool open_if_present(_key& key, HKEY parent, const WCHAR* name, REGSAM access) {
    // The key wrapper reports failures by raising, so a missing key has to be sorted out from the
    // rest here. A denied access, for example, goes on to main and stops the program instead of
    // passing for an absent key.
    try {
        key.open(parent, name, access);
        return true;
    } catch (const _key::_error& e) {
        if (e.code == static_cast<int>(ERROR_FILE_NOT_FOUND))
            return false;
        throw;
    }
}

// Asks for neither type nor data, so a value of any type counts as present. Failures other than
// "not found" count as present too, which keeps set_if_missing from writing over something it
// could not read.
bool value_missing(HKEY key, const WCHAR* name) {
    return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
}

// This check is what lets the steps run again: a value that an earlier run or an operator has set
// is kept.
void set_if_missing(_key& key, const WCHAR* name, const std::u16string& text) {
    if (value_missing(key, name))
        key.set_string(name, text);
}

// Calls each(name) for every sub-key of key, in enumeration order.
void for_each_sub_key(HKEY key, const WCHAR* key_name, const std::function<void(const WCHAR*)>& each) {
    // The walk goes by index, so each must not add or remove sub-keys of key, or entries would be
    // skipped or seen twice. Opening a sub-key and changing what is below it is fine.
    for (DWORD i = 0;; ++i) {
        WCHAR name[MAX_PATH];
        // RegEnumKeyExW overwrites length with the length of the name it found, so it has to be
        // set back to the full buffer size on each round.
        DWORD length = MAX_PATH;
        LSTATUS rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return;
        if (rc != ERROR_SUCCESS)
            throw _key::_error(_key::_error::open_key, key_name, rc);
        each(name);
    }
}

// Calls each(name) for every value of key, in enumeration order.
void for_each_value(const _key& key, const std::function<void(const WCHAR*)>& each) {
    // As with sub-keys, the index holds only while the set of values stays the same. The callers
    // here rewrite existing values under their own names and add or delete none.
    for (DWORD i = 0;; ++i) {
        WCHAR name[MAX_PATH];
        if (!key.enum_value_name(i, name, MAX_PATH))
            return;
        each(name);
    }
}

// Sets the kind (fifth number) of the moniker in value `name` to kind; other forms stay.
void fix_moniker(_key& key, const WCHAR* name, int kind) {
    WCHAR text[MAX_PATH];
    // query_string raises when the value is absent or is not text, and that ends the whole run
    // with status 255. A text that is no moniker gets past this point and is left alone below.
    key.query_string(name, text, MAX_PATH);
    auto numbers = krx::dbmigrate::parse_moniker(text);
    if (!numbers || (*numbers)[4] == kind)
        return;
    (*numbers)[4] = kind;
    key.set_string(name, krx::dbmigrate::format_moniker(*numbers));
}

// What a satellite walk does at each level; a null action does nothing, the descend flags say whether
// the walk goes below satellites, antennas and converters.
struct satellite_actions {
    bool satellite_descends = true;
    bool antenna_descends = true;
    bool converter_descends = true;
    std::function<void(_key&)> antenna;
    std::function<void(_key&)> up_converter;
    std::function<void(_key&)> down_converter;
    // The two device actions get the open list key and the name of one value in it, so they can
    // read the value and write it back in place.
    std::function<void(_key&, const WCHAR*)> modulator_value;
    std::function<void(_key&, const WCHAR*)> demodulator_value;
    std::function<void(_key&)> transponder;
};

// Each sub-key of parent\list, opened for reading and writing, goes to action.
void walk_list(HKEY parent, const WCHAR* list, const std::function<void(_key&)>& action) {
    _key keys;
    // A missing list is the same as an empty one: stores need not have every list, and the walk
    // goes on with the next.
    if (!open_if_present(keys, parent, list, KEY_READ))
        return;
    for_each_sub_key(keys, list, [&](const WCHAR* name) {
        _key item;
        item.open(keys, name, read_write);
        action(item);
    });
}

// Each value of the converter's device list goes to action.
void walk_devices(_key& converter, const WCHAR* list,
                  const std::function<void(_key&, const WCHAR*)>& action) {
    _key devices;
    // The list is opened before the action is looked at, so a list that exists but cannot be
    // opened for writing raises even in a step that has no device work.
    if (!open_if_present(devices, converter, list, read_write))
        return;
    if (!action)
        return;
    for_each_value(devices, [&](const WCHAR* name) { action(devices, name); });
}

void walk_converters(_key& antenna, const WCHAR* list, const WCHAR* device_list, bool descends,
                     const std::function<void(_key&)>& action,
                     const std::function<void(_key&, const WCHAR*)>& device_action) {
    // The converter's own action runs before its devices are visited. The same code serves both
    // directions; the caller pairs the converter list with the device list to look for below it.
    walk_list(antenna, list, [&](_key& converter) {
        if (action)
            action(converter);
        if (descends)
            walk_devices(converter, device_list, device_action);
    });
}

void satellite_walk(const satellite_actions& actions) {
    _key tree;
    try {
        tree.open(HKEY_LOCAL_MACHINE, satellite_tree, KEY_READ);
    } catch (const _key::_error&) {
        // A tree that cannot be opened means no satellites to upgrade, and the step carries on as
        // done. Failures further down the tree are not caught here and reach main.
        return;
    }
    for_each_sub_key(tree, satellite_tree, [&](const WCHAR* name) {
        _key satellite;
        satellite.open(tree, name, read_write);
        if (!actions.satellite_descends)
            return;
        // Per satellite the order is antennas first, then transponders. Below an antenna come its
        // up converters with their modulators, then its down converters with their demodulators.
        // An exception in any action leaves the rest of the walk undone.
        walk_list(satellite, u"Antennas", [&](_key& antenna) {
            if (actions.antenna)
                actions.antenna(antenna);
            if (!actions.antenna_descends)
                return;
            walk_converters(antenna, u"UpConverters", u"Modulators", actions.converter_descends,
                            actions.up_converter, actions.modulator_value);
            walk_converters(antenna, u"DownConverters", u"Demodulators", actions.converter_descends,
                            actions.down_converter, actions.demodulator_value);
        });
        walk_list(satellite, u"Transponders", [&](_key& transponder) {
            if (actions.transponder)
                actions.transponder(transponder);
        });
    });
}

enum class nested_order { parent_first, nested_first };

// Every sub-key of parent (a subnet list), and the nested subnets below each to any depth, goes to work
// with its path below the subnet tree.
void walk_subnets(HKEY parent, const WCHAR* parent_name, const std::u16string& path, nested_order order,
                  const std::function<void(_key&, const std::u16string&)>& work) {
    for_each_sub_key(parent, parent_name, [&](const WCHAR* name) {
        _key subnet;
        subnet.open(parent, name, read_write);
        // The path is used for messages, not for opening keys. A top subnet "A" has the path "A";
        // a subnet "B" nested in it has "A\Subnets\B", which is how notice names it.
        std::u16string subnet_path = path.empty() ? std::u16string(name) : path + u"\\Subnets\\" + name;
        if (order == nested_order::parent_first)
            work(subnet, subnet_path);
        // Recursion ends at a subnet without a "Subnets" key. The keys of the outer levels stay
        // open meanwhile, since each nested open is relative to its parent.
        _key nested;
        if (open_if_present(nested, subnet, u"Subnets", KEY_READ))
            walk_subnets(nested, u"Subnets", subnet_path, order, work);
        if (order == nested_order::nested_first)
            work(subnet, subnet_path);
    });
}

void subnet_walk(nested_order order, const std::function<void(_key&, const std::u16string&)>& work) {
    _key tree;
    try {
        tree.open(HKEY_LOCAL_MACHINE, subnet_tree, KEY_READ);
    } catch (const _key::_error&) {
        return;
    }
    walk_subnets(tree, subnet_tree, {}, order, work);
}

// Reports on standard error without raising, so the walk goes on to the next application and the
// exit status can still be 0.
void notice(const std::u16string& subnet, const WCHAR* value, const char* why) {
    std::fprintf(stderr, "dbmigrate: policy application '%s' of subnet '%s' left as it was: %s\n",
                 to_utf8(value).c_str(), to_utf8(subnet).c_str(), why);
}

// Reformats the policy applications of all subnets, then gives antennas and transponders their
// missing values. An application that is not text raises in the first part, so the satellites are
// then not touched.
void step1() {
    subnet_walk(nested_order::parent_first, [](_key& subnet, const std::u16string& path) {
        _key applications;
        if (!open_if_present(applications, subnet, policy_applications, read_write))
            return;
        for_each_value(applications, [&](const WCHAR* name) {
            // The comparison is exact: a value named "count" is taken for an application, and if
            // it is a number, query_string raises on it.
            if (std::u16string_view(name) == u"Count")
                return;
            WCHAR text[MAX_PATH];
            applications.query_string(name, text, MAX_PATH);
            auto reformatted = krx::dbmigrate::reformat_policy_application(text);
            if (!reformatted)
                return notice(path, name, "it does not hold five fields");
            // MAX_PATH is 260 with the terminating null, so 259 characters is the longest text
            // that a buffer like the one above can read back.
            if (reformatted->size() >= MAX_PATH)
                return notice(path, name, "its new form would pass 259 characters");
            if (*reformatted != text)
                applications.set_string(name, *reformatted);
        });
    });

    satellite_actions actions;
    actions.antenna = [](_key& antenna) { set_if_missing(antenna, u"Visibility", u"0Hz-10THz"); };
    actions.transponder = [](_key& transponder) { set_if_missing(transponder, u"Translation", u"0Hz"); };
    satellite_walk(actions);
}

// Three cases: a transponder with GainAttenuation is left alone, one with neither value gets
// "0dBm", and one with only GainVariation has its text moved to the new name, so "3dBm" stays
// "3dBm".
void step2() {
    satellite_actions actions;
    actions.transponder = [](_key& transponder) {
        if (!value_missing(transponder, u"GainAttenuation"))
            return;
        if (value_missing(transponder, u"GainVariation")) {
            transponder.set_string(u"GainAttenuation", u"0dBm");
            return;
        }
        std::u16string gain;
        transponder.query_value(u"GainVariation", gain);
        // The new value is written before the old one is deleted, so a failure between the two
        // calls loses no gain. The next run then finds GainAttenuation and leaves both values as
        // they are.
        transponder.set_string(u"GainAttenuation", gain);
        transponder.delete_value(u"GainVariation", false);
    };
    satellite_walk(actions);
}

void fix_inband_extension(_key& extensions) {
    for_each_sub_key(extensions, u"Extensions", [&](const WCHAR* name) {
        // Searching the list by name, instead of opening the key directly, makes a subnet without
        // this extension pass with no special case.
        if (std::u16string_view(name) != inband_extension)
            return;
        _key extension;
        extension.open(extensions, name, read_write);
        // These three values must exist once the extension does. If Home-Demodulator is missing,
        // Modulator has already been rewritten when the error stops the run; a later run finds its
        // kind right and skips it.
        fix_moniker(extension, u"Modulator", modulator_kind);
        fix_moniker(extension, u"Home-Demodulator", demodulator_kind);
        fix_moniker(extension, u"Current-Primary-Demodulator", demodulator_kind);
        _key secondaries;
        if (!open_if_present(secondaries, extension, u"Secondaries", read_write))
            return;
        for_each_value(secondaries, [&](const WCHAR* value) {
            // Skips Count in any spelling of case, so fix_moniker does not try to read it as text.
            if (krx::platform::compare_no_case(value, u"Count") != 0)
                fix_moniker(secondaries, value, demodulator_kind);
        });
    });
}

// Corrects the satellites' device lists first and the in-band extensions second. Nested subnets
// come before their parent, so an error in a parent's extension leaves the nested ones below it
// already corrected.
void step3() {
    satellite_actions actions;
    actions.antenna = [](_key& antenna) { set_if_missing(antenna, u"BwRestriction", u""); };
    actions.modulator_value = [](_key& list, const WCHAR* name) { fix_moniker(list, name, modulator_kind); };
    actions.demodulator_value = [](_key& list, const WCHAR* name) {
        fix_moniker(list, name, demodulator_kind);
    };
    satellite_walk(actions);

    subnet_walk(nested_order::nested_first, [](_key& subnet, const std::u16string&) {
        _key extensions;
        if (open_if_present(extensions, subnet, u"Extensions", KEY_READ))
            fix_inband_extension(extensions);
    });
}

// Names the converters that have none; a name given since the last run stays.
void step4() {
    satellite_actions actions;
    actions.antenna = [](_key& antenna) { set_if_missing(antenna, u"BwRestriction", u""); };
    actions.up_converter = [](_key& converter) { set_if_missing(converter, u"Name", u"Up Converter"); };
    actions.down_converter = [](_key& converter) { set_if_missing(converter, u"Name", u"Down Converter"); };
    satellite_walk(actions);
}

int fail(const char* text) {
    std::fprintf(stderr, "Upgrade Database failed: %s\n", text);
    return 255;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        // Help is given only when its option stands alone; "--help more" is wrong usage and names
        // "--help" as the unexpected argument.
        if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::fputs(help, stdout);
            return 0;
        }
        std::fprintf(stderr, "dbmigrate: unexpected argument '%s'; it takes none (see 'dbmigrate --help')\n",
                     argv[1]);
        return 2;
    }
    // The steps report failure by raising, from whatever depth of the walks, and nothing is rolled
    // back. Since finished work is recognised and skipped, the program can be run again once the
    // cause is removed.
    try {
        step1();
        step2();
        step3();
        step4();
        return 0;
    } catch (const error& e) {
        WCHAR text[1024];
        e.describe(text, 1024);
        return fail(to_utf8(text).c_str());
    } catch (const std::bad_alloc&) {
        return fail("Out of memory.");
    }
}
