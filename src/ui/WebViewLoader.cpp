/*
 * Looks for the plugin file in the program's folders, checks its metadata and only then loads it.
 * load() does this once per process and keeps the outcome, which loaded() reports without starting
 * a load.
 */
#include "WebViewLoader.h"

#include "WebViewPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

// In order of preference. For a program in Contents/MacOS the second is Contents/PlugIns.
QStringList WebViewLoader::folders(const QString& programFolder) {
    const QDir program(programFolder);
    return {program.path(), QDir::cleanPath(program.filePath(QStringLiteral("../PlugIns")))};
}

namespace {

bool pluginLoaded = false;

}  // namespace

bool WebViewLoader::loaded() {
    return pluginLoaded;
}

Result<WebViewPlugin*, QString> WebViewLoader::load() {
    // A static's initialiser runs once, so a failure is kept as well: a plugin put in place later
    // is found only after a restart. The first library file with the right name settles the
    // search, even when loadFile() refuses it.
    static const Result<WebViewPlugin*, QString> loaded = []() -> Result<WebViewPlugin*, QString> {
        for (const QString& folder : folders(QCoreApplication::applicationDirPath())) {
            const QDir dir(folder);
            for (const QString& file : dir.entryList({fileName + QStringLiteral(".*")}, QDir::Files)) {
                // The pattern matches any suffix; this passes over files that are not libraries,
                // such as a .json of the same name.
                if (QLibrary::isLibrary(file))
                    return loadFile(dir.filePath(file), QStringLiteral(WICKLY_APP_VERSION));
            }
        }
        return std::unexpected(
            QStringLiteral("the web view's plugin (%1) is missing beside the program").arg(fileName));
    }();
    pluginLoaded = loaded.has_value();
    return loaded;
}

Result<WebViewPlugin*, QString> WebViewLoader::loadFile(const QString& path, const QString& version) {
    QPluginLoader loader(path);
    // The metadata is read from the file without loading it.
    const QJsonObject metaData = loader.metaData();
    if (metaData.isEmpty())
        return std::unexpected(QStringLiteral("%1 is not a plugin of Wickly's").arg(path));
    if (metaData.value(QStringLiteral("IID")).toString() != QStringLiteral(WebViewPlugin_iid))
        return std::unexpected(QStringLiteral("%1 is not Wickly's web view plugin").arg(path));
    const QString pluginVersion =
        metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("version")).toString();
    // Program and plugin call each other through C++ virtual functions, so both must be built from
    // the same interface. A missing version reads as empty and is reported as "unknown".
    if (pluginVersion != version) {
        return std::unexpected(
            QStringLiteral("the web view's plugin is version %1, this Wickly is version %2; "
                           "install Wickly again")
                .arg(pluginVersion.isEmpty() ? QStringLiteral("unknown") : pluginVersion, version));
    }
    // Null both when the library fails to load and when its object lacks the interface. The
    // loader's destructor does not unload the library, so the pointer outlives this function.
    auto* plugin = qobject_cast<WebViewPlugin*>(loader.instance());
    if (!plugin)
        return std::unexpected(QStringLiteral("%1 cannot be loaded (%2)").arg(path, loader.errorString()));
    return plugin;
}
