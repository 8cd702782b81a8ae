/*
 * Turns a COM object into Qt mime data and back, and runs the drag that carries it. start_drag
 * collects the object's formats and gives them either to a loop installed with set_drag_loop or to
 * a real QDrag. On the receiving side, formats_of picks the known formats out of a drop's data.
 */
#include <krx-ctrls/qt/view_drag.h>

#include <QByteArray>
#include <QDrag>
#include <QWidget>

namespace krx_ctrls::qt {

namespace {

drag_loop& installed_loop() {
    static drag_loop loop;
    return loop;
}

void run_qdrag(QWidget* source, QMimeData* data, Qt::DropActions allowed) {
    // Allocated and not deleted here because Qt disposes of a QDrag itself after the drag. It also
    // takes over the mime data, and exec returns only when the drag has ended.
    auto* qdrag = new QDrag(source);
    qdrag->setMimeData(data);
    qdrag->exec(allowed);
}

} // namespace

std::unique_ptr<QMimeData> mime_data_of(const drag_formats& formats) {
    auto data = std::make_unique<QMimeData>();
    for (const auto& [type, bytes] : formats)
        data->setData(
            QString::fromLatin1(type.c_str()),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return data;
}

object_drag_data::object_drag_data(IUnknown* object) : m_drag(object) {
    for (const auto& [type, bytes] : m_drag.formats())
        setData(QString::fromLatin1(type.c_str()), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<qsizetype>(bytes.size())));
}

// Null for no object or one without formats; otherwise the caller owns the result.
QMimeData* object_drag_data::of(IUnknown* object) {
    if (!object)
        return nullptr;
    auto data = std::make_unique<object_drag_data>(object);
    return data->m_drag.formats().empty() ? nullptr : data.release();
}

QStringList drag_mime_types() {
    return {QString::fromLatin1(drag_object_type), QString::fromLatin1(drag_moniker_type)};
}

drag_formats formats_of(const QMimeData* data) {
    drag_formats formats;
    if (!data)
        return formats;
    for (const char* type : {drag_object_type, drag_moniker_type}) {
        const QString name = QString::fromLatin1(type);
        // A format that is absent gets no entry, so an empty result means that neither type was
        // offered.
        if (!data->hasFormat(name))
            continue;
        const QByteArray bytes = data->data(name);
        formats[type].assign(bytes.begin(), bytes.end());
    }
    return formats;
}

void set_drag_loop(drag_loop loop) {
    // An empty loop brings back the QDrag path in start_drag.
    installed_loop() = std::move(loop);
}

void start_drag(QWidget* source, IUnknown* object) {
    if (!object)
        return;
    const drag carried(object);
    if (carried.formats().empty())
        return; // no data object: no drag
    const Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if (const drag_loop& loop = installed_loop()) {
        // Freed when the loop returns, so the loop must not keep the pointer. The QDrag path
        // instead releases ownership.
        const std::unique_ptr<QMimeData> data = mime_data_of(carried.formats());
        loop(source, data.get(), allowed);
        return;
    }
    run_qdrag(source, mime_data_of(carried.formats()).release(), allowed);
}

} // namespace krx_ctrls::qt
