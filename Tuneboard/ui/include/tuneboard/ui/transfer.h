// The transfer between a configuration text and the working image, as the transfer dialog runs it. The
// reading machine holds the text's lines (the dialog's list shows them), parses them into a build's
// stores (a reading_target: the 7.1 configuration, or a build's own) and, at the first line it cannot
// apply, waits for Skip, Skip All or Cancel. Skip and Skip All leave a line unedited, never delete it: a
// refused line of an entry the build does not hold is written back as read. Writing needs no operator:
// the text comes from the configuration and the run's header line.
//
//     tuneboard::ui::reading_transfer reading(config, header, tuneboard::ui::split_lines(data));
//     if (reading.start() == tuneboard::ui::reading_transfer::state::stopped)
//         show(reading.status()); // then skip(selected), skip_all() or cancel()
#pragma once

#include <tuneboard/config_text.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tuneboard::ui {

// The header line buffer of a run holds at most this many characters.
inline constexpr std::size_t header_limit = 300;
// A line longer than this is refused with "Maximum record length exceeded.".
inline constexpr std::size_t line_limit = 300;

// Splits at every LF; a CR right before it goes too, except on the first line, which keeps it. Bytes after
// the last LF form no line.
std::vector<std::string> split_lines(std::span<const std::uint8_t> data);

// What a reading transfer reads into: a build's stores with its rules for the header, long lines and the
// message of a refused line.
class reading_target {
public:
    virtual ~reading_target() = default;
    // A pass from the factory state over every line, the first being the header; the first refused line
    // ends it with its 1-based number and the message the dialog shows.
    virtual std::optional<read_failure> read(const std::vector<std::string>& lines) = 0;
    // The same pass that passes over every refused line; then the lines skipped before it and the refused
    // ones are kept, after the lines kept as read, as keep_skipped keeps them.
    virtual void read_skipping_refused(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& skipped) = 0;
    // After a pass, a key line the operator skipped: kept to be written back as read unless the build
    // holds its entry (its key, at that index), which the build writes itself.
    virtual void keep_skipped(const std::string& line) = 0;
};

// The 7.1 rules over its configuration: the header line stays as the run preset it but for Skip All,
// which takes the text's first line (cut to header_limit); lines over line_limit are refused.
class configuration_target final : public reading_target {
public:
    configuration_target(configuration& config, std::string& header);
    std::optional<read_failure> read(const std::vector<std::string>& lines) override;
    void read_skipping_refused(const std::vector<std::string>& lines,
                               const std::vector<std::string>& skipped) override;
    void keep_skipped(const std::string& line) override;

private:
    configuration* m_config;
    std::string* m_header;
};

class reading_transfer {
public:
    enum class state : std::uint8_t { stopped, done, cancelled };

    // The 7.1 rules over its configuration. header: the run's header line buffer, which Skip All replaces
    // with the text's first line.
    reading_transfer(configuration& config, std::string& header, std::vector<std::string> lines);
    reading_transfer(reading_target& target, std::vector<std::string> lines);

    // The parse pass from the factory defaults; Skip runs it again. Once every line applies, the lines
    // skipped so far are handed to the target's keep_skipped.
    state start();
    // Deletes the entry at index (the failing one when index is outside the list) and parses again; a key
    // line deleted so is kept aside for keep_skipped (the header line is not).
    state skip(std::ptrdiff_t index);
    // Defaults, the header from the first entry, then every entry that applies; the others are passed over
    // and kept as keep_skipped keeps them, after the lines skipped before.
    state skip_all();
    state cancel();

    state current() const noexcept { return m_state; }
    const std::vector<std::string>& lines() const noexcept { return m_lines; }
    // While stopped: the failing entry's index (0 is the header line) and the text the dialog shows.
    std::size_t failed() const noexcept { return m_failed; }
    const std::string& status() const noexcept { return m_status; }

private:
    std::unique_ptr<reading_target> m_owned;
    reading_target* m_target;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_skipped;
    state m_state = state::stopped;
    std::size_t m_failed = 0;
    std::string m_status;
};

// The writing transfer's text: the header entry (an 11-character header ending in CR gets an LF, a
// shorter one LFs up to 11 characters), an LF, then every key line followed by an LF.
std::string writing_text(const configuration& config, const std::string& header);

} // namespace tuneboard::ui
