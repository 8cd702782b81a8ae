/*
 * Turns the command words into an options value or a reason for refusing them. parse_command_line
 * checks the number and length of the words, reads the leading + and - options over the defaults,
 * and then accepts an account and a password word only for an installation.
 */
#include "command_line.h"

namespace ryn_ini {

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// The first character must be a lower-case letter or an underscore; later ones may be digits or
// hyphens too, so a-1 passes and 1a does not.
bool valid_user_name(const std::string& name) {
    if (name.empty() || name.size() > 32)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '-')))
            return false;
    }
    return true;
}

std::optional<options> parse_command_line(const std::vector<std::string>& words, std::string& refused) {
    options result;
    if (words.empty()) {
        result.gui = true;
        return result;
    }
    if (words.size() > max_words) {
        refused = "more than " + std::to_string(max_words) + " words";
        return std::nullopt;
    }
    for (const auto& word : words) {
        if (word.size() > max_word_length) {
            refused = "a word longer than " + std::to_string(max_word_length) + " characters";
            return std::nullopt;
        }
    }
    std::size_t i = 0;
    // Ends at the first word without a sign, which is the account word, so a password such as -x
    // after it is not read as an option. An option given twice keeps its last sign.
    for (; i < words.size() && (words[i][0] == '+' || words[i][0] == '-'); ++i) {
        const bool on = words[i][0] == '+';
        const std::string name = lower(words[i].substr(1));
        bool* option = name == "gui"         ? &result.gui
                       : name == "status"    ? &result.status
                       : name == "install"   ? &result.install
                       : name == "account"   ? &result.account
                       : name == "terminate" ? &result.terminate
                                             : nullptr;
        if (!option) {
            refused = "unknown option '" + words[i] + "'";
            return std::nullopt;
        }
        *option = on;
    }
    const std::size_t left = words.size() - i;
    // install is on by default, so +terminate alone leaves both set; terminate has to win here or
    // the two account words would be demanded.
    if (result.terminate || !result.install) {
        if (left != 0) {
            refused = "'" + words[i] + "' follows " + (result.terminate ? "+terminate" : "-install");
            return std::nullopt;
        }
        return result;
    }
    if (left != 2) {
        refused = "an installation takes the account word and the password word";
        return std::nullopt;
    }
    const std::string& account = words[i];
    // LAB\krx gives the domain LAB and the user krx. The split is at the first backslash, so in
    // a\b\c the user is b\c, which valid_user_name refuses.
    const std::size_t slash = account.find('\\');
    if (slash == std::string::npos) {
        result.domain.clear();
        result.user = account;
    } else {
        result.domain = account.substr(0, slash);
        result.user = account.substr(slash + 1);
    }
    if (!valid_user_name(result.user)) {
        refused = "the user name '" + result.user + "' is not of the form [a-z_][a-z0-9_-]{0,31}";
        return std::nullopt;
    }
    return result;
}

} // namespace ryn_ini
