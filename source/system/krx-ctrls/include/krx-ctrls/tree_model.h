// The tree view's rows, without a toolkit: one row per server object below the root, its text, icon,
// status image and children flag read from the object's instance UI, children loaded on expansion (in
// batches of 32) and dropped on collapse, and kept up to date through the object's UI events. A widget
// paints the rows and hears of their changes through tree_model::observer.
#pragma once

#include <krx-ctrls/drag_drop.h>
#include <krx-ctrls/expansion_stream.h>
#include <krx/com/ptr.h>
#include <panekit/ui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krx_ctrls {

// The instance UI of an object and its events; panekit's lookup by default.
class instance_ui_source {
public:
    virtual HRESULT query(IUnknown* object, REFIID iid, void** result) = 0;
    virtual HRESULT advise(IUnknown* object, IUnknown* sink, REFIID events, DWORD* cookie) = 0;
    virtual HRESULT unadvise(IUnknown* object, REFIID events, DWORD cookie) = 0;

    static instance_ui_source& panekit();

protected:
    ~instance_ui_source() = default;
};

class tree_node_sink;

struct tree_row {
    krx::com::com_ptr<IUnknown> object;
    krx::com::com_ptr<ui::INode2> node; // may be empty
    krx::com::com_ptr<ui::IInformation> information;
    std::u16string text;
    HICON icon = nullptr; // none: no image
    // 0 none, 1 no alarm, 2 alarmed, 3 disconnected.
    int status_image = 0;
    bool has_children = false;
    bool expanded = false;
    tree_row* parent = nullptr;
    std::vector<std::unique_ptr<tree_row>> children;
    krx::com::com_ptr<tree_node_sink> sink;
    DWORD node_cookie = 0;
    DWORD status_cookie = 0;
    DWORD information_cookie = 0;
};

class tree_model : public expansion_tree {
public:
    class observer {
    public:
        // Around each change of a row's children, as item models announce theirs.
        virtual void rows_inserting(tree_row*, std::size_t /*first*/, std::size_t /*count*/) {}
        virtual void rows_inserted(tree_row* parent, std::size_t first, std::size_t count) = 0;
        virtual void rows_removing(tree_row*, std::size_t /*first*/, std::size_t /*count*/) {}
        virtual void rows_removed(tree_row* parent, std::size_t first, std::size_t count) = 0;
        virtual void row_changed(tree_row* row) = 0;
        // A row expanded by the model itself (a stored expansion loaded), not by the view.
        virtual void row_expanded(tree_row*) {}
        // An error box: caption and text.
        virtual void show_error(const std::u16string& caption, const std::u16string& text) = 0;

    protected:
        ~observer() = default;
    };

    // Inserts the root's row (none without a root); its failure is thrown as the HRESULT. The children
    // shown are those of INode2's flags: 2, those that offer views.
    tree_model(IUnknown* root, instance_ui_source& source, observer* watcher = nullptr,
               DWORD child_flags = 2);
    ~tree_model();
    tree_model(const tree_model&) = delete;
    tree_model& operator=(const tree_model&) = delete;

    tree_row* top() const { return m_top.get(); }

    // Loads the children (not while navigating); failures are shown, the row is expanded in any case.
    void expand_row(tree_row* row);
    // Drops the children; the row keeps its expand button and enumerates again when next expanded.
    void collapse_row(tree_row* row);
    // Reads the row again after its UI refreshed; an expanded row's children follow its node (new objects
    // added, gone ones removed) and, deep, are refreshed in turn. Answers whether an insertion failed;
    // other failures end the refresh and are thrown as their HRESULT.
    bool refresh_row(tree_row* row, bool deep);
    // The view's refresh: the top row deeply, failed insertions shown in one box; other failures thrown.
    void refresh_top();
    // The navigation guard: while set, expansions load nothing.
    void set_navigating(bool navigating) { m_navigating = navigating; }
    // The selection moved to row (null: none): it becomes the current row and, unless the guard is set
    // (a selection made while the host navigates), on_navigate hears of its object with the guard set.
    void select_row(tree_row* row);
    tree_row* current() const { return m_current; }
    std::function<void(IUnknown*)> on_navigate;
    // A right click on row (null: none under the pointer, the current row is taken): on_context_menu
    // opens the menu of the row's object in the context of its parent row's object (null for the top
    // row). Nothing without either row.
    void context_menu(tree_row* row);
    std::function<void(IUnknown* object, IUnknown* context)> on_context_menu;

    // A drop of formats on row: the dragged object (bound over the root when it comes from another
    // program) offered to the row's container, the object's own IContainer or else its instance UI's.
    // Link when it accepts; with insert, inserted. None without a row, a dragged object or a container.
    DWORD drop(tree_row* row, const drag_formats& formats, bool insert,
               const name_binder& bind = bind_display_name);
    // The same with the dragged object already taken from the data (a drop target holds it from the
    // drag's entry until it leaves).
    DWORD drop(tree_row* row, IDropObject* dragged, bool insert);
    // The dragged object of formats: bound over the root when it comes from another program.
    krx::com::com_ptr<IDropObject> dragged_object(const drag_formats& formats,
                                                  const name_binder& bind = bind_display_name) const;

    // Node events, as the row's sink hears them.
    void inserted(tree_row* row, IUnknown* child);
    void removed(tree_row* row, IUnknown* child);
    void status_changed(tree_row* row);
    void name_changed(tree_row* row, DWORD kind);
    void icon_changed(tree_row* row, DWORD flags);

    // expansion_tree
    item top_item() const override { return m_top.get(); }
    item first_child(item parent) const override;
    item next_sibling(item current) const override;
    bool is_expanded(item current) const override { return static_cast<const tree_row*>(current)->expanded; }
    void expand(item current) override {
        auto* row = const_cast<tree_row*>(static_cast<const tree_row*>(current));
        expand_row(row);
        if (m_observer && row->expanded)
            m_observer->row_expanded(row);
    }
    std::int32_t scroll_position(bool vertical) const override { return m_position[vertical]; }
    void set_scroll_position(bool vertical, std::int32_t position) override {
        m_position[vertical] = position;
    }

private:
    std::unique_ptr<tree_row> make_row(tree_row* parent, IUnknown* object);
    void append_row(tree_row* parent, IUnknown* object);
    void read_values(tree_row& row);
    void release_row(tree_row& row);
    void remove_child(tree_row* row, std::size_t index);
    // A node event without a child: the row refreshed, not deep; failures shown under caption.
    void refresh_after_event(tree_row* row, const char16_t* caption);
    void error(const char16_t* caption, HRESULT hr);

    instance_ui_source& m_source;
    observer* m_observer;
    std::unique_ptr<tree_row> m_top;
    DWORD m_child_flags;
    bool m_navigating = false;
    tree_row* m_current = nullptr;
    std::int32_t m_position[2] = {0, 0};
};

// The status image of a status: 1 for 0, 2 above 0, 3 below 0.
int status_image_of(LONG status);

} // namespace krx_ctrls
