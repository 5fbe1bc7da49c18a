#include "AppState.h"
#include "BuildInformation.h"
#include "HeadlessShell.h"
#include "LiveAgent.h"
#include "agent/SystemClock.h"
#include "identity/DeviceFacts.h"
#include "identity/KeychainTokenStore.h"
#include "identity/ServerAddress.h"
#include "platform/AutostartLoginItem.h"
#include "platform/FeedUpdater.h"
#include "platform/OpenedUrls.h"
#include "platform/OsascriptRunner.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTextStream>
#include <QThread>
#include <QUrl>

namespace {

struct Launch {
    AppPlatform platform;
    HeadlessShell* shell = nullptr;
    std::shared_ptr<AppState> state;
    std::vector<QUrl> openedBeforeStart;
};

// Reads the token, then starts the application and hands it the URLs that came meanwhile.
QCoro::Task<void> launch(Launch* launch, bool launchedAsLoginItem) {
    const QUrl base = serverBase(*launch->platform.defaults);
    launch->state = co_await AppState::make(base, launch->platform);
    launch->shell->watch(*launch->state);
    launch->state->start(launchedAsLoginItem);
    for (const QUrl& url : std::exchange(launch->openedBeforeStart, {}))
        launch->state->handleCallback(url);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));
    QCoreApplication::setApplicationVersion(currentAppVersion());

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "Wickly " << currentAppVersion() << '\n';
        return 0;
    }
    QStringList urls;
    for (const QString& argument : arguments) {
        if (QUrl(argument, QUrl::StrictMode)
                .scheme()
                .compare(QStringLiteral("quillomac"), Qt::CaseInsensitive) == 0) {
            urls.append(argument);
        }
    }

    // One Wickly per user: a second one hands its URLs to the first and ends. One started by an
    // update waits for the one it replaces to end.
    OpenedUrls opened;
    const bool relaunched = arguments.contains(FeedUpdater::relaunchedArgument);
    if (!relaunched && opened.handToRunning(urls)) return 0;
    bool listening = opened.listen();
    for (int attempt = 0; relaunched && !listening && attempt < 300; ++attempt) {
        QThread::msleep(100);
        listening = opened.listen();
    }
    if (!listening) {
        QTextStream(stderr) << "wickly: another Wickly is starting; try again.\n";
        return 1;
    }

    // Until the windows are built, every launch runs headless (--headless).
    HeadlessShell shell;
    QNetworkAccessManager session;
    const auto shellHandle = std::shared_ptr<HeadlessShell>(&shell, [](HeadlessShell*) {});
    const auto scripts = std::make_shared<OsascriptRunner>();
    Launch state{
        .platform = AppPlatform{
            .defaults = std::make_shared<QSettings>(),
            .tokens = std::make_shared<KeychainTokenStore>(),
            .session = &session,
            .appVersion = currentAppVersion,
            .macName = currentMacName,
            .clock = std::make_shared<SystemClock>(),
            .makeAgent =
                [scripts](std::shared_ptr<const APIClient> client) {
                    return makeLiveAgent(std::move(client), scripts);
                },
            .scripts = scripts,
            .desktop = shellHandle,
            .window = shellHandle,
            .loginItem = std::make_shared<AutostartLoginItem>(QCoreApplication::applicationFilePath()),
            .makeUpdateFramework =
                [](UpdateFramework::Settings) { return std::unique_ptr<UpdateFramework>(); },
            .information = buildInformation(),
        },
        .shell = &shell,
        .state = nullptr,
        .openedBeforeStart = {},
    };
    for (const QString& url : urls)
        state.openedBeforeStart.emplace_back(url);
    QObject::connect(&opened, &OpenedUrls::opened, [&state](const QUrl& url) {
        if (state.state) {
            state.state->handleCallback(url);
        } else {
            state.openedBeforeStart.push_back(url);
        }
    });
    launch(&state, AutostartLoginItem::launchedAsLoginItem(arguments));
    const int status = application.exec();
    state.state.reset();
    return status;
}
