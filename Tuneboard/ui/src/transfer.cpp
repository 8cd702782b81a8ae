#include <tuneboard/ui/transfer.h>

#include <stdexcept>

namespace tuneboard::ui {

namespace {

// Whether the build holds the entry of a key line: its key is in the catalogue and its index in the key's
// table (any index for a key that ignores it).
bool holds_entry(const configuration& config, std::string_view line) {
    try {
        const key_line parsed = parse_line(line);
        const build& b = config.definition();
        const key_spec& spec = b.specs[find_key(b.names, parsed.key)];
        return spec.ignores_index || static_cast<std::uint32_t>(parsed.element) < spec.count;
    } catch (const error&) {
        return false;
    }
}

} // namespace

std::vector<std::string> split_lines(std::span<const std::uint8_t> data) {
    std::vector<std::string> lines;
    const char* text = reinterpret_cast<const char*>(data.data());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (text[i] != '\n')
            continue;
        std::size_t end = i;
        if (!lines.empty() && end > begin && text[end - 1] == '\r')
            --end;
        lines.emplace_back(text + begin, end - begin);
        begin = i + 1;
    }
    return lines;
}

configuration_target::configuration_target(configuration& config, std::string& header)
    : m_config(&config), m_header(&header) {}

std::optional<read_failure> configuration_target::read(const std::vector<std::string>& lines) {
    m_config->reset();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        try {
            if (lines[i].size() > line_limit)
                throw generic_error("Maximum record length exceeded.");
            read_line(*m_config, lines[i]);
        } catch (const error& e) {
            return read_failure{i + 1, transfer_message(e, *m_header, i + 1)};
        } catch (const std::logic_error& e) {
            // An access outside the image is that line's fault, not the run's.
            return read_failure{i + 1, transfer_message(text_error(e.what()), *m_header, i + 1)};
        }
    }
    return std::nullopt;
}

void configuration_target::read_skipping_refused(const std::vector<std::string>& lines,
                                                 const std::vector<std::string>& skipped) {
    m_config->reset();
    if (!lines.empty())
        *m_header = lines.front().substr(0, header_limit);
    // The skipped and refused lines follow the lines kept as read, in the text's order.
    std::vector<const std::string*> refused;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() > line_limit) {
            refused.push_back(&lines[i]);
            continue;
        }
        try {
            read_line(*m_config, lines[i]);
        } catch (const error&) {
            refused.push_back(&lines[i]);
        } catch (const std::logic_error&) {
            refused.push_back(&lines[i]);
        }
    }
    for (const std::string& line : skipped)
        keep_skipped(line);
    for (const std::string* line : refused)
        keep_skipped(*line);
}

void configuration_target::keep_skipped(const std::string& line) {
    // Lines under 4 characters carry nothing.
    if (line.size() >= 4 && !holds_entry(*m_config, line))
        m_config->kept_lines().push_back(line);
}

reading_transfer::reading_transfer(configuration& config, std::string& header, std::vector<std::string> lines)
    : m_owned(std::make_unique<configuration_target>(config, header)), m_target(m_owned.get()),
      m_lines(std::move(lines)) {}

reading_transfer::reading_transfer(reading_target& target, std::vector<std::string> lines)
    : m_target(&target), m_lines(std::move(lines)) {}

reading_transfer::state reading_transfer::start() {
    m_status.clear();
    if (std::optional<read_failure> failure = m_target->read(m_lines)) {
        m_failed = failure->line - 1;
        m_status = std::move(failure->message);
        return m_state = state::stopped;
    }
    for (const std::string& line : m_skipped)
        m_target->keep_skipped(line);
    return m_state = state::done;
}

reading_transfer::state reading_transfer::skip(std::ptrdiff_t index) {
    if (m_state != state::stopped)
        return m_state;
    std::size_t at = index >= 0 && static_cast<std::size_t>(index) < m_lines.size()
                         ? static_cast<std::size_t>(index)
                         : m_failed;
    if (at > 0)
        m_skipped.push_back(m_lines[at]);
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at));
    return start();
}

reading_transfer::state reading_transfer::skip_all() {
    if (m_state != state::stopped)
        return m_state;
    m_target->read_skipping_refused(m_lines, m_skipped);
    m_status.clear();
    return m_state = state::done;
}

reading_transfer::state reading_transfer::cancel() {
    if (m_state == state::stopped)
        m_state = state::cancelled;
    return m_state;
}

std::string writing_text(const configuration& config, const std::string& header) {
    return write_text(config, header);
}

} // namespace tuneboard::ui
