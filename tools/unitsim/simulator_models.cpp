// The simulator's commands and periodic reports of RT3180 and MOKA units.
#include "simulator.h"

#include <algorithm>
#include <charconv>

namespace unitsim {

namespace {

template <class T>
bool number(std::string_view text, T& value) {
    const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
    return rc == std::errc() && end == text.data() + text.size();
}

// "0,4,66" to element ids.
std::optional<std::vector<std::uint8_t>> element_list(std::string_view text) {
    std::vector<std::uint8_t> ids;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        unsigned id = 0;
        if (!number(text.substr(0, comma), id) || id > 255)
            return std::nullopt;
        ids.push_back(static_cast<std::uint8_t>(id));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    if (ids.empty())
        return std::nullopt;
    return ids;
}

} // namespace

unit_model model_named(std::string_view name) {
    static constexpr std::pair<std::string_view, unit_model> names[] = {
        {"rt3180", unit_model::rt3180}, {"moka", unit_model::moka},     {"qx410l", unit_model::qx410l},
        {"qx410i", unit_model::qx410i}, {"qx404l", unit_model::qx404l}, {"qx404i", unit_model::qx404i},
        {"qx402l", unit_model::qx404l}, {"qx402i", unit_model::qx404i}};
    for (const auto& [text, model] : names)
        if (name == text)
            return model;
    return unit_model::plain;
}

void simulator::set_model(std::uint32_t address, unit_model model) {
    for (const auto& u : m_units) {
        if (u->address != address)
            continue;
        if (model == unit_model::plain)
            u->model.reset();
        else
            u->model.emplace(model);
    }
}

std::optional<bytes> simulator::model_answer(unit& u, const block& b) {
    if (!u.model)
        return std::nullopt;
    // The registration scan's IP configuration (address, subnet mask) and further status block.
    if (b.command == 1) {
        bytes item;
        for (std::uint32_t value : {u.address, u.model->subnet_mask})
            for (int shift = 24; shift >= 0; shift -= 8)
                item.push_back(static_cast<std::uint8_t>(value >> shift));
        return item;
    }
    if (b.command == 18)
        return bytes{0x00, 0x00, 0x00};
    std::string note;
    auto answer = answer_block(*u.model, u.network, b, note);
    if (!note.empty())
        log("model " + address_text(u.address) + " " + note);
    return answer;
}

bool simulator::model_command(std::string_view verb, const std::vector<std::string_view>& w,
                              std::string& why) {
    static constexpr std::string_view verbs[] = {"model",     "name",     "mac",    "group",
                                                 "modulator", "position", "report", "every"};
    if (std::find(std::begin(verbs), std::end(verbs), verb) == std::end(verbs))
        return false;
    why.clear();
    if (w.size() < 3) {
        why = "usage: " + std::string(verb) + " UNIT ... (try help)";
        return true;
    }
    std::vector<unit*> chosen = select(w[1], why);
    if (chosen.empty())
        return true;

    if (verb == "model") {
        const unit_model model = model_named(w[2]);
        if (w.size() != 3 || (model == unit_model::plain && w[2] != "plain")) {
            why = "usage: model UNIT rt3180|moka|qx410l|qx410i|qx404l|qx404i|plain";
            return true;
        }
        for (unit* u : chosen)
            set_model(u->address, model);
        return true;
    }
    for (unit* u : chosen) {
        if (!u->model) {
            why = "unit " + address_text(u->address) + " has no model";
            return true;
        }
    }
    if (verb == "name") {
        // The rest of the line after the unit's word, as the name.
        std::string name;
        for (std::size_t i = 2; i < w.size(); ++i)
            name += (i > 2 ? " " : "") + std::string(w[i]);
        if (name.size() > 24) {
            why = "a name has 24 bytes at most";
            return true;
        }
        for (unit* u : chosen)
            u->model->name = name;
    } else if (verb == "mac") {
        const auto value = w.size() == 3 ? from_hex(w[2]) : std::nullopt;
        if (!value || value->size() != 6) {
            why = "usage: mac UNIT HEX (6 bytes)";
            return true;
        }
        for (unit* u : chosen)
            std::copy(value->begin(), value->end(), u->model->mac.begin());
    } else if (verb == "group") {
        // ID alone: an RT3180 unit's group; ADDRESS:ID a QX unit's group of that address byte.
        const std::size_t colon = w[2].find(':');
        unsigned address = 0;
        unsigned id = 0;
        const auto value = w.size() == 4 ? from_hex(w[3]) : std::nullopt;
        if ((colon != std::string_view::npos && (!number(w[2].substr(0, colon), address) || address > 255)) ||
            !number(colon == std::string_view::npos ? w[2] : w[2].substr(colon + 1), id) || id > 255 ||
            !value || value->size() > 255) {
            why = "usage: group UNIT [ADDRESS:]ID HEX";
            return true;
        }
        for (unit* u : chosen) {
            if (colon == std::string_view::npos)
                u->model->groups[static_cast<std::uint8_t>(id)] = *value;
            else
                u->model->addressed_groups[static_cast<std::uint16_t>(address << 8 | id)] = *value;
        }
    } else if (verb == "modulator") {
        if (w.size() != 3 || (w[2] != "on" && w[2] != "off")) {
            why = "usage: modulator UNIT on|off";
            return true;
        }
        for (unit* u : chosen)
            u->model->modulator = w[2] == "on";
    } else if (verb == "position") {
        std::int32_t values[4] = {};
        if (w.size() != 6 || !number(w[2], values[0]) || !number(w[3], values[1]) ||
            !number(w[4], values[2]) || !number(w[5], values[3])) {
            why = "usage: position UNIT LON LAT HEAD SPEED";
            return true;
        }
        for (unit* u : chosen) {
            u->model->longitude = values[0];
            u->model->latitude = values[1];
            u->model->heading = values[2];
            u->model->speed = values[3];
        }
    } else if (verb == "report") {
        const auto ids = w.size() == 3 ? element_list(w[2]) : std::nullopt;
        if (!ids) {
            why = "usage: report UNIT ID[,ID...]";
            return true;
        }
        for (unit* u : chosen) {
            const auto report = write_report(*u->model, u->address, u->network, *ids);
            if (!report) {
                why = "unit " + address_text(u->address) + " has no such element";
                return true;
            }
            send_now(u->command_fd, u->address, m_config.server, m_config.base_port, *report);
        }
    } else {
        unsigned ms = 0;
        const bool off = w.size() == 3 && w[2] == "off";
        const auto ids = w.size() == 4 ? element_list(w[3]) : std::nullopt;
        if (!off && (!number(w[2], ms) || ms == 0 || !ids)) {
            why = "usage: every UNIT MS ID[,ID...]|off";
            return true;
        }
        for (unit* u : chosen) {
            if (!off && !write_report(*u->model, u->address, u->network, *ids)) {
                why = "unit " + address_text(u->address) + " has no such element";
                return true;
            }
            u->model->periodic = off ? std::vector<std::uint8_t>{} : *ids;
            u->model->interval = std::chrono::milliseconds(ms);
            u->model->next_report = std::chrono::steady_clock::now() + u->model->interval;
        }
    }
    return true;
}

std::optional<std::chrono::steady_clock::time_point> simulator::send_periodic_reports() {
    std::optional<std::chrono::steady_clock::time_point> next;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& u : m_units) {
        if (!u->model || u->model->periodic.empty())
            continue;
        modem_model& model = *u->model;
        if (model.next_report <= now) {
            if (const auto report = write_report(model, u->address, u->network, model.periodic))
                send_now(u->command_fd, u->address, m_config.server, m_config.base_port, *report);
            model.next_report = now + model.interval;
        }
        if (!next || model.next_report < *next)
            next = model.next_report;
    }
    return next;
}

} // namespace unitsim
