// krxprobe: a Qt generic plug-in for tests. QT_QPA_GENERIC_PLUGINS=krxprobe:<socket path> (with
// QT_PLUGIN_PATH naming the build's qtplugins/) makes any Qt program load it as its application starts; it
// then connects to the test's socket and serves its requests (connection.h, commands.h).
#include "connection.h"

#include <QGenericPlugin>

namespace {

class probe_plugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "krxprobe.json")

public:
    // The application owns what this gives and deletes it as it ends.
    QObject* create(const QString& key, const QString& socket_path) override {
        if (key.compare(QLatin1String("krxprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new krx::qt::probe::connection(socket_path);
    }
};

} // namespace

#include "probe_plugin.moc"
