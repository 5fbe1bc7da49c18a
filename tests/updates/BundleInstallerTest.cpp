#include "EventLoop.h"
#include "StandInTools.h"
#include "TestFiles.h"
#include "platform/PropertyList.h"
#include "updates/BundleInstaller.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

using namespace std::chrono;

namespace {

using Failure = BundleInstaller::Failure;

// Makes the parent folders first, so callers can name deep paths in an empty tree. A failed open
// marks the test as failed but returns only from this helper, so the caller still runs on.
void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// A bundle as the build makes it: Contents/Info.plist and the executable it names.
struct BundleLayout {
    // The defaults describe a good 0.2.0 release, the version the tests ask install() for. Tests
    // change one detail at a time, so a refusal can be traced to that detail.
    QVariantMap information{{"CFBundleIdentifier", "com.quillo.wickly"},
                            {"CFBundleShortVersionString", "0.2.0"},
                            {"CFBundleExecutable", "Wickly"},
                            {"CFBundleName", "Wickly"}};
    QByteArray program = "#!/bin/sh\necho 0.2.0\n";
    bool executable = true;
    std::optional<QByteArray> rawInformation;  // written instead of `information`

    // The program goes to Contents/MacOS/Wickly whatever CFBundleExecutable says. Changing that
    // key therefore makes the property list and the files disagree: with "Wickly2" the list names
    // a file that is not there.
    void writeTo(const QString& bundle) const {
        writeFile(bundle + "/Contents/Info.plist", rawInformation.value_or(PropertyList::write(information)));
        writeFile(bundle + "/Contents/MacOS/Wickly", program, executable);
        writeFile(bundle + "/Contents/Resources/Wickly.icns", "icns");
    }
};

// The running bundle in Applications/, a release archive (a tar file here; the stand-in ditto
// unpacks it) and stand-ins for ditto and open.
class BundleInstallerTest : public testing::Test {
public:
    // The first test also calls this by hand to lay out a second bundle, so it has to work on a
    // fixture that is already set up. It reads bundleName through bundlePath() at the time of the
    // call.
    void SetUp() override {
        BundleLayout running;
        running.information["CFBundleShortVersionString"] = "0.1.0";
        running.program = oldProgram;
        running.writeTo(bundlePath());
        // Takes the arguments as -x -k archive destination and exits with 64 if the two flags are
        // not as expected, so a changed command line shows up as a failed unpacking.
        stand.program("/usr/bin/ditto", R"([ "$1" = -x ] && [ "$2" = -k ] || exit 64
mkdir -p "$4" && tar -xf "$3" -C "$4")");
        stand.program("/usr/bin/open", "exit 0");
    }

    QString applications() const { return stand.filePath("Applications"); }
    // Worked out anew on each call, so it follows a change of bundleName; paths taken earlier do
    // not.
    QString bundlePath() const { return applications() + "/" + bundleName; }
    // Hidden entries are listed because the staging folder's name starts with a dot, and system
    // entries so that a broken link is seen too. Without these flags, leftovers could go
    // unnoticed.
    QStringList applicationsEntries() const {
        return QDir(applications())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The archive of whatever the release folder holds.
    QString archive(const std::function<void(const QString& release)>& fill) {
        // The folder is emptied first, so a second archive made in the same test holds nothing of
        // the one before.
        const QString release = stand.filePath("release");
        QDir(release).removeRecursively();
        QDir().mkpath(release);
        fill(release);
        const QString path = stand.filePath("Wickly-0.2.0.zip");
        QProcess tar;
        // Packing "." from inside the folder puts its content at the top of the archive, without a
        // "release" folder around it.
        tar.start("tar", {"-cf", path, "-C", release, "."});
        // EXPECT rather than ASSERT: an ASSERT returns without a value, which does not compile in
        // a function that returns a path.
        EXPECT_TRUE(tar.waitForFinished(30'000) && tar.exitCode() == 0);
        return path;
    }
    QString genuineArchive() {
        return archive([](const QString& release) { BundleLayout{}.writeTo(release + "/Wickly.app"); });
    }

    // Tests pass their own rename to make a chosen step of the swap fail, and a short limit to cut
    // off tools that hang. The quit callback only counts, so the test process lives on.
    std::shared_ptr<BundleInstaller> installer(BundleInstaller::Rename rename = BundleInstaller::renamePath,
                                               milliseconds limit = seconds(20)) {
        return std::make_shared<BundleInstaller>(
            bundlePath(), stand.tools(limit), QStringList{"--login-item", "--relaunched"},
            [this] { ++quits; }, std::move(rename));
    }

    // Holds for failures before the swap and for swaps that were undone: program, version and
    // folder listing must be the old ones. Comparing the full listing with a single name also
    // catches hidden staging folders.
    void expectRunningBundleUntouched() {
        EXPECT_EQ(contentsOf(bundlePath() + "/Contents/MacOS/Wickly"), oldProgram);
        EXPECT_TRUE(contentsOf(bundlePath() + "/Contents/Info.plist").contains("0.1.0"));
        EXPECT_EQ(applicationsEntries(), QStringList{bundleName}) << "something staged was left behind";
        EXPECT_EQ(quits, 0);
    }

    // Differs from BundleLayout's program only in the version it echoes, so the file's content
    // tells which bundle is in place.
    const QByteArray oldProgram = "#!/bin/sh\necho 0.1.0\n";
    QString bundleName = "Wickly.app";
    StandInTools stand;
    // A finished installation raises this to exactly 1; a failed one must leave it at 0, or the
    // user would lose the running program without a successor.
    int quits = 0;
};

TEST_F(BundleInstallerTest, TheNewBundleTakesTheRunningOnesPlaceAndIsStartedAnew) {
    for (const QString name : {"Wickly.app", "My Wickly.app"}) {
        SCOPED_TRACE(name.toStdString());
        // Both rounds share one fixture, so the folder, the recorded calls and the quit count are
        // reset by hand. The second round then checks its own two calls and one quit, not the sum
        // of both.
        QDir(applications()).removeRecursively();
        QFile::remove(stand.filePath("calls"));
        quits = 0;
        bundleName = name;  // a user may rename the bundle; the update keeps that name
        SetUp();
        const QString release = genuineArchive();

        // The running program reads on from the old bundle's file while it is swapped away.
        QFile running(bundlePath() + "/Contents/MacOS/Wickly");
        ASSERT_TRUE(running.open(QIODevice::ReadOnly));
        const auto installed = await(installer()->install(release, "0.2.0"));
        ASSERT_TRUE(installed) << int(installed.error());
        // The file was opened before the installation and is first read here. An open file follows
        // the data and not the path, so the old bytes still arrive although the path now leads to
        // the new program. Writing over the old file in place would break this.
        EXPECT_EQ(running.readAll(), oldProgram);

        EXPECT_EQ(contentsOf(bundlePath() + "/Contents/MacOS/Wickly"), BundleLayout{}.program);
        EXPECT_TRUE(QFileInfo(bundlePath() + "/Contents/MacOS/Wickly").isExecutable());
        EXPECT_EQ(applicationsEntries(), QStringList{name}) << "the old bundle or the staging folder stayed";
        EXPECT_TRUE(QFile::exists(release)) << "the archive is the caller's";
        EXPECT_EQ(quits, 1);

        const std::vector<QStringList> calls = stand.calls();
        ASSERT_EQ(calls.size(), 2u);
        // Guards the index 4 used below: the four fixed words are followed by the destination,
        // whose random ending can only be checked by its prefix.
        ASSERT_EQ(calls[0].size(), 5);
        EXPECT_EQ(calls[0].mid(0, 4), (QStringList{"/usr/bin/ditto", "-x", "-k", release}));
        // Unpacked beside the bundle, hidden, on the same file system.
        EXPECT_TRUE(calls[0][4].startsWith(applications() + "/." + name + ".install-"))
            << calls[0][4].toStdString();
        // The -n flag asks for a new instance even while the old one is still running; what
        // follows --args goes to the program itself.
        EXPECT_EQ(calls[1], (QStringList{"/usr/bin/open", "-n", bundlePath(), "--args", "--login-item",
                                         "--relaunched"}));
    }
}

// One row of the fault table: what is broken and what the installer must report. Rows may stop
// early, and the fields left out keep their defaults: a good release, no failing rename, no
// relaunch.
struct Fault {
    const char* name;
    Failure failure;
    std::function<void(BundleInstallerTest&)> arrange;  // run before the archive is made
    std::function<void(const QString& release)> release = [](const QString& release) {
        BundleLayout{}.writeTo(release + "/Wickly.app");
    };
    std::optional<int> failingRename =
        std::nullopt;  // the rename that fails: 1 puts the running bundle aside, 2 the new one in place
    bool relaunchTried = false;
};

// GoogleTest finds this by argument type and prints the row's name in messages, where it would
// otherwise dump the object's bytes.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class BundleInstallerFaultTest : public BundleInstallerTest, public testing::WithParamInterface<Fault> {};

TEST_P(BundleInstallerFaultTest, TheRunningBundleStaysAndNothingStagedIsLeft) {
    const Fault& fault = GetParam();
    if (fault.arrange) fault.arrange(*this);
    const QString release = archive(fault.release);
    int renames = 0;
    const auto rename = [&](const QString& from, const QString& to) {
        ++renames;
        // Comparing a number with an empty optional by != gives true, so without a failing rename
        // each call does the real work. With failingRename 2, call 1 renames, call 2 returns false
        // without touching the disk, and a later call, such as one that puts the old bundle back,
        // would work again.
        return renames != fault.failingRename && BundleInstaller::renamePath(from, to);
    };

    const auto installed = await(installer(rename, milliseconds(300))->install(release, "0.2.0"));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), fault.failure);
    expectRunningBundleUntouched();
    bool relaunched = false;
    // Searches the whole record, since unpacking may have been recorded first. value(0) gives an
    // empty string for an empty call instead of reading out of range.
    for (const QStringList& call : stand.calls())
        relaunched = relaunched || call.value(0) == "/usr/bin/open";
    EXPECT_EQ(relaunched, fault.relaunchTried);
}

// An invalid value, which is what {} gives, removes the key instead of storing an empty one. This
// is how the "NoVersion" row gets a property list without any version.
BundleLayout withInformation(const QString& key, const QVariant& value) {
    BundleLayout layout;
    if (value.isValid()) {
        layout.information[key] = value;
    } else {
        layout.information.remove(key);
    }
    return layout;
}

std::function<void(const QString&)> releaseOf(const BundleLayout& layout) {
    // Captures the layout by copy: the function runs long after the temporary given to releaseOf()
    // is gone.
    return [layout](const QString& release) { layout.writeTo(release + "/Wickly.app"); };
}

// Values stand in the order of Fault's fields: name, failure, arrange, release, failingRename,
// relaunchTried. The rows follow the installer's steps, from unpacking through the checks and the
// swap to the relaunch.
const Fault faults[] = {
    // Unpacking.
    {"DittoFails", Failure::unpacking,
     [](BundleInstallerTest& t) {
         t.stand.program("/usr/bin/ditto", "echo \"ditto: Couldn't read PKZip signature\" >&2; exit 1");
     }},
    {"DittoFailsHalfway", Failure::unpacking,
     [](BundleInstallerTest& t) {
         // Leaves part of a bundle behind before it fails, so the cleaning up has a folder with
         // content to remove.
         t.stand.program(
             "/usr/bin/ditto",
             "mkdir -p \"$4/Wickly.app/Contents\"; echo 'ditto: No space left on device' >&2; exit 1");
     }},
    {"DittoMissing", Failure::unpacking,
     [](BundleInstallerTest& t) { QFile::remove(t.stand.root() + "/usr/bin/ditto"); }},
    {"DittoNeverEnds", Failure::unpacking,
     [](BundleInstallerTest& t) { t.stand.program("/usr/bin/ditto", "mkdir -p \"$4\"; exec sleep 600"); }},
    // What was unpacked.
    {"ArchiveEmpty", Failure::notTheRelease, nullptr, [](const QString&) {}},
    {"AnotherVersion", Failure::notTheRelease, nullptr,
     releaseOf(withInformation("CFBundleShortVersionString", "0.3.0"))},
    {"TheRunningVersion", Failure::notTheRelease, nullptr,
     releaseOf(withInformation("CFBundleShortVersionString", "0.1.0"))},
    {"NoVersion", Failure::notTheRelease, nullptr,
     releaseOf(withInformation("CFBundleShortVersionString", {}))},
    {"VersionANumber", Failure::notTheRelease, nullptr,
     releaseOf(withInformation("CFBundleShortVersionString", 2))},
    {"AnotherApplication", Failure::notTheRelease, nullptr,
     releaseOf(withInformation("CFBundleIdentifier", "com.example.other"))},
    {"NoExecutableNamed", Failure::notTheRelease, nullptr,
     releaseOf(withInformation("CFBundleExecutable", {}))},
    {"ExecutableOutsideTheBundle", Failure::notTheRelease, nullptr,
     releaseOf(withInformation("CFBundleExecutable", "../../../../../../../../../../../../../../bin/sh"))},
    {"ExecutableMissing", Failure::notTheRelease, nullptr,
     releaseOf(withInformation("CFBundleExecutable", "Wickly2"))},
    {"ExecutableNotExecutable", Failure::notTheRelease, nullptr,
     [](const QString& release) {
         BundleLayout layout;
         layout.executable = false;
         layout.writeTo(release + "/Wickly.app");
     }},
    {"InformationBinary", Failure::notTheRelease, nullptr,
     [](const QString& release) {
         BundleLayout layout;
         layout.rawInformation = QByteArray("bplist00\xd1\x01\x02", 11);
         layout.writeTo(release + "/Wickly.app");
     }},
    {"InformationNotADict", Failure::notTheRelease, nullptr,
     [](const QString& release) {
         BundleLayout layout;
         // A well-formed property list whose top level is an array, so parsing alone does not
         // reveal that it has no keys to look up.
         layout.rawInformation = PropertyList::write(QVariantList{"0.2.0"});
         layout.writeTo(release + "/Wickly.app");
     }},
    {"TwoBundles", Failure::notTheRelease, nullptr,
     [](const QString& release) {
         // Wickly.app would pass by itself; the second bundle beside it is what makes the release
         // ambiguous and refused.
         BundleLayout{}.writeTo(release + "/Wickly.app");
         BundleLayout{}.writeTo(release + "/Other.app");
     }},
    {"NoBundleAroundTheContents", Failure::notTheRelease, nullptr,
     [](const QString& release) { BundleLayout{}.writeTo(release); }},
    {"BundleALink", Failure::notTheRelease, nullptr,
     [](const QString& release) {
         // The link leads to a complete, good bundle, so only looking at the link itself, and not
         // through it, tells the two apart.
         BundleLayout{}.writeTo(release + "/Elsewhere");
         QFile::link("Elsewhere", release + "/Wickly.app");
     }},
    // The swap.
    {"PuttingTheRunningBundleAsideFails", Failure::swapping, nullptr, releaseOf(BundleLayout{}), 1},
    {"PuttingTheNewBundleInPlaceFails", Failure::swapping, nullptr, releaseOf(BundleLayout{}), 2},
    // The relaunch: the swap is undone.
    {"OpenFails", Failure::relaunching,
     [](BundleInstallerTest& t) {
         // By now the new bundle is already in place, so leaving the old one untouched means
         // moving both back.
         t.stand.program("/usr/bin/open", "echo 'LSOpenURLsWithRole() failed with error -10810' >&2; exit 1");
     },
     releaseOf(BundleLayout{}), std::nullopt, true},
    {"OpenNeverEnds", Failure::relaunching,
     [](BundleInstallerTest& t) { t.stand.program("/usr/bin/open", "exec sleep 600"); },
     releaseOf(BundleLayout{}), std::nullopt, true},
    {"OpenMissing", Failure::relaunching,
     [](BundleInstallerTest& t) { QFile::remove(t.stand.root() + "/usr/bin/open"); },
     releaseOf(BundleLayout{}), std::nullopt, false},
};

INSTANTIATE_TEST_SUITE_P(BundleInstaller, BundleInstallerFaultTest, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must be unique, so a new row's name has to keep to that.
                             return std::string(info.param.name);
                         });

TEST_F(BundleInstallerTest, NoFolderBesideTheBundleMeansNothingIsUnpacked) {
    // A plain file stands where the bundle's parent folder should be, so no staging folder can be
    // made in it. The failure must come before the unpacker is called, which the empty record of
    // calls shows.
    writeFile(stand.filePath("file"), "not a folder");
    const auto lost = std::make_shared<BundleInstaller>(stand.filePath("file/Wickly.app"), stand.tools(),
                                                        QStringList{}, [this] { ++quits; });
    const auto installed = await(lost->install(genuineArchive(), "0.2.0"));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), Failure::staging);
    EXPECT_TRUE(stand.calls().empty());
    expectRunningBundleUntouched();
}

TEST_F(BundleInstallerTest, LeftoversOfAnInstallationCutShortAreRemoved) {
    // The two staging folders stand for different moments of a cut-off installation: one holds the
    // unpacked new bundle, the other the running bundle that was put aside.
    BundleLayout{}.writeTo(applications() + "/.Wickly.app.install-Ab12Cd/unpacked/Wickly.app");
    BundleLayout{}.writeTo(applications() + "/.Wickly.app.install-Ef34Gh/running.app");
    // Shares the hidden prefix up to the bundle's name but goes on with ".update-", so removal by
    // a prefix that is too short would take it as well.
    writeFile(applications() + "/.Wickly.app.update-Xy98Zw", "the archive, FeedUpdater's to remove");
    writeFile(applications() + "/Other.app/Contents/Info.plist", "another application's");
    installer()->removeLeftovers();
    EXPECT_EQ(applicationsEntries(), (QStringList{".Wickly.app.update-Xy98Zw", "Other.app", "Wickly.app"}));
}

// On Linux the installed folder is replaced as a whole in the same way, checked by its VERSION
// file, and its program started anew with this one's arguments.
TEST_F(BundleInstallerTest, AnInstalledLinuxFolderIsReplacedAsAWhole) {
    const QString lib = stand.filePath("prefix/lib");
    const QString folder = lib + "/wickly";
    writeFile(folder + "/VERSION", "0.1.0\n");
    writeFile(folder + "/wickly", oldProgram, true);
    writeFile(folder + "/wickly-web.so", "old plugin");
    // Passes its arguments on to the real tar, so the archive is truly unpacked.
    stand.program("/usr/bin/tar", R"(exec tar "$@")");
    const QString started = stand.filePath("started");
    const auto release = [&](const QByteArray& version) {
        const QString files = stand.filePath("release");
        QDir(files).removeRecursively();
        writeFile(files + "/wickly/VERSION", version + "\n");
        // The new program writes its own arguments to a file, which lets the test see that it was
        // started and with what.
        writeFile(files + "/wickly/wickly", "#!/bin/sh\necho \"$@\" > '" + started.toUtf8() + "'\n", true);
        writeFile(files + "/wickly/wickly-web.so", "new plugin");
        const QString path = stand.filePath("wickly-" + QString::fromLatin1(version) + ".tar.gz");
        QProcess tar;
        tar.start("tar", {"-czf", path, "-C", files, "wickly"});
        EXPECT_TRUE(tar.waitForFinished(30'000) && tar.exitCode() == 0);
        return path;
    };
    const auto entries = [&] {
        return QDir(lib).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const auto installer = std::make_shared<BundleInstaller>(
        folder, stand.tools(seconds(20)), QStringList{"--login-item", "--relaunched"}, [this] { ++quits; },
        BundleInstaller::renamePath, BundleInstaller::Place::linuxFolder);

    // The archive carries 0.3.0 while 0.2.0 is asked for. The same installer object is used again
    // below, so a refusal must not keep it from installing later.
    const auto refused = await(installer->install(release("0.3.0"), "0.2.0"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Failure::notTheRelease);
    EXPECT_EQ(contentsOf(folder + "/wickly-web.so"), "old plugin");
    EXPECT_EQ(entries(), QStringList{"wickly"}) << "something staged was left behind";
    EXPECT_EQ(quits, 0);

    const auto installed = await(installer->install(release("0.2.0"), "0.2.0"));
    ASSERT_TRUE(installed) << int(installed.error());
    EXPECT_EQ(contentsOf(folder + "/wickly-web.so"), "new plugin");
    EXPECT_EQ(contentsOf(folder + "/VERSION"), "0.2.0\n");
    EXPECT_EQ(entries(), QStringList{"wickly"}) << "the old folder or the staging folder stayed";
    EXPECT_EQ(quits, 1);
    // The started program is a process of its own and may write after install() has finished. The
    // shell creates the file before echo fills it, so the wait is for content and not for
    // existence.
    ASSERT_TRUE(runUntil([&] { return !contentsOf(started).isEmpty(); }));
    EXPECT_EQ(contentsOf(started), "--login-item --relaunched\n");

    // Asked after the update, so the replaced folder must still be recognized as an installed one;
    // prefix/bin, which this test does not create, must not be.
    EXPECT_EQ(BundleInstaller::runningFolder(folder), folder);
    EXPECT_FALSE(BundleInstaller::runningFolder(stand.filePath("prefix/bin")));
}

TEST(BundleInstaller, TheRunningBundleIsTheOneAroundTheExecutable) {
    EXPECT_EQ(BundleInstaller::runningBundle("/Applications/Wickly.app/Contents/MacOS"),
              QString("/Applications/Wickly.app"));
    // A space in the name and a slash at the end must not change the result.
    EXPECT_EQ(BundleInstaller::runningBundle("/Applications/My Wickly.app/Contents/MacOS/"),
              QString("/Applications/My Wickly.app"));
    EXPECT_EQ(BundleInstaller::runningBundle("/usr/local/bin"), std::nullopt);
    // Contents/MacOS alone is not enough: the folder around it, here /opt, has no .app ending.
    EXPECT_EQ(BundleInstaller::runningBundle("/opt/Contents/MacOS"), std::nullopt);
}

}  // namespace
