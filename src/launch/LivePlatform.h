#pragma once

#include "app/AppPlatform.h"

class QNetworkAccessManager;
struct Face;

// The live objects the application state reaches the system through: the keychain, the server
// over `session`, Messages through osascript, the send ledger, the login item, updates, and
// `face`'s desktop and window. Each seam's Mac side on a Mac, its Linux side elsewhere.
AppPlatform makePlatform(std::shared_ptr<QSettings> defaults, QNetworkAccessManager& session,
                         const Face& face);
