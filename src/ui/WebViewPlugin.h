#pragma once

#include "async/Result.h"

#include <QString>
#include <QtPlugin>

class PageSource;
class QWidget;

// What the web view plugin (web/) offers the main window: a view of Quillo's pages. The plugin
// links Qt alone; it reaches the application only through `PageSource`'s virtual functions, and
// follows its `changed` signal by name.
class WebViewPlugin {
public:
    virtual ~WebViewPlugin() = default;

    // The view of the pages `source` names, which outlives it; the error says, in words a person
    // can act on, why the web engine cannot show them.
    virtual Result<QWidget*, QString> makeView(PageSource& source) = 0;
};

#define WebViewPlugin_iid "com.quillo.wickly.WebViewPlugin/1"
Q_DECLARE_INTERFACE(WebViewPlugin, WebViewPlugin_iid)
