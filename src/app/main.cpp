#include "AppState.h"
#include "BuildInformation.h"
#include "BundledLibrary.h"
#include "DesktopFace.h"
#include "DesktopLibrary.h"
#include "EmbeddedLibraries.h"
#include "HeadlessShell.h"
#include "KeychainLibrary.h"
#include "LiveAgent.h"
#include "LiveTokenStore.h"
#include "PageChannel.h"
#include "SignatureLibrary.h"
#include "TokenStoreHelper.h"
#include "agent/SqliteSendLedger.h"
#include "agent/SystemClock.h"
#include "api/NetworkTransport.h"
#include "identity/DeviceFacts.h"
#include "identity/ServerAddress.h"
#include "platform/AutostartLoginItem.h"
#include "platform/BundleInstaller.h"
#include "platform/FeedUpdater.h"
#include "platform/LaunchAgentLoginItem.h"
#include "platform/MacBuild.h"
#include "platform/MacMessagesOpener.h"
#include "platform/OpenedUrls.h"
#include "platform/OsascriptRunner.h"
#include "platform/QuitSignals.h"
#include "platform/ScriptMessagesOpener.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTextStream>
#include <QUrl>

namespace {

struct Launch {
    AppPlatform platform;
    std::function<void(AppState&)> present;  // the menu-bar item, or the headless shell
    std::function<void(AppState&)> started;  // once it has started
    std::shared_ptr<AppState> state;
    std::vector<QUrl> openedBeforeStart;
};

// Reads the token, then starts the application and hands it the URLs that came meanwhile.
QCoro::Task<void> launch(Launch* launch, bool launchedAsLoginItem) {
    const QUrl base = serverBase(*launch->platform.defaults);
    launch->state = co_await AppState::make(base, launch->platform);
    launch->present(*launch->state);
    launch->state->start(launchedAsLoginItem);
    launch->started(*launch->state);
    for (const QUrl& url : std::exchange(launch->openedBeforeStart, {}))
        launch->state->handleCallback(url);
}

// Whether widgets can be shown: a Mac always has its window server; Linux needs a display, or
// a Qt platform named outright (QT_QPA_PLATFORM, as the tests' offscreen one).
bool displayAvailable() {
#ifdef Q_OS_MACOS
    return true;
#else
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
#endif
}

// The send ledger in the user's application data. One that cannot be opened is tried again at
// every tick; until then Wickly sends nothing and says why.
std::shared_ptr<SendLedger> openSendLedger() {
    return SqliteSendLedger::at(SqliteSendLedger::standardPath());
}

// An update's signature, checked by the signature library, loaded on the first check; a library
// that cannot be loaded vouches for no update.
bool signatureHolds(const QByteArray& publicKey, const QByteArray& signature, const QByteArray& message) {
    const Result<const SignatureLibrary*, QString> library = BundledLibrary::load<SignatureLibrary>();
    if (!library) {
        QTextStream(stderr) << "wickly: updates cannot be checked: " << library.error() << ".\n";
        return false;
    }
    return (*library)->signatureHolds(publicKey, signature, message);
}

// On a Mac an update replaces the whole bundle; a build that runs from no bundle is not updated.
std::unique_ptr<UpdateFramework> bundleUpdater(UpdateFramework::Settings settings,
                                               QNetworkAccessManager& session) {
    const std::optional<QString> bundle =
        BundleInstaller::runningBundle(QCoreApplication::applicationDirPath());
    if (!bundle) return nullptr;
    const SystemTools tools{.root = QStringLiteral("/"), .timeLimit = BundleInstaller::toolTimeLimit};
    const auto installer = std::make_shared<BundleInstaller>(
        *bundle, tools, QCoreApplication::arguments().mid(1), &QCoreApplication::quit);
    installer->removeLeftovers();
    return std::make_unique<FeedUpdater>(std::move(settings), currentAppVersion(), session, signatureHolds,
                                         *bundle, BundleInstaller::feedInstall(installer));
}

}  // namespace

int main(int argc, char* argv[]) {
    provideEmbeddedLibraries();
    if (TokenStoreHelper::requested(argc, argv)) return TokenStoreHelper::run(argc, argv);

    bool headless = false;
    for (int index = 1; index < argc; ++index)
        headless = headless || QByteArrayView(argv[index]) == "--headless";
    const bool withoutDisplay = !headless && !displayAvailable();
    headless = headless || withoutDisplay;

    // The widgets come from the desktop library, which a headless run never loads.
    const DesktopLibrary* desktopLibrary = nullptr;
    if (!headless) {
        const Result<const DesktopLibrary*, QString> loaded = BundledLibrary::load<DesktopLibrary>();
        if (!loaded) {
            QTextStream(stderr) << "wickly: " << loaded.error() << "; run it with --headless.\n";
            return 1;
        }
        desktopLibrary = *loaded;
    }
    std::unique_ptr<QCoreApplication> application(headless ? new QCoreApplication(argc, argv)
                                                           : desktopLibrary->makeApplication(argc, argv));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));
    QCoreApplication::setApplicationVersion(currentAppVersion());

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // A process that the running Wickly started to draw its pages.
    if (arguments.contains(PageChannel::processArgument)) {
        if (const auto served = headless
                                    ? Result<void, QString>(std::unexpected(QStringLiteral("no display")))
                                    : desktopLibrary->servePage(PageChannel::processDescriptor);
            !served) {
            QTextStream(stderr) << "wickly: the page process cannot show pages: " << served.error() << ".\n";
            return 1;
        }
        return application->exec();
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        // The version also vouches for the libraries the program carries (the desktop's and the
        // web's on a desktop): each loads, and every symbol it needs resolves.
        const Result<void, QString> loaded = [&]() -> Result<void, QString> {
            if (const auto keychain = BundledLibrary::load<KeychainLibrary>(); !keychain)
                return std::unexpected(keychain.error());
            if (const auto signature = BundledLibrary::load<SignatureLibrary>(); !signature)
                return std::unexpected(signature.error());
            if (!headless) return desktopLibrary->loadWebLibrary();
            return {};
        }();
        if (!loaded) {
            QTextStream(stderr) << "wickly: " << loaded.error() << ".\n";
            return 1;
        }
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
    // update waits for the one it replaces to end. One started as a login item while Wickly
    // already runs ends without asking it for anything.
    const bool asLoginItem = LoginItem::launchedAsLoginItem(arguments);
    const std::optional<QString> privateFolder = OpenedUrls::privateFolder();
    if (!privateFolder) {
        QTextStream(stderr) << "wickly: found no folder that only this user can reach (XDG_RUNTIME_DIR or "
                               "the application data folder).\n";
        return 1;
    }
    OpenedUrls opened(*privateFolder);
    const bool relaunched = arguments.contains(FeedUpdater::relaunchedArgument);
    if (relaunched) {
        if (!opened.claimAfter(std::chrono::seconds{30})) {
            QTextStream(stderr) << "wickly: the Wickly this update replaces did not end.\n";
            return 1;
        }
    } else {
        const std::chrono::seconds patience{5};
        const OpenedUrls::Role role =
            asLoginItem && urls.isEmpty() ? opened.claimAsLoginItem(patience) : opened.claim(urls, patience);
        switch (role) {
            case OpenedUrls::Role::running:
                break;
            case OpenedUrls::Role::handedOver:
                return 0;
            case OpenedUrls::Role::unavailable:
                QTextStream(stderr) << "wickly: another Wickly is starting; try again.\n";
                return 1;
        }
    }
    if (withoutDisplay) QTextStream(stderr) << "wickly: no display, running headless.\n";

    QNetworkAccessManager session;
    const auto defaults = std::make_shared<QSettings>();
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<MainWindowController> window;
    std::function<void(AppState&)> present;
    std::function<void(AppState&)> started = [](AppState&) {};
    std::shared_ptr<HeadlessShell> shell;
    std::unique_ptr<DesktopFace> screens;
    // Set below, before the event loop runs: it hands each URL to the state, or keeps it for the start.
    std::function<void(const QUrl&)> deliver;
    if (headless) {
        shell = std::make_shared<HeadlessShell>();
        desktop = shell;
        window = shell;
        present = [&shell](AppState& state) { shell->watch(state); };
    } else {
        // A Mac hands URLs to the running application itself, as events (Linux never sends them).
        screens.reset(desktopLibrary->makeFace(defaults, [&deliver](const QUrl& url) { deliver(url); }));
        desktop = screens->desktop();
        window = screens->window();
        present = [&screens](AppState& state) { screens->present(state); };
        started = [&screens](AppState& state) { screens->started(state); };
    }

    const Result<std::shared_ptr<TokenStore>, QString> tokens = makeLiveTokenStore();
    if (!tokens) {
        QTextStream(stderr) << "wickly: " << tokens.error() << ".\n";
        return 1;
    }
    const auto scripts = std::make_shared<OsascriptRunner>();
    const auto ledger = openSendLedger();
    // Each seam's Mac implementation on a Mac, its Linux one elsewhere.
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<MessagesOpener> messagesOpener;
    if constexpr (macBuild) {
        loginItem = std::make_shared<LaunchAgentLoginItem>(QCoreApplication::applicationFilePath());
        messagesOpener = std::make_shared<MacMessagesOpener>(SystemTools{});
    } else {
        loginItem = std::make_shared<AutostartLoginItem>(QCoreApplication::applicationFilePath());
        messagesOpener = std::make_shared<ScriptMessagesOpener>(scripts);
    }
    Launch state{
        .platform = AppPlatform{
            .defaults = defaults,
            .tokens = *tokens,
            .makeTransport =
                [&session](const QUrl& base) {
                    return std::make_shared<NetworkTransport>(base, session, currentAppVersion);
                },
            .macName = currentMacName,
            .clock = std::make_shared<SystemClock>(),
            .makeAgent =
                [scripts, ledger](std::shared_ptr<const APIClient> client) {
                    return makeLiveAgent(std::move(client), scripts, ledger);
                },
            .scripts = scripts,
            .messagesOpener = messagesOpener,
            .desktop = desktop,
            .window = window,
            .loginItem = loginItem,
            .makeUpdateFramework =
                [&session](UpdateFramework::Settings settings) -> std::unique_ptr<UpdateFramework> {
                if constexpr (macBuild) return bundleUpdater(std::move(settings), session);
                return std::make_unique<FeedUpdater>(std::move(settings), currentAppVersion(), session,
                                                     signatureHolds);
            },
            .information = buildInformation(),
        },
        .present = present,
        .started = started,
        .state = nullptr,
        .openedBeforeStart = {},
    };
    for (const QString& url : urls)
        state.openedBeforeStart.emplace_back(url);
    QObject::connect(&opened, &OpenedUrls::reopened, [&state] {
        if (state.state) state.state->showOrFocusWindow();
    });
    deliver = [&state](const QUrl& url) {
        if (state.state) {
            state.state->handleCallback(url);
        } else {
            state.openedBeforeStart.push_back(url);
        }
    };
    QObject::connect(&opened, &OpenedUrls::opened, deliver);
    // A log-out's SIGTERM, and SIGINT, close Wickly the way the menu's Quit does.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&state] {
        if (state.state) {
            state.state->quit();
        } else {
            QCoreApplication::quit();
        }
    });
    launch(&state, asLoginItem);
    const int status = application->exec();
    // The screens go before the state they show, and the main window before the application.
    screens.reset();
    state.platform.window.reset();
    window.reset();
    state.state.reset();
    return status;
}
