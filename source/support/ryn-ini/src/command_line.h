// ryn-ini's command words: "+word"/"-word" options, then for an installation the account word and the
// password word. The password is required by the grammar and never kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ryn_ini {

inline constexpr std::size_t max_words = 32;
inline constexpr std::size_t max_word_length = 259;

struct options {
    bool gui = false;
    bool status = true;
    bool install = true;
    bool account = true;
    bool terminate = false;
    std::string domain;
    std::string user = "krx";
};

// The options of the words, or nothing with refused saying why.
std::optional<options> parse_command_line(const std::vector<std::string>& words, std::string& refused);

// ^[a-z_][a-z0-9_-]{0,31}$
bool valid_user_name(const std::string& name);

} // namespace ryn_ini
