#pragma once

#include <QUrl>

// What the main window does with a navigation its page starts: the server's Mac pages stay in
// the window, and so do an embedded frame's own documents (about:, data: and blob:). A link
// the user clicked to any other http or https page goes to the user's browser. Everything else
// is cancelled: no script on a page, and no frame it embeds, can hand the system's opener a URL
// by itself, nor one the opener would give to another program (smb:, vnc:, file: and the like).
enum class NavigationDecision { allow, openInBrowser, cancel };

// `clicked`: the user activated a link (the engine says so, not the page).
NavigationDecision navigationDecision(const QUrl& url, bool mainFrame, bool clicked, const QUrl& base);

// Whether the browser may be asked to open `url`: http or https, with a host.
bool opensInBrowser(const QUrl& url);
