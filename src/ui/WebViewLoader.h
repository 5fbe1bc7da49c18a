#pragma once

#include "async/Result.h"

#include <QString>
#include <QStringList>

class WebViewPlugin;

// Finds and loads the web view plugin (web/) when the main window first shows a page: beside
// the program, where the build and an installed Wickly's folder keep it, or in a Mac bundle's
// PlugIns folder. A plugin is used only when its metadata carries this interface's id
// and the program's own version; the error says why it cannot be used. Main thread only.
class WebViewLoader {
public:
    static inline const QString fileName = QStringLiteral("wickly-web");

    // The folders looked in, relative to the folder of the program file.
    static QStringList folders(const QString& programFolder);

    // The plugin, loaded on first use; later calls give the same one.
    static Result<WebViewPlugin*, QString> load();
    // Whether the plugin, and with it the web engine, is loaded in this process.
    static bool loaded();
    // The plugin of the file `path`, if it is one this program can use.
    static Result<WebViewPlugin*, QString> loadFile(const QString& path, const QString& version);
};
