// Drags of the views' objects through Qt: what a drag carries as MIME data, the drag loop both views
// start (link, copy or move allowed; nothing is done with its result), and the data a drop brings back as
// the formats the models read.
#pragma once

#include <krx-ctrls/drag_drop.h>

#include <QMimeData>
#include <QStringList>
#include <Qt>

#include <functional>
#include <memory>

class QWidget;

namespace krx_ctrls::qt {

std::unique_ptr<QMimeData> mime_data_of(const drag_formats& formats);

// The data of a drag that a view's model gives for a row, as Qt's drag and the test probe take it: the
// object's drag, registered while the data lives.
class object_drag_data final : public QMimeData {
public:
    explicit object_drag_data(IUnknown* object);
    // New data for object, owned by the caller; null when the object has no data to carry.
    static QMimeData* of(IUnknown* object);

private:
    drag m_drag;
};

// The types of object_drag_data.
QStringList drag_mime_types();
// Only the types the views know.
drag_formats formats_of(const QMimeData* data);

// The loop a drag runs in: QDrag's by default, where Escape cancels and releasing the button drops. A
// test replaces it, since an offscreen drag returns at once; null restores the default.
using drag_loop = std::function<void(QWidget* source, QMimeData* data, Qt::DropActions allowed)>;
void set_drag_loop(drag_loop loop);

// Drags object from source: its data object is known in this process until the loop returns.
void start_drag(QWidget* source, IUnknown* object);

} // namespace krx_ctrls::qt
