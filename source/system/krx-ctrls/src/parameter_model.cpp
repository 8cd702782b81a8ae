#include <krx-ctrls/parameter_model.h>

#include <foundation/com/error.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace krx_ctrls {

namespace {

constexpr UINT text_length = 260;
constexpr std::size_t problems_length = 2048;
constexpr char16_t problems_heading[] =
    u"The following problems must be fixed before you can apply these parameters.";

void each_row(std::vector<std::unique_ptr<parameter_row>>& rows,
              const std::function<void(parameter_row&)>& call) {
    for (auto& row : rows) {
        call(*row);
        each_row(row->children, call);
    }
}

bool in_expander_box(int x, int y, const list_rect& r) {
    return x >= 0 && x < parameter_model::margin && y >= r.top + 4 && y < r.top + 11;
}

} // namespace

std::unique_ptr<parameter_row> parameter_model::make_row(ui::config::IParameter* parameter, int indent) {
    auto row = std::make_unique<parameter_row>();
    row->parameter = krx::com::com_ptr<ui::config::IParameter>(parameter);
    row->indent = indent;
    if (SUCCEEDED(parameter->QueryInterface(ui::config::IID_IParameterGroup, row->elements.put_void())) &&
        row->elements) {
        krx::com::com_ptr<ui::config::IEnumParameter> elements;
        com::check(row->elements->EnumParameters(elements.put()));
        for (;;) {
            krx::com::com_ptr<ui::config::IParameter> element;
            ULONG fetched = 0;
            if (com::check(elements->Next(1, element.put(), &fetched)) != S_OK || !element)
                break;
            row->children.push_back(make_row(element.get(), indent + margin));
        }
    } else {
        row->elements.reset();
    }
    WCHAR name[text_length] = {};
    com::check(parameter->GetName(name, text_length));
    row->name = name;
    com::check(parameter->Validate());
    com::check(parameter->GetFlags(&row->flags));
    com::check(parameter->QueryInterface(ui::config::IID_IStringFormat, row->format.put_void()));
    if (FAILED(parameter->QueryInterface(ui::config::IID_IOptionFormat, row->options.put_void())))
        row->options.reset();
    read(*row);
    return row;
}

void parameter_model::read(parameter_row& row) {
    WCHAR value[text_length] = {};
    com::check(row.format->Format(value, static_cast<int>(text_length)));
    row.value = value;
    com::check(row.parameter->GetFlags(&row.flags));
    for (auto& child : row.children)
        read(*child);
}

void parameter_model::read_all() {
    for (auto& group : m_groups)
        for (auto& row : group->rows)
            read(*row);
}

void parameter_model::build(ui::config::IConfiguration* configuration) {
    clear();
    m_configuration = krx::com::com_ptr<ui::config::IConfiguration>(configuration);
    if (!configuration) {
        layout();
        return;
    }
    try {
        krx::com::com_ptr<ui::config::IEnumGroup> groups;
        com::check(configuration->EnumGroups(groups.put()));
        for (;;) {
            krx::com::com_ptr<ui::config::IGroup> group;
            ULONG fetched = 0;
            if (com::check(groups->Next(1, group.put(), &fetched)) != S_OK || !group)
                break;
            auto header = std::make_unique<group_row>();
            if (SUCCEEDED(
                    group->QueryInterface(ui::config::IID_IParameterGroup, header->parameters.put_void())) &&
                header->parameters) {
                krx::com::com_ptr<ui::config::IEnumParameter> parameters;
                com::check(header->parameters->EnumParameters(parameters.put()));
                for (;;) {
                    krx::com::com_ptr<ui::config::IParameter> parameter;
                    if (com::check(parameters->Next(1, parameter.put(), &fetched)) != S_OK || !parameter)
                        break;
                    header->rows.push_back(make_row(parameter.get(), 0));
                }
            } else {
                header->parameters.reset();
            }
            WCHAR name[text_length] = {};
            com::check(group->GetName(name, text_length));
            header->name = name;
            m_groups.push_back(std::move(header));
        }
    } catch (...) {
        // Rows half built are no rows: the configuration stays, the view shows nothing of it.
        m_groups.clear();
        layout();
        throw;
    }
    layout();
}

void parameter_model::clear() {
    m_groups.clear();
    m_selected = nullptr;
    m_edited = nullptr;
}

int parameter_model::layout_rows(std::vector<std::unique_ptr<parameter_row>>& rows, int y, int width) {
    for (auto& row : rows) {
        row->rect = {0, y, width, y + row_height};
        y += row_height;
        if (row->expanded)
            y = layout_rows(row->children, y, width);
        row->rect.bottom = y;
    }
    return y;
}

void parameter_model::layout() {
    const int width = m_name_width + m_value_width;
    int y = 0;
    for (auto& group : m_groups) {
        group->rect = {0, y, width, y + row_height};
        y += row_height;
        if (group->expanded)
            y = layout_rows(group->rows, y, width);
        group->rect.bottom = y;
    }
    const int height = m_groups.empty() ? 1 : y;
    if (width != m_content_width || height != m_content_height) {
        const bool grows = width > m_content_width || height > m_content_height;
        if (grows && m_observer)
            m_observer->content_size(width, height);
        m_content_width = width;
        m_content_height = height;
        if (m_observer)
            m_observer->set_scroll_size(width, height);
        if (!grows && m_observer)
            m_observer->content_size(width, height);
    }
    if (m_observer)
        m_observer->repaint();
}

void parameter_model::set_column_widths(int name_width, int value_width) {
    m_name_width = name_width;
    m_value_width = value_width;
    layout();
}

void parameter_model::set_program_widths(int name_width, int value_width) {
    set_column_widths(static_cast<int>(std::lround(name_width * m_width_scale)),
                      static_cast<int>(std::lround(value_width * m_width_scale)));
}

void parameter_model::set_width_scale(double scale) {
    if (scale <= 0)
        return;
    const double program_name = m_name_width / m_width_scale;
    const double program_value = m_value_width / m_width_scale;
    m_width_scale = scale;
    set_column_widths(static_cast<int>(std::lround(program_name * scale)),
                      static_cast<int>(std::lround(program_value * scale)));
}

void parameter_model::reload_all() {
    for (auto& group : m_groups)
        each_row(group->rows, [](parameter_row& row) { com::check(row.parameter->Reload()); });
}

void parameter_model::validate_all(bool must_succeed) {
    for (auto& group : m_groups)
        each_row(group->rows, [&](parameter_row& row) {
            const HRESULT hr = row.parameter->Validate();
            if (must_succeed)
                com::check(hr);
        });
}

void parameter_model::changed() {
    try {
        reload_all();
        validate_all(true);
        read_all();
    } catch (...) {
        clear();
        layout();
        throw;
    }
    if (m_observer)
        m_observer->repaint();
}

void parameter_model::compare_and_read() {
    for (auto& group : m_groups)
        for (auto& row : group->rows) {
            std::function<void(parameter_row&)> compare = [&](parameter_row& r) {
                com::check(r.parameter->Compare());
                read(r);
                for (auto& child : r.children)
                    compare(*child);
            };
            compare(*row);
        }
    if (m_observer)
        m_observer->repaint();
}

std::vector<parameter_row*> parameter_model::top_rows() const {
    std::vector<parameter_row*> out;
    for (const auto& group : m_groups)
        for (const auto& row : group->rows)
            out.push_back(row.get());
    return out;
}

std::u16string parameter_model::apply() {
    if (!m_configuration)
        com::raise(E_UNEXPECTED, nullptr);
    std::u16string problems = problems_heading;
    bool any = false;
    for (parameter_row* row : top_rows()) {
        if (!row->modified() || !row->invalid())
            continue;
        any = true;
        WCHAR reason[text_length] = {};
        row->parameter->GetErrorText(reason, static_cast<int>(text_length));
        const std::u16string line = u"\n" + row->name + u": " + reason;
        // Whole lines only: a problem that does not fit is left out with those after it.
        if (problems.size() + line.size() < problems_length)
            problems += line;
        else
            break;
    }
    if (any)
        return problems;
    com::check(m_configuration->Apply());
    compare_and_read();
    return {};
}

void parameter_model::revert() {
    if (!m_configuration)
        com::raise(E_UNEXPECTED, nullptr);
    com::check(m_configuration->Revert());
    compare_and_read();
}

void parameter_model::refresh() {
    if (!m_configuration)
        com::raise(E_UNEXPECTED, nullptr);
    com::check(m_configuration->Refresh());
    reload_all();
    validate_all(true);
    read_all();
    if (m_observer)
        m_observer->repaint();
}

void parameter_model::dirty_selected() {
    if (!m_selected)
        com::raise(E_POINTER, nullptr);
    com::check(m_selected->parameter->SetDirty());
    std::function<void(parameter_row&)> validate = [&](parameter_row& r) {
        com::check(r.parameter->Validate());
        for (auto& child : r.children)
            validate(*child);
    };
    validate(*m_selected);
    read(*m_selected);
    if (m_observer)
        m_observer->repaint();
}

parameter_model::hit parameter_model::hit_test(int x, int y) const {
    if (x >= m_name_width - 2 && x <= m_name_width + 2)
        return {hit_kind::name_splitter};
    if (x >= m_name_width + m_value_width - 2 && x <= m_name_width + m_value_width + 2)
        return {hit_kind::value_splitter};
    const auto holds = [&](const list_rect& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    for (const auto& group : m_groups) {
        if (!holds(group->rect))
            continue;
        parameter_row* found = nullptr;
        if (group->expanded) {
            const std::vector<std::unique_ptr<parameter_row>>* level = &group->rows;
            for (bool deeper = true; deeper;) {
                deeper = false;
                for (const auto& row : *level) {
                    if (!holds(row->rect))
                        continue;
                    found = row.get();
                    if (row->expanded && y >= row->rect.top + row_height) {
                        level = &row->children;
                        deeper = true;
                    }
                    break;
                }
            }
        }
        if (found && y >= found->rect.top + row_height)
            found = nullptr; // below the deepest row that holds the point: none of its own
        if (!found)
            return {in_expander_box(x, y, group->rect) ? hit_kind::group_expander : hit_kind::group_header,
                    group.get()};
        if (x < margin) {
            if (found->elements && in_expander_box(x, y, found->rect))
                return {hit_kind::expander, group.get(), found};
            return {hit_kind::margin, group.get()};
        }
        if (x > m_name_width && found->editable())
            return {hit_kind::value, group.get(), found};
        return {hit_kind::row, group.get(), found};
    }
    return {};
}

void parameter_model::select(parameter_row* row) {
    if (m_selected)
        m_selected->selected = false;
    m_selected = row;
    if (row)
        row->selected = true;
    if (m_observer)
        m_observer->repaint();
}

void parameter_model::move_selection(bool down) {
    const auto rows = top_rows();
    if (rows.empty())
        return;
    if (!m_selected) {
        select(rows.front());
        return;
    }
    auto at = std::find(rows.begin(), rows.end(), m_selected);
    if (at == rows.end())
        return; // a nested row keeps the selection
    if (down && at + 1 != rows.end())
        select(*(at + 1));
    else if (!down && at != rows.begin())
        select(*(at - 1));
}

void parameter_model::toggle(group_row* group) {
    group->expanded = !group->expanded;
    layout();
}

void parameter_model::toggle(parameter_row* row) {
    if (!row->elements)
        return;
    row->expanded = !row->expanded;
    layout();
}

bool parameter_model::begin_edit(edit& started) {
    if (!m_selected || !m_selected->editable())
        return false;
    started = {};
    if (m_selected->options) {
        started.options = true;
        com::check(m_selected->options->GetSelection(&started.highlighted));
        LONG count = 0;
        com::check(m_selected->options->GetOptionCount(&count));
        for (LONG i = 0; i < count; ++i) {
            WCHAR text[text_length] = {};
            m_selected->options->GetOptionText(i, text, static_cast<int>(text_length));
            started.option_texts.push_back(text);
        }
        if (started.highlighted < 0 || started.highlighted >= count)
            started.highlighted = -1;
    } else {
        started.text = m_selected->value;
    }
    m_edited = m_selected;
    return true;
}

void parameter_model::commit_text(const std::u16string& text) {
    parameter_row* row = std::exchange(m_edited, nullptr);
    if (!row)
        return;
    const std::u16string kept = text.substr(0, text_length - 1);
    // The model may advance the pointer past what it read; the view looks at the whole text only.
    const WCHAR* at = kept.c_str();
    com::check(row->format->Parse(&at));
    validate_all(false);
    read_all();
    if (m_observer)
        m_observer->repaint();
}

void parameter_model::commit_option(LONG highlighted) {
    parameter_row* row = std::exchange(m_edited, nullptr);
    if (!row)
        return;
    if (highlighted >= 0 && row->options)
        row->options->SetSelection(highlighted);
    validate_all(false);
    read_all();
    if (m_observer)
        m_observer->repaint();
}

std::vector<std::uint8_t> parameter_model::save() const {
    std::vector<std::uint8_t> out;
    const auto count = static_cast<unsigned>(m_groups.size());
    out.push_back(static_cast<std::uint8_t>(count & 0xFF));
    out.push_back(static_cast<std::uint8_t>((count >> 8) & 0xFF));
    for (const auto& group : m_groups)
        out.push_back(group->expanded ? 1 : 0);
    return out;
}

HRESULT parameter_model::load(const stream_reader& read) {
    std::uint8_t bytes[2] = {};
    if (read(bytes, 2) != 2)
        return STG_E_INCOMPLETE;
    const unsigned count = bytes[0] | (unsigned(bytes[1]) << 8);
    const bool ours = count == m_groups.size();
    std::vector<std::uint8_t> flags(count);
    for (unsigned i = 0; i < count; ++i)
        if (read(&flags[i], 1) != 1)
            return STG_E_INCOMPLETE;
    if (ours) {
        for (unsigned i = 0; i < count; ++i)
            m_groups[i]->expanded = flags[i] != 0;
        layout();
    }
    return S_OK;
}

} // namespace krx_ctrls
