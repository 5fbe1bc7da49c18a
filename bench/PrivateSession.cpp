/*
 * Builds a throwaway desktop session and tears it down again. start makes a temporary home and
 * runtime folder, gathers the environment that points programs at them, then launches the D-Bus
 * daemon and, once that answers, the keyring. The order matters: the keyring finds the bus through
 * the environment, and the last check asks the bus whether the Secret Service has arrived. The
 * half-built session is owned from the first line, so an early return with an error runs the
 * destructor, which ends whatever had started.
 */
#include "PrivateSession.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// Qt keeps connections in a process-wide table under their names. start, bus and the destructor
// meet through this one, so two sessions alive at once would share a connection.
const QString connectionName = QStringLiteral("wickly-bench");

// Kills every process whose environment names `home` as its HOME.
void endProcessesIn(const QString& home) {
    // Compared with whole entries of the NUL-separated environ, so a home of /tmp/a/home does not
    // match a process whose home is /tmp/a/home2.
    const QByteArray mark = "HOME=" + home.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid()) continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        // A process that has exited or belongs to another user may not open, and is passed over.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

}  // namespace

std::expected<std::unique_ptr<PrivateSession>, QString> PrivateSession::start(const QString& logFolder,
                                                                              EventWait& wait) {
    std::unique_ptr<PrivateSession> session(new PrivateSession);
    if (!session->root_.isValid())
        return std::unexpected(QStringLiteral("no temporary folder: %1").arg(session->root_.errorString()));
    const QDir root(session->root_.path());
    session->home_ = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QDir home(session->home_);
    for (const QString& folder :
         {session->home_, runtime, home.filePath(QStringLiteral(".config")),
          home.filePath(QStringLiteral(".local/share")), home.filePath(QStringLiteral(".cache"))}) {
        if (!QDir().mkpath(folder)) return std::unexpected(QStringLiteral("could not make %1").arg(folder));
    }
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString busAddress = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    // A reference, so the variables the keyring prints further down also reach the session's own
    // environment.
    QProcessEnvironment& environment = session->environment_;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), session->home_);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);

    auto bus = GroupProcess::start({
        .program = QStringLiteral("dbus-daemon"),
        .arguments = {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--address=") + busAddress, QStringLiteral("--print-address=1")},
        .environment = environment,
        .logFolder = logFolder,
        .name = QStringLiteral("dbus-daemon"),
        .input = {},
    });
    if (!bus) return std::unexpected(bus.error());
    session->busDaemon_ = std::move(*bus);
    const GroupProcess& daemon = *session->busDaemon_;
    // The daemon prints its address once it listens, so the first output means it is ready. The
    // wait also ends if the daemon exits, hence the second check of running().
    if (!wait.until(10s, [&] { return !daemon.output().isEmpty() || !daemon.running(); }) ||
        !daemon.running())
        return std::unexpected(QStringLiteral("the D-Bus session did not start: ") + daemon.errorTail());
    // Connects by address because QDBusConnection::sessionBus() would reach the bus of the user
    // running the benchmark.
    const QDBusConnection connection = QDBusConnection::connectToBus(busAddress, connectionName);
    if (!connection.isConnected())
        return std::unexpected(QStringLiteral("no connection to the D-Bus session: ") +
                               connection.lastError().message());

    // The login keyring, made and unlocked with this password, as a desktop login does.
    auto keyring = GroupProcess::start({
        .program = QStringLiteral("gnome-keyring-daemon"),
        .arguments = {QStringLiteral("--foreground"), QStringLiteral("--login"),
                      QStringLiteral("--components=secrets")},
        .environment = environment,
        .logFolder = logFolder,
        .name = QStringLiteral("gnome-keyring"),
        .input = QByteArrayLiteral("wickly-bench"),
    });
    if (!keyring) return std::unexpected(keyring.error());
    session->keyring_ = std::move(*keyring);
    // The control socket shows that the first daemon is up; the starter needs it to reach that
    // daemon.
    const QString control = runtime + QStringLiteral("/keyring/control");
    if (!wait.until(10s, [&] { return QFileInfo::exists(control); }))
        return std::unexpected(QStringLiteral("gnome-keyring did not start: ") +
                               session->keyring_->errorTail());
    // The daemon serves the Secret Service once asked to start it.
    auto starter = GroupProcess::start({
        .program = QStringLiteral("gnome-keyring-daemon"),
        .arguments = {QStringLiteral("--start"), QStringLiteral("--components=secrets")},
        .environment = environment,
        .logFolder = logFolder,
        .name = QStringLiteral("gnome-keyring-start"),
        .input = {},
    });
    if (!starter || (*starter)->waitForExit(10s) != 0)
        return std::unexpected(QStringLiteral("gnome-keyring's Secret Service did not start"));
    for (const QString& line : (*starter)->output().split(u'\n', Qt::SkipEmptyParts)) {
        // Splits at the first equals sign, so a value may hold more of them: `A=b=c` sets A to
        // `b=c`. Lines without a name are skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) environment.insert(line.first(equals), line.sliced(equals + 1));
    }
    if (!wait.until(10s, [&] {
            return connection.interface()
                ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                .value();
        }))
        return std::unexpected(QStringLiteral("the Secret Service is not on the session bus"));
    return session;
}

PrivateSession::~PrivateSession() {
    // Goes in the reverse order of start, so the keyring ends while its bus still runs.
    QDBusConnection::disconnectFromBus(connectionName);
    keyring_.reset();
    busDaemon_.reset();
    // Catches processes that outlived the two daemons, before the temporary folder goes with the
    // members. home_ is empty if start failed before setting it; the mark would then be a bare
    // `HOME=` and match unrelated processes.
    if (!home_.isEmpty()) endProcessesIn(home_);
}

QDBusConnection PrivateSession::bus() const {
    // Looks up the connection start opened under this name and opens no new one.
    return QDBusConnection(connectionName);
}
