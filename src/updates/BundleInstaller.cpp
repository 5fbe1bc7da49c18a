/*
 * Swaps the running application's folder for a freshly unpacked release and starts that one.
 * feedInstall starts install as a coroutine, which goes through unpack, releaseBundle or
 * releaseFolder, two renames and relaunch, and quits only after the new program was started. The
 * work happens in a hidden folder beside the running one, named from stagingPattern;
 * removeLeftovers searches by the same pattern, so the two must stay in step. Place chooses the
 * tool, the check and the way of starting.
 */
#include "BundleInstaller.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>

namespace {

constexpr qint64 maxInformationBytes = 1024 * 1024;

std::optional<QVariantMap> informationOf(const QString& bundle) {
    QFile file(QDir(bundle).filePath(QStringLiteral("Contents/Info.plist")));
    // The size is looked at before reading, so a huge file is refused without being loaded into
    // memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxInformationBytes) return std::nullopt;
    const auto read = PropertyList::read(file.readAll());
    if (!read || read->typeId() != QMetaType::QVariantMap) return std::nullopt;
    return read->toMap();
}

// The type is compared as well, because toString would turn a number into text and let it pass for
// the string expected.
bool isString(const QVariant& value, const QString& expected) {
    return value.typeId() == QMetaType::QString && value.toString() == expected;
}

// The coroutine owns both pointers while it is suspended: the installer stays alive, and the
// staged archive stays on disk until install has ended.
QCoro::Task<void> installStaged(std::shared_ptr<BundleInstaller> installer,
                                std::shared_ptr<QTemporaryFile> staged, QString version) {
    co_await installer->install(staged->fileName(), std::move(version));
}

}  // namespace

// cleanPath drops a trailing slash, without which fileName() would be empty and the staging name
// would lose the folder's name.
BundleInstaller::BundleInstaller(QString bundle, SystemTools tools, QStringList arguments, Quit quit,
                                 Rename rename, Place place)
    : bundle_(QDir::cleanPath(bundle)),
      tools_(std::move(tools)),
      arguments_(std::move(arguments)),
      quit_(std::move(quit)),
      rename_(std::move(rename)),
      place_(place) {}

// A plain rename moves a whole folder in one step, and fails between file systems instead of
// copying.
bool BundleInstaller::renamePath(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

std::optional<QString> BundleInstaller::runningBundle(const QString& executableFolder) {
    const QString folder = QDir::cleanPath(executableFolder);
    if (!folder.endsWith(QStringLiteral(".app/Contents/MacOS"))) return std::nullopt;
    // Two levels up from "/Applications/Wickly.app/Contents/MacOS" is "/Applications/Wickly.app".
    return QDir::cleanPath(folder + QStringLiteral("/../.."));
}

std::optional<QString> BundleInstaller::runningFolder(const QString& executableFolder) {
    const QString folder = QDir::cleanPath(executableFolder);
    if (!QFileInfo(QDir(folder).filePath(versionFile)).isFile()) return std::nullopt;
    return folder;
}

// For "/Applications/Wickly.app" this gives "/Applications/.Wickly.app.install-", to which a
// random ending is added.
QString BundleInstaller::stagingPattern() const {
    const QFileInfo running(bundle_);
    return running.dir().filePath(u'.' + running.fileName() + QStringLiteral(".install-"));
}

// The folder of an installation still under way matches too, so this must run before one starts.
// The names begin with a dot and are listed only with QDir::Hidden.
void BundleInstaller::removeLeftovers() const {
    const QFileInfo pattern(stagingPattern());
    QDir folder = pattern.dir();
    const QStringList leftovers =
        folder.entryList({pattern.fileName() + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& leftover : leftovers)
        QDir(folder.filePath(leftover)).removeRecursively();
}

std::optional<QString> BundleInstaller::releaseBundle(const QString& unpacked, const QString& version) const {
    const QStringList bundles =
        QDir(unpacked).entryList({QStringLiteral("*.app")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // With two bundles there would be no telling which one to install, so exactly one is accepted.
    if (bundles.size() != 1) return std::nullopt;
    const QString bundle = QDir(unpacked).filePath(bundles.first());
    // Renaming a link would move the link alone, and its target might lie in the staging folder
    // that is removed afterwards.
    if (QFileInfo(bundle).isSymLink()) return std::nullopt;
    const auto information = informationOf(bundle);
    if (!information) return std::nullopt;
    if (!isString(information->value(QStringLiteral("CFBundleIdentifier")),
                  QStringLiteral(WICKLY_BUNDLE_ID)) ||
        !isString(information->value(QStringLiteral("CFBundleShortVersionString")), version))
        return std::nullopt;
    const QVariant executable = information->value(QStringLiteral("CFBundleExecutable"));
    if (executable.typeId() != QMetaType::QString) return std::nullopt;
    const QString name = executable.toString();
    // The name becomes part of a path, so anything that could lead out of Contents/MacOS is
    // refused before it is joined on.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..") return std::nullopt;
    const QFileInfo program(QDir(bundle).filePath(QStringLiteral("Contents/MacOS/") + name));
    if (!program.isFile() || !program.isExecutable()) return std::nullopt;
    return bundle;
}

std::optional<QString> BundleInstaller::releaseFolder(const QString& unpacked, const QString& version) const {
    const QString name = QFileInfo(bundle_).fileName();
    const QStringList folders =
        QDir(unpacked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The whole list is compared, so a further file or folder beside the expected one, even a
    // hidden one, refuses the archive.
    if (folders != QStringList{name}) return std::nullopt;
    const QString folder = QDir(unpacked).filePath(name);
    if (QFileInfo(folder).isSymLink() || !QFileInfo(folder).isDir()) return std::nullopt;
    QFile versionOf(QDir(folder).filePath(versionFile));
    if (!versionOf.open(QIODevice::ReadOnly) || versionOf.size() > 64) return std::nullopt;
    // Trimming lets the file end in a newline: "1.4.0\n" still matches "1.4.0".
    if (QString::fromUtf8(versionOf.readAll()).trimmed() != version) return std::nullopt;
    const QFileInfo program(QDir(folder).filePath(QStringLiteral("wickly")));
    if (program.isSymLink() || !program.isFile() || !program.isExecutable()) return std::nullopt;
    return folder;
}

QCoro::Task<bool> BundleInstaller::unpack(QString archive, QString into) {
    if (place_ == Place::macBundle) {
        const QStringList unpacking{QStringLiteral("-x"), QStringLiteral("-k"), archive, into};
        co_return SystemTools::succeeded(co_await tools_.run(QStringLiteral("/usr/bin/ditto"), unpacking));
    }
    // tar's -C needs a folder that exists, while ditto makes its own destination.
    if (!QDir().mkpath(into)) co_return false;
    const QStringList unpacking{QStringLiteral("-x"), QStringLiteral("-z"),
                                QStringLiteral("-f"), archive,
                                QStringLiteral("-C"), into};
    co_return SystemTools::succeeded(co_await tools_.run(QStringLiteral("/usr/bin/tar"), unpacking));
}

// An earlier marker is dropped before the new one is added, so it stands once in the arguments
// however often the program has updated itself.
QCoro::Task<bool> BundleInstaller::relaunch() {
    QStringList arguments;
    for (const QString& argument : arguments_) {
        if (argument != FeedUpdater::relaunchedArgument) arguments.append(argument);
    }
    arguments.append(FeedUpdater::relaunchedArgument);
    if (place_ == Place::linuxFolder)
        co_return QProcess::startDetached(QDir(bundle_).filePath(QStringLiteral("wickly")), arguments);
    // Without -n, open would only bring forward the instance that is still running; what follows
    // --args goes to the new program.
    const QStringList opening =
        QStringList{QStringLiteral("-n"), bundle_, QStringLiteral("--args")} + arguments;
    co_return SystemTools::succeeded(co_await tools_.run(QStringLiteral("/usr/bin/open"), opening));
}

QCoro::Task<Result<void, BundleInstaller::Failure>> BundleInstaller::install(QString archive,
                                                                             QString version) {
    // Holds the installer alive across each co_await, even if the caller lets go of it; the object
    // must therefore be owned by a shared_ptr.
    const auto self = shared_from_this();
    // Removed with everything in it however this ends: what was unpacked, and after a relaunch
    // the old folder.
    QTemporaryDir staging(stagingPattern() + QStringLiteral("XXXXXX"));
    if (!staging.isValid()) co_return std::unexpected(Failure::staging);
    const QString unpacked = staging.filePath(QStringLiteral("unpacked"));

    if (!co_await unpack(archive, unpacked)) co_return std::unexpected(Failure::unpacking);

    const std::optional<QString> fresh =
        place_ == Place::macBundle ? releaseBundle(unpacked, version) : releaseFolder(unpacked, version);
    if (!fresh) co_return std::unexpected(Failure::notTheRelease);

    const QString aside = staging.filePath(QStringLiteral("running"));
    // The old folder has to move out first, since a rename cannot replace a folder that has
    // something in it. It waits in the staging folder, ready to be put back.
    if (!rename_(bundle_, aside)) co_return std::unexpected(Failure::swapping);
    if (!rename_(*fresh, bundle_)) {
        rename_(aside, bundle_);
        co_return std::unexpected(Failure::swapping);
    }

    if (!co_await relaunch()) {
        // This process goes on running from the old bundle, so it goes back into its place.
        if (rename_(bundle_, *fresh)) rename_(aside, bundle_);
        co_return std::unexpected(Failure::relaunching);
    }
    // Removed by hand before quitting, as the process may end before this coroutine's locals are
    // destroyed.
    staging.remove();
    quit_();
    co_return Result<void, Failure>{};
}

FeedUpdater::Install BundleInstaller::feedInstall(std::shared_ptr<BundleInstaller> installer) {
    return [installer](std::unique_ptr<QTemporaryFile> staged, const QString& version) {
        // The returned task may be dropped: a QCoro task starts at once and runs on without its
        // handle.
        installStaged(installer, std::shared_ptr<QTemporaryFile>(std::move(staged)), version);
    };
}
