#pragma once

#include "Face.h"
#include "SingleInstance.h"

#include <QUrl>
#include <functional>
#include <memory>

class QSettings;

// Makes the face, with the settings and a function that hands each URL the system gives the
// running application (a Mac's opened-URL events) to the state.
using MakeFace =
    std::function<Face(std::shared_ptr<QSettings> defaults, std::function<void(const QUrl&)> opened)>;

// Runs Wickly in the application object already made, as `instance`: reads the token, starts the
// state behind the face, hands it the URLs this process and later ones were started with, and
// closes it on SIGTERM or SIGINT as the menu's Quit does. The status the event loop ended with.
int runApplication(SingleInstance instance, const MakeFace& makeFace);
