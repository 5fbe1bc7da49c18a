#include "RunApplication.h"

#include "LivePlatform.h"
#include "app/AppState.h"
#include "identity/ServerAddress.h"
#include "identity/ServerBoundTokenStore.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>

namespace {

struct Launch {
    Face face;
    AppPlatform platform;
    std::shared_ptr<AppState> state;
    std::vector<QUrl> openedBeforeStart;
};

// Reads the token, of this server only, then starts the application and hands it the URLs that
// came meanwhile.
QCoro::Task<void> launch(Launch* launch, bool launchedAsLoginItem) {
    const QUrl base = serverBase(*launch->platform.defaults);
    launch->platform.tokens = std::make_shared<ServerBoundTokenStore>(launch->platform.tokens, base);
    launch->state = co_await AppState::make(base, launch->platform);
    launch->face.present(*launch->state);
    launch->state->start(launchedAsLoginItem);
    launch->face.started(*launch->state);
    for (const QUrl& url : std::exchange(launch->openedBeforeStart, {}))
        launch->state->handleCallback(url);
}

}  // namespace

int runApplication(SingleInstance instance, const MakeFace& makeFace) {
    QNetworkAccessManager session;
    const auto defaults = std::make_shared<QSettings>();
    Launch running;
    running.openedBeforeStart = std::move(instance.urls);
    // Hands each URL to the state, or keeps it for the start.
    const auto deliver = [&running](const QUrl& url) {
        if (running.state) {
            running.state->handleCallback(url);
        } else {
            running.openedBeforeStart.push_back(url);
        }
    };
    running.face = makeFace(defaults, deliver);
    running.platform = makePlatform(defaults, session, running.face);

    QObject::connect(instance.opened.get(), &OpenedUrls::reopened, [&running] {
        if (running.state) running.state->showOrFocusWindow();
    });
    QObject::connect(instance.opened.get(), &OpenedUrls::opened, deliver);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&running] {
        if (running.state) {
            running.state->quit();
        } else {
            QCoreApplication::quit();
        }
    });
    launch(&running, instance.asLoginItem);
    const int status = QCoreApplication::exec();
    // The screens go before the state they show, and the main window before the application.
    running.face = {};
    running.platform.window.reset();
    running.platform.desktop.reset();
    running.state.reset();
    return status;
}
