#pragma once

#include "ui/WebViewPlugin.h"

#include <QObject>
#include <optional>

// The plugin's one object: makes WebWindows, once it knows the web engine can start here.
class WebView final : public QObject, public WebViewPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebViewPlugin_iid FILE "WebViewPlugin.json")
    Q_INTERFACES(WebViewPlugin)

public:
    Result<QWidget*, QString> makeView(PageSource& source) override;

    // Why the web engine cannot start in this process, if it cannot: run as root it refuses
    // to start with its sandbox on, and would end the whole program.
    static std::optional<QString> cannotStart();
};
