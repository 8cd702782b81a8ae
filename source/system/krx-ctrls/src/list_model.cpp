/*
 * Keeps a row for each shown child of a container, with name, icon and status cells, and the
 * column boundaries the rows share, and tells an observer what changes. fill reads the children
 * before it returns; fill_shown lists them as unread rows and reads those in view first, and
 * read_behind goes on with the rest. Event sinks feed later changes back into the model. Widths go
 * from read through fit, which only widens, to position_cells, which places the cells and reports
 * the size. Failures inside travel as hr_error, which guarded turns into a result code.
 */
#include <krx-ctrls/list_model.h>

#include <krx/remoting/bound_thread.h>
#include <win/atlcom.h>
#include <win/objidl.h>

#include <algorithm>
#include <cstdio>

namespace krx_ctrls {

namespace {

// Thrown by check and read, caught by guarded; it must hold a failure code, since guarded returns
// it unchanged.
struct hr_error {
    HRESULT hr;
};

// Success codes are handed back, so that a caller can still tell S_FALSE from S_OK.
HRESULT check(HRESULT hr) {
    if (FAILED(hr))
        throw hr_error{hr};
    return hr;
}

// COM promises the same pointer for IID_IUnknown whichever interface of an object is asked, so two
// objects are compared through this. Null gives null.
krx::com::com_ptr<IUnknown> identity(IUnknown* object) {
    krx::com::com_ptr<IUnknown> result;
    if (object)
        object->QueryInterface(IID_IUnknown, result.put_void());
    return result;
}

std::u16string text_of(const WCHAR* buffer) {
    return std::u16string(buffer);
}

// The size of the text buffers in characters, not bytes; the buffers are zeroed before each call.
constexpr ULONG text_length = 260;

// Catches hr_error alone; other exceptions, such as a failed allocation, pass through to the
// caller.
template <class Call>
HRESULT guarded(Call&& call) {
    try {
        call();
        return S_OK;
    } catch (const hr_error& e) {
        return e.hr;
    }
}

} // namespace

// A row's status and information events; the row's release cuts it off.
class list_row_sink : public CComObjectRootEx<CComSingleThreadModel>,
                      public ui::IItemStatusEvents,
                      public ui::IInformationEvents {
public:
    BEGIN_COM_MAP(list_row_sink)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    END_COM_MAP()

    HRESULT StatusChanged(IUnknown*, LONG) override { return S_OK; }
    // Once the row pointer is cleared, a late event is answered with S_OK and reaches neither the
    // row nor the model.
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        return row ? model->column_changed(row, column) : S_OK;
    }
    HRESULT NameChanged(IUnknown*, DWORD kind) override {
        return row ? model->name_changed(row, kind) : S_OK;
    }
    HRESULT IconChanged(IUnknown*, DWORD flags) override {
        return row ? model->icon_changed(row, flags) : S_OK;
    }

    // Both pointers are plain, not counted. The model is used only while row is set, so clearing
    // row is enough to cut the sink off.
    list_model* model = nullptr;
    list_row* row = nullptr;
};

// The container's node events.
class list_container_sink : public CComObjectRootEx<CComSingleThreadModel>, public ui::INodeEvents2 {
public:
    BEGIN_COM_MAP(list_container_sink)
    COM_INTERFACE_ENTRY(ui::INodeEvents2)
    END_COM_MAP()

    HRESULT Inserted(IUnknown* child) override {
        if (model)
            model->inserted(child);
        return S_OK;
    }
    HRESULT Removed(IUnknown* child) override {
        if (model)
            model->removed(child);
        return S_OK;
    }
    HRESULT Changed(IUnknown*) override { return S_OK; }

    // Cleared by the model's destructor, because the container may hold the sink longer than the
    // model lives.
    list_model* model = nullptr;
};

// Nothing is read or advised yet; that is left to fill or fill_shown. The watcher may be null, and
// is tested before each call to it.
list_model::list_model(IUnknown* container, instance_ui_source& source, observer* watcher, text_extent extent,
                       int client_width)
    : m_container(container), m_source(source), m_observer(watcher), m_extent(std::move(extent)),
      m_client_width(client_width) {}

// Each sink loses its pointer before its unadvise, so an event that arrives during these calls
// finds nothing. The results are ignored here, whereas release would throw on a failure, which a
// destructor must not do.
list_model::~list_model() {
    if (m_container_sink) {
        m_container_sink->model = nullptr;
        if (m_container_cookie)
            m_source.unadvise(m_container.get(), ui::IID_INodeEvents2, m_container_cookie);
    }
    for (auto& row : m_rows) {
        if (row->sink) {
            row->sink->row = nullptr;
            if (row->status_cookie)
                m_source.unadvise(row->object.get(), ui::IID_IItemStatusEvents, row->status_cookie);
            if (row->information_cookie)
                m_source.unadvise(row->object.get(), ui::IID_IInformationEvents, row->information_cookie);
        }
    }
}

// Must run under guarded, as a failed call throws. A count of zero or less gives an empty list
// without asking for an enumerator.
std::vector<krx::com::com_ptr<IUnknown>> list_model::children() {
    krx::com::com_ptr<ui::INode2> node;
    check(m_source.query(m_container.get(), ui::IID_INode2, node.put_void()));
    LONG count = 0;
    check(node->GetChildCount(3, &count));
    std::vector<krx::com::com_ptr<IUnknown>> out;
    if (count <= 0)
        return out;
    krx::com::com_ptr<IEnumUnknown> children;
    check(node->EnumChildren(3, children.put()));
    for (;;) {
        IUnknown* object = nullptr;
        ULONG fetched = 0;
        // The end of the enumeration comes as S_FALSE, which check lets through; a null object
        // ends the listing as well.
        if (check(children->Next(1, &object, &fetched)) != S_OK || fetched != 1 || !object) {
            if (object)
                object->Release();
            break;
        }
        out.push_back(krx::com::com_ptr<IUnknown>(object));
        // The com_ptr took a reference of its own, so the one that Next handed over is dropped.
        object->Release();
    }
    return out;
}

// Only a null container or a failed listing is an error. A container whose events cannot be
// advised still gives a filled list, without live updates.
HRESULT list_model::fill() {
    if (!m_container)
        return E_POINTER;
    std::vector<krx::com::com_ptr<IUnknown>> objects;
    if (HRESULT hr = guarded([&] { objects = children(); }); FAILED(hr))
        return hr;
    // The result is dropped on purpose of the loop: a child that cannot be read gets no row and
    // the others still get theirs.
    for (const auto& object : objects)
        guarded([&] { append(make_row(object.get())); });
    // Set before layout, because position_cells reports the content size only for a filled list.
    m_filled = true;
    layout();
    CComObject<list_container_sink>* sink = nullptr;
    if (SUCCEEDED(CComObject<list_container_sink>::CreateInstance(&sink))) {
        m_container_sink = krx::com::com_ptr<list_container_sink>(sink);
        sink->model = this;
        if (FAILED(m_source.advise(m_container.get(), sink->GetUnknown(), ui::IID_INodeEvents2,
                                   &m_container_cookie)))
            m_container_cookie = 0;
    }
    return S_OK;
}

// The vector only grows. Cell k lies between boundaries k and k + 1, so a row of three cells needs
// four boundaries.
void list_model::ensure_boundaries(std::size_t count) {
    while (m_boundaries.size() < count)
        m_boundaries.push_back(first_boundary);
}

// Moves the boundary and all those to its right, so the later columns keep their widths: {100,
// 180, 250} shifted from 1 by 20 becomes {100, 200, 270}.
void list_model::shift_from(std::size_t index, int by) {
    for (std::size_t i = index; i < m_boundaries.size(); ++i)
        m_boundaries[i] += by;
}

// Fills the row from its object, throwing when a call that must work fails. The shared boundaries
// are extended here but not yet widened; layout or fit has to follow for that.
void list_model::read(list_row& row, bool refresh) {
    if (refresh) {
        krx::com::com_ptr<ui::IUIObject> ui_object;
        if (SUCCEEDED(m_source.query(row.object.get(), ui::IID_IUIObject, ui_object.put_void())) && ui_object)
            check(ui_object->Refresh());
    }
    krx::com::com_ptr<ui::IInformation> information;
    if (HRESULT hr = m_source.query(row.object.get(), ui::IID_IInformation, information.put_void());
        FAILED(hr) || !information) {
        char text[32];
        // An object without information still gets a row, named after the error: a query that
        // fails with 80004002 shows "QueryInfo->80004002". A query that succeeds with a null
        // pointer is shown as E_POINTER.
        std::snprintf(text, sizeof text, "QueryInfo->%08X",
                      static_cast<unsigned>(FAILED(hr) ? hr : E_POINTER));
        row.name.assign(text, text + std::char_traits<char>::length(text));
        // The platform has no system icons: the row shows its name alone.
        row.icon = nullptr;
        row.information.reset();
        return;
    }
    row.information = information;
    WCHAR name[text_length] = {};
    check(information->QueryName(0, name, text_length));
    row.name = text_of(name);
    HICON icon = nullptr;
    const HRESULT icon_hr = check(information->QueryIcon(0, icon_size, icon_size, &icon));
    // A success code other than S_OK means there is no icon to show.
    row.icon = icon_hr == S_OK ? icon : nullptr;

    krx::com::com_ptr<ui::IItemStatus> status;
    // Status is optional: the row then has a name and an icon but no cells, and counts as read.
    if (m_source.query(row.object.get(), ui::IID_IItemStatus, status.put_void()) != S_OK || !status)
        return;
    row.status = status;
    ULONG count = 0;
    check(status->GetColumnCount(&count));
    row.cells.reserve(count); // one block a row, not the doubling's spare room
    for (ULONG i = 0; i < count; ++i) {
        list_cell cell;
        cell.column = i;
        WCHAR caption[text_length] = {};
        WCHAR text[text_length] = {};
        check(status->GetColumnName(i, caption, text_length));
        check(status->GetColumnText(i, text, text_length));
        cell.caption = caption_of(i, caption);
        cell.text = text_of(text);
        // The column has to hold the wider of caption and text. With extents of 40 and 55 the
        // width is 71 for a cell with a value (16 more) and 63 for one without (8 more).
        int width = std::max(m_extent(*cell.caption), m_extent(cell.text));
        LONG value = 0;
        const HRESULT hr = status->GetColumnValue(i, &value);
        if (hr == S_OK) {
            width += 16;
            cell.tile = value < 0 ? tile_below : value == 0 ? tile_zero : tile_above;
        } else if (hr == S_FALSE) {
            width += 8;
            cell.tile = tile_none;
        } else {
            // An unexpected success code is replaced by a failure; thrown as it is, guarded would
            // report it as success.
            throw hr_error{FAILED(hr) ? hr : E_UNEXPECTED};
        }
        ensure_boundaries(i + 2);
        cell.content_width = width;
        // Left and right are provisional: position_cells sets them again from the final
        // boundaries.
        cell.rect = {m_boundaries[i], row.rect.top + 1, m_boundaries[i] + width, row.rect.bottom - 1};
        if (i < row.cells.size())
            row.cells[i] = std::move(cell);
        else
            row.cells.push_back(std::move(cell));
    }
}

// The row is laid out for the place after the last one but is not in the list yet; append puts it
// there. Its sink keeps its address, which stays the same when the unique_ptr is moved.
std::unique_ptr<list_row> list_model::make_row(IUnknown* object) {
    if (!object)
        throw hr_error{E_POINTER};
    auto row = std::make_unique<list_row>();
    const int top = row_pitch * static_cast<int>(m_rows.size());
    row->rect = {0, top, m_client_width, top + row_height};
    row->object = krx::com::com_ptr<IUnknown>(object);
    read_and_advise(*row);
    return row;
}

// Reading comes first, so that the status, information and cells are there when the first event
// arrives. The row must stay at its address from here on, because the sink points to it. If the
// reading throws, no sink has been made.
void list_model::read_and_advise(list_row& row) {
    read(row, false);
    CComObject<list_row_sink>* sink = nullptr;
    check(CComObject<list_row_sink>::CreateInstance(&sink));
    row.sink = krx::com::com_ptr<list_row_sink>(sink);
    sink->model = this;
    sink->row = &row;
    IUnknown* events = sink->GetUnknown();
    // A failed advise leaves the row without live updates.
    if (FAILED(m_source.advise(row.object.get(), events, ui::IID_IItemStatusEvents, &row.status_cookie)))
        row.status_cookie = 0;
    if (FAILED(
            m_source.advise(row.object.get(), events, ui::IID_IInformationEvents, &row.information_cookie)))
        row.information_cookie = 0;
    // Set last, so a row whose reading or sink failed still counts as unread.
    row.read = true;
}

// The unread row read into a row of its own, which then takes its place; a failed read takes the row out.
// The calls may serve the container's events meanwhile, and other rows' reads run: a row gone or read by
// then stays as it is.
void list_model::read_unread(list_row* unread_row, std::size_t was_at,
                             std::vector<const list_row*>& read_rows) {
    auto made = std::make_unique<list_row>();
    made->rect = unread_row->rect;
    made->object = unread_row->object;
    const HRESULT hr = guarded([&] { read_and_advise(*made); });
    // The row may have been destroyed during the read, so its address is only compared until it is
    // found in the list. The old index is tried first, which spares the search when no row has
    // moved.
    const int at = was_at < m_rows.size() && m_rows[was_at].get() == unread_row ? static_cast<int>(was_at)
                                                                                : index_of(unread_row);
    if (at == no_row || unread_row->read) {
        if (at != no_row)
            unread_row->reading = false;
        // The spare row was advised, so its sinks have to be taken off before it is destroyed.
        if (SUCCEEDED(hr))
            guarded([&] { release(*made); });
        return;
    }
    const auto slot = static_cast<std::size_t>(at);
    if (FAILED(hr)) {
        guarded([&] { release(*made); });
        if (m_observer)
            m_observer->rows_removing(slot);
        m_rows.erase(m_rows.begin() + at);
        ++m_rows_changes;
        // The focus stays with its row: with row 5 focused, taking out row 3 makes it 4, and
        // taking out row 5 leaves none.
        if (m_focused == at)
            m_focused = no_row;
        else if (m_focused > at)
            --m_focused;
        if (m_observer)
            m_observer->rows_removed(slot);
        // Only the vertical places are put right here; the callers of read_rows position the
        // columns when the reading is over.
        renumber();
        return;
    }
    made->selected = unread_row->selected;
    // Rows may have come or gone above during the read, so the place is worked out again from the
    // present index, for the cells too.
    const int top = row_pitch * at;
    made->rect = {0, top, unread_row->rect.right, top + row_height};
    for (auto& cell : made->cells) {
        cell.rect.top = top + 1;
        cell.rect.bottom = made->rect.bottom - 1;
    }
    read_rows.push_back(made.get());
    // Destroys the old row, so unread_row must not be used from here on. The address noted in
    // read_rows stays good, since only the owner of the new row changes.
    m_rows[slot] = std::move(made);
    if (m_observer)
        m_observer->row_changed(slot);
}

// The first unread row from first on whose read has not begun, else the first above it, and its index.
// A row once read or being read stays so while no row comes or goes: the look goes on where the last one
// for the same first stopped.
list_row* list_model::next_unread(std::size_t first, std::size_t& at) const {
    // With 10 rows and first at 7 the order is 7, 8, 9, 0 to 6. A first past the end starts at row
    // 0, and an empty list never enters the loop, so nothing is divided by zero.
    const std::size_t count = m_rows.size();
    const std::size_t begin = std::min(first, count);
    if (m_unread_cursor.first != first || m_unread_cursor.changes != m_rows_changes ||
        m_unread_cursor.count != count)
        m_unread_cursor = {first, m_rows_changes, count, 0};
    // k refers to the cursor itself, so the progress outlives the call. A row that is found is not
    // passed yet: the next call looks at it again and passes it if its read has begun.
    for (std::size_t& k = m_unread_cursor.passed; k < count; ++k) {
        const std::size_t i = (begin + k) % count;
        const list_row& row = *m_rows[i];
        if (!row.read && !row.reading) {
            at = i;
            return m_rows[i].get();
        }
    }
    return nullptr;
}

// Begins the first must rows without asking, then one more each time more() agrees; without a more
// function it goes on to the last unread row. With must at 20, the 21st row is the first one asked
// about.
void list_model::read_rows(std::size_t first, std::size_t must, const std::function<bool()>& more,
                           std::vector<const list_row*>& read_rows) {
    std::size_t begun = 0;
    krx::remoting::run_overlapped(rows_at_once, [&]() -> std::function<void()> {
        // An empty function ends the supply of work: once a release is waiting, no further read is
        // begun.
        if (m_release)
            return {};
        std::size_t at = 0;
        list_row* row = next_unread(first, at);
        if (!row || (begun >= must && more && !more()))
            return {};
        ++begun;
        // Marked before the work is handed out, so that the next request picks another row while
        // this one is still being read.
        row->reading = true;
        return [this, row, at, &read_rows] { read_unread(row, at, read_rows); };
    });
}

bool list_model::unread() const {
    return std::any_of(m_rows.begin(), m_rows.end(), [](const auto& row) { return !row->read; });
}

// Runs a call during which the owner may ask for the model's release; the request waits in
// m_release and is carried out here. On false the model may be gone, so the caller must return
// without touching a member. The call has to keep its errors to itself, as an exception would
// leave m_reading_behind set.
template <class Call>
bool list_model::while_reading(Call&& call) {
    m_reading_behind = true;
    call();
    m_reading_behind = false;
    if (!m_release)
        return true;
    // Moved into a local first, because running it may destroy the model and the member with it.
    auto release = std::move(m_release);
    release();
    return false;
}

// Shows all children at once as unread rows, then reads from first_shown on, at least shown_count
// of them if there are that many. E_ABORT means that the model was released meanwhile.
HRESULT list_model::fill_shown(std::size_t first_shown, std::size_t shown_count,
                               const std::function<bool()>& more) {
    if (!m_container)
        return E_POINTER;
    std::vector<krx::com::com_ptr<IUnknown>> objects;
    // The owner may go while the children are asked for, as while the rows are read.
    HRESULT listed = S_OK;
    if (!while_reading([&] { listed = guarded([&] { objects = children(); }); }))
        return E_ABORT;
    if (FAILED(listed))
        return listed;
    const std::size_t first = m_rows.size();
    if (!objects.empty()) {
        // The observer is told of the rows as one block, before and after; the second call counts
        // the rows really added.
        if (m_observer)
            m_observer->rows_appending(first, objects.size());
        m_rows.reserve(first + objects.size());
        for (const auto& object : objects) {
            if (!object)
                continue;
            // Only the place and the object are known yet, with no sink and no cells; read_unread
            // later puts a full row in its stead.
            auto row = std::make_unique<list_row>();
            const int top = row_pitch * static_cast<int>(m_rows.size());
            row->rect = {0, top, m_client_width, top + row_height};
            row->object = object;
            row->read = false;
            m_rows.push_back(std::move(row));
        }
        ++m_rows_changes;
        if (m_observer)
            m_observer->rows_appended(first, m_rows.size() - first);
    }
    std::vector<const list_row*> read;
    if (!while_reading([&] { read_rows(first_shown, shown_count, more, read); }))
        return E_ABORT;
    m_filled = true;
    layout();
    CComObject<list_container_sink>* sink = nullptr;
    if (SUCCEEDED(CComObject<list_container_sink>::CreateInstance(&sink))) {
        m_container_sink = krx::com::com_ptr<list_container_sink>(sink);
        sink->model = this;
        if (FAILED(m_source.advise(m_container.get(), sink->GetUnknown(), ui::IID_INodeEvents2,
                                   &m_container_cookie)))
            m_container_cookie = 0;
    }
    return S_OK;
}

// Reads one further portion and returns whether unread rows remain. At least one row is begun even
// if more() refuses at once, so repeated calls come to an end. A call made while another read is
// running reads nothing.
bool list_model::read_behind(std::size_t first, const std::function<bool()>& more) {
    if (m_reading_behind)
        return unread();
    std::vector<const list_row*> read;
    if (!while_reading([&] { read_rows(first, 1, more, read); }))
        return false;
    // Only the rows read now can need more room; the scroll position stays where the user has it.
    std::sort(read.begin(), read.end());
    for (const auto& row : m_rows)
        if (std::binary_search(read.begin(), read.end(), row.get()))
            fit(*row);
    // Makes position_cells call keep_scroll_size instead of set_scroll_size.
    m_keep_scroll = true;
    position_cells();
    m_keep_scroll = false;
    if (m_observer)
        m_observer->repaint();
    return unread();
}

// The observer hears of the row before and after the list changes, with the same index, so it can
// keep its own count in step.
void list_model::append(std::unique_ptr<list_row> row) {
    const std::size_t index = m_rows.size();
    if (m_observer)
        m_observer->rows_inserting(index);
    m_rows.push_back(std::move(row));
    ++m_rows_changes;
    if (m_observer)
        m_observer->rows_inserted(index);
}

HRESULT list_model::add_row(IUnknown* object) {
    return guarded([&] {
        append(make_row(object));
        layout();
        if (m_observer)
            m_observer->repaint();
    });
}

// A failed unadvise throws and leaves its cookie in place, while one that worked is zeroed at
// once, so a second try does not repeat it. The sink is cut off before it is let go, as others may
// still hold it.
void list_model::release(list_row& row) {
    if (row.status_cookie) {
        check(m_source.unadvise(row.object.get(), ui::IID_IItemStatusEvents, row.status_cookie));
        row.status_cookie = 0;
    }
    if (row.information_cookie) {
        check(m_source.unadvise(row.object.get(), ui::IID_IInformationEvents, row.information_cookie));
        row.information_cookie = 0;
    }
    if (row.sink)
        row.sink->row = nullptr;
    row.sink.reset();
    row.status.reset();
    row.information.reset();
    row.cells.clear();
}

// Needed after rows were taken out. The right edge falls back to the client width until
// position_cells sets it to the last boundary.
void list_model::renumber() {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        list_row& row = *m_rows[i];
        const int top = row_pitch * static_cast<int>(i);
        row.rect = {0, top, m_client_width, top + row_height};
        for (auto& cell : row.cells) {
            cell.rect.top = top + 1;
            cell.rect.bottom = row.rect.bottom - 1;
        }
    }
}

HRESULT list_model::remove_row(IUnknown* object) {
    return guarded([&] {
        // Events may bring another interface pointer than the one the row holds, so identities are
        // compared. An object without a row is no error and changes nothing.
        const auto wanted = identity(object);
        auto at = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& row) {
            return identity(row->object.get()).get() == wanted.get();
        });
        if (!wanted || at == m_rows.end())
            return;
        // Must come before the erase: the sink points into the row, and if the release throws, the
        // row stays in the list.
        release(**at);
        const auto index = static_cast<std::size_t>(at - m_rows.begin());
        if (m_observer)
            m_observer->rows_removing(index);
        m_rows.erase(at);
        ++m_rows_changes;
        if (m_focused == static_cast<int>(index))
            m_focused = no_row;
        else if (m_focused > static_cast<int>(index))
            --m_focused;
        if (m_observer)
            m_observer->rows_removed(index);
        renumber();
        layout();
        if (m_observer)
            m_observer->repaint();
    });
}

// Brings the rows in line with a new listing: with rows A, B, C and the listing A, B, D it adds D,
// takes C out and reads A, B and D again. The first failure ends it, keeping what was done so far.
HRESULT list_model::refresh() {
    return guarded([&] {
        const auto objects = children();
        std::vector<krx::com::com_ptr<IUnknown>> listed;
        listed.reserve(objects.size());
        for (const auto& object : objects)
            listed.push_back(identity(object.get()));
        for (std::size_t i = 0; i < objects.size(); ++i) {
            // The present rows are searched each time, including those just added, so a child
            // listed twice gets one row.
            const bool held = std::any_of(m_rows.begin(), m_rows.end(), [&](const auto& row) {
                return identity(row->object.get()).get() == listed[i].get();
            });
            if (!held)
                check(add_row(objects[i].get()));
        }
        // Collected first, because remove_row erases from the list that this loop walks through.
        std::vector<krx::com::com_ptr<IUnknown>> gone;
        for (const auto& row : m_rows) {
            const auto held = identity(row->object.get());
            if (std::none_of(listed.begin(), listed.end(),
                             [&](const auto& o) { return o.get() == held.get(); }))
                gone.push_back(row->object);
        }
        for (const auto& object : gone)
            check(remove_row(object.get()));
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            // An unread row has no sinks yet, so it is read and advised; a read row keeps its
            // sinks and only has its contents renewed.
            if (m_rows[i]->read)
                read(*m_rows[i], true);
            else
                read_and_advise(*m_rows[i]);
        }
        if (m_observer)
            m_observer->repaint();
    });
}

// Widens the shared boundaries until the row fits and never narrows them, so the order of the rows
// does not matter. There must be at least one boundary: the first one ends the name column.
void list_model::fit(const list_row& row) {
    const int name_needs = m_extent(row.name) + icon_size + 2 * margin;
    if (m_boundaries[0] < name_needs)
        shift_from(0, name_needs - m_boundaries[0]);
    for (std::size_t k = 0; k < row.cells.size(); ++k) {
        ensure_boundaries(k + 2);
        // Taken from the left boundary as it stands now, after any shift for the columns before
        // it.
        const int needs = m_boundaries[k] + row.cells[k].content_width + 2 * margin;
        if (m_boundaries[k + 1] < needs)
            shift_from(k + 1, needs - m_boundaries[k + 1]);
    }
}

// Unread rows are passed over, having no name or cells to measure yet.
void list_model::layout() {
    for (const auto& row : m_rows)
        if (row->read)
            fit(*row);
    position_cells();
}

// Places the cells from the boundaries without widening anything, so widths that the user dragged
// or a stream restored are kept.
void list_model::position_cells() {
    for (const auto& row : m_rows) {
        for (std::size_t k = 0; k < row->cells.size(); ++k) {
            ensure_boundaries(k + 2);
            // Leaves a gap around the lines between columns: boundaries 100 and 180 give a cell
            // from 102 to 179.
            row->cells[k].rect.left = m_boundaries[k] + 2;
            row->cells[k].rect.right = m_boundaries[k + 1] - 1;
        }
        row->rect.right = m_boundaries.back();
    }
    // The size reported for a list without rows.
    int width = 32;
    int height = 32;
    if (!m_rows.empty()) {
        width = m_boundaries.back();
        height = row_pitch * static_cast<int>(m_rows.size()) - 1;
    }
    // The observer is told of a wider content before the scroll size changes, and of an equal or
    // narrower one after it.
    const bool grows = width > m_scroll_width;
    const bool tell = m_filled && m_observer;
    if (grows && tell)
        m_observer->content_size(width, height);
    m_scroll_width = width;
    m_scroll_height = height;
    if (m_observer) {
        if (m_keep_scroll)
            m_observer->keep_scroll_size(width, height);
        else
            m_observer->set_scroll_size(width, height);
    }
    if (!grows && tell)
        m_observer->content_size(width, height);
}

int list_model::index_of(const list_row* row) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == row)
            return static_cast<int>(i);
    return no_row;
}

// Called straight from an event, so failures are returned and not thrown. A column past the last
// cell adds the cells between as well: column 4 on a row of two cells adds 2, 3 and 4.
HRESULT list_model::column_changed(list_row* row, ULONG column) {
    if (!row->status)
        return E_UNEXPECTED;
    // Noted before the loop below adds cells, after which the column exists in either case.
    const bool had_cell = column < row->cells.size();
    while (row->cells.size() <= column) {
        const auto i = row->cells.size();
        ensure_boundaries(i + 2);
        list_cell cell;
        cell.column = static_cast<ULONG>(i);
        cell.rect = {m_boundaries[i], row->rect.top + 1, m_boundaries[i + 1], row->rect.bottom - 1};
        row->cells.push_back(std::move(cell));
    }
    list_cell& cell = row->cells[column];
    WCHAR caption[text_length] = {};
    WCHAR text[text_length] = {};
    LONG value = 0;
    if (FAILED(row->status->GetColumnName(column, caption, text_length)) ||
        FAILED(row->status->GetColumnText(column, text, text_length)))
        return E_UNEXPECTED;
    const HRESULT hr = row->status->GetColumnValue(column, &value);
    // Checked before the cell is touched, so a failed call leaves the old caption, text and tile.
    if (hr != S_OK && hr != S_FALSE)
        return E_UNEXPECTED;
    if (*cell.caption != caption)
        cell.caption = caption_of(column, caption);
    cell.text = text_of(text);
    cell.tile = hr == S_FALSE ? tile_none : value < 0 ? tile_below : value == 0 ? tile_zero : tile_above;
    cell.content_width = std::max(m_extent(*cell.caption), m_extent(cell.text)) + (hr == S_OK ? 16 : 8);
    // A cell's text grown wider than its column would show cut: the columns are laid out again (they only
    // widen).
    if (had_cell && m_boundaries[column + 1] < m_boundaries[column] + cell.content_width + 2 * margin) {
        layout();
        if (m_observer)
            m_observer->repaint();
        return S_OK;
    }
    if (m_observer)
        if (const int index = index_of(row); index != no_row)
            m_observer->row_changed(static_cast<std::size_t>(index));
    return S_OK;
}

HRESULT list_model::name_changed(list_row* row, DWORD kind) {
    // Only a kind whose low 16 bits are zero concerns the name shown: 0x00010000 passes,
    // 0x00000001 is ignored.
    if ((kind & 0xFFFF) != 0)
        return S_OK;
    if (!row->information)
        return E_UNEXPECTED;
    WCHAR name[text_length] = {};
    if (FAILED(row->information->QueryName(0, name, text_length)))
        return E_UNEXPECTED;
    row->name = text_of(name);
    if (m_observer)
        if (const int index = index_of(row); index != no_row)
            m_observer->row_changed(static_cast<std::size_t>(index));
    return S_OK;
}

HRESULT list_model::icon_changed(list_row* row, DWORD flags) {
    // Flags with the lowest bit set are ignored: 1 and 3 end here, 0 and 2 go on to ask for the
    // icon.
    if (flags & 1)
        return S_OK;
    if (!row->information)
        return E_UNEXPECTED;
    HICON icon = nullptr;
    const HRESULT hr = row->information->QueryIcon(0, icon_size, icon_size, &icon);
    if (FAILED(hr))
        return E_UNEXPECTED;
    row->icon = hr == S_OK ? icon : nullptr;
    if (m_observer)
        if (const int index = index_of(row); index != no_row)
            m_observer->row_changed(static_cast<std::size_t>(index));
    return S_OK;
}

// The string is never deleted, so it can still be used while other static objects are destroyed at
// exit.
const std::shared_ptr<const std::u16string>& empty_caption() {
    static const auto* const empty =
        new std::shared_ptr<const std::u16string>(std::make_shared<std::u16string>());
    return *empty;
}

// Rows with the same caption in a column share one string, so 500 rows need one and not 500. A
// different caption replaces the remembered one, while cells that hold the old string keep it
// alive.
std::shared_ptr<const std::u16string> list_model::caption_of(ULONG column, const char16_t* text) {
    if (m_captions.size() <= column)
        m_captions.resize(column + 1);
    auto& last = m_captions[column];
    if (!last || *last != text)
        last = std::make_shared<const std::u16string>(text);
    return last;
}

// Events have no caller to show a failure to, so it goes to the observer, as in "Error
// 0x80004005".
void list_model::report(const char16_t* caption, HRESULT hr) {
    if (!m_observer)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<unsigned>(hr));
    m_observer->show_error(caption, std::u16string(text, text + std::char_traits<char>::length(text)));
}

void list_model::inserted(IUnknown* child) {
    // A child shown already came with a listing that the event crossed: it is not added twice.
    if (child) {
        const auto wanted = identity(child);
        for (const auto& row : m_rows)
            if (wanted && identity(row->object.get()).get() == wanted.get())
                return;
    }
    // An event that names no child leads to a complete refresh.
    if (HRESULT hr = child ? add_row(child) : refresh(); FAILED(hr))
        report(u"List Update Error (Add)", hr);
}

void list_model::removed(IUnknown* child) {
    if (HRESULT hr = child ? remove_row(child) : refresh(); FAILED(hr))
        report(u"List Update Error (Remove)", hr);
}

// Right and bottom edges are exclusive, so a point belongs to one row at most; a point right of
// the row or between two rows gives no_row.
int list_model::row_at(int x, int y) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const list_rect& r = m_rows[i]->rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return static_cast<int>(i);
    }
    return no_row;
}

// A boundary is caught within two pixels on either side: 98 to 102 for one at 100. Where two are
// in reach, the left one wins.
int list_model::boundary_at(int x) const {
    for (std::size_t i = 0; i < m_boundaries.size(); ++i)
        if (x >= m_boundaries[i] - 2 && x <= m_boundaries[i] + 2)
            return static_cast<int>(i);
    return -1;
}

void list_model::drag_boundary(int index, int x) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_boundaries.size())
        return;
    const auto k = static_cast<std::size_t>(index);
    // The name column keeps at least 32 and the others 16. With {100, 180, 250}, dragging boundary
    // 1 to 90 stops at 116 and gives {100, 116, 186}.
    const int lowest = k == 0 ? 32 : m_boundaries[k - 1] + 16;
    shift_from(k, std::max(x, lowest) - m_boundaries[k]);
    // layout would widen the column to its contents again and undo the drag.
    position_cells();
    if (m_observer)
        m_observer->repaint();
}

// Moves the focus and, without ctrl, clears the selection; it selects nothing itself, which is
// left to toggle_focused. A row out of range leaves no row focused.
void list_model::press(int row, bool ctrl) {
    if (!ctrl)
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (std::exchange(m_rows[i]->selected, false) && m_observer)
                m_observer->row_changed(i);
    m_focused = row >= 0 && static_cast<std::size_t>(row) < m_rows.size() ? row : no_row;
    if (m_observer)
        m_observer->repaint();
}

void list_model::toggle_focused() {
    if (m_focused == no_row)
        return;
    m_rows[static_cast<std::size_t>(m_focused)]->selected ^= true;
    if (m_observer)
        m_observer->row_changed(static_cast<std::size_t>(m_focused));
}

bool list_model::has_selection() const {
    return std::any_of(m_rows.begin(), m_rows.end(), [](const auto& row) { return row->selected; });
}

// Writes the count and then each boundary as 16 bits, low byte first: {100, 180} becomes 02 00 64
// 00 B4 00.
std::vector<std::uint8_t> list_model::save() const {
    std::vector<std::uint8_t> out;
    const auto put = [&](unsigned value) {
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    };
    put(static_cast<unsigned>(m_boundaries.size()));
    for (int boundary : m_boundaries)
        put(static_cast<unsigned>(boundary));
    return out;
}

// Reads what save wrote. If the count itself is missing nothing changes; if the stream ends later,
// the boundaries read so far are kept and STG_E_INCOMPLETE is returned. Boundaries past the count
// keep their values.
HRESULT list_model::load(const stream_reader& read) {
    const auto get = [&](unsigned& value) {
        std::uint8_t bytes[2] = {};
        if (read(bytes, 2) != 2)
            return false;
        value = bytes[0] | (unsigned(bytes[1]) << 8);
        return true;
    };
    unsigned count = 0;
    if (!get(count))
        return STG_E_INCOMPLETE;
    // The list grows with each value read, so that a count past the stream's end adds nothing unread.
    HRESULT result = S_OK;
    for (unsigned i = 0; i < count; ++i) {
        unsigned value = 0;
        if (!get(value)) {
            result = STG_E_INCOMPLETE;
            break;
        }
        ensure_boundaries(i + 1);
        m_boundaries[i] = static_cast<int>(value);
    }
    // Runs after an incomplete stream too, so that the cells match the boundaries already
    // replaced.
    position_cells();
    if (m_observer)
        m_observer->repaint();
    return result;
}

} // namespace krx_ctrls
