#pragma once

#include <QUrl>

// What the main window does with a navigation its page starts: the server's Mac pages stay in
// the window, and so do an embedded frame's own documents (about:srcdoc, data: and the like);
// everything else goes to the user's browser or the scheme's handler.
enum class NavigationDecision { allow, openInBrowser, cancel };

NavigationDecision navigationDecision(const QUrl& url, bool mainFrame, const QUrl& base);
