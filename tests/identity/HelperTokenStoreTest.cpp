// The store's side of the helper: stand-in helpers that record how they were called and answer
// as each case needs. The program's own helper mode is tested in tests/app/TokenStoreHelperTest.
#include "EventLoop.h"
#include "StandInTools.h"
#include "identity/HelperTokenStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>

namespace {

const QString helper = QStringLiteral("/helper");
const QStringList readCall{helper, "--token-store", "read"};
const QStringList saveCall{helper, "--token-store", "save"};
const QStringList removeCall{helper, "--token-store", "remove"};

// A helper that keeps the item in a file beside it, as the keychain would.
QString fileKeychain(const StandInTools& tools) {
    return QStringLiteral(R"(item='%1'
case "$2" in
    read) [ -e "$item" ] || exit 2; cat "$item" ;;
    save) cat > "$item" ;;
    remove) rm -f "$item" ;;
esac)")
        .arg(tools.filePath("item"));
}

// The processes this one has started that have not been waited for yet.
int childProcesses() {
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...", where the name may hold blanks and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self) ++count;
    }
    return count;
}

TEST(HelperTokenStore, TheTokenTravelsExactlyOverThePipesAndNeverAsAnArgument) {
    StandInTools tools;
    tools.program(helper, fileKeychain(tools));
    HelperTokenStore store(tools.root() + helper);

    EXPECT_EQ(await(store.read()), std::nullopt);
    const QString tokens[] = {
        QStringLiteral("plain-token"),           QStringLiteral("two\nlines\n"),
        QStringLiteral("  blanks\tand a tab  "), QStringLiteral("ünïcødé ✓ 🔑"),
        QStringLiteral("--token-store read"),    QStringLiteral("$(quoted) 'and' \"unquoted\" `x`"),
    };
    for (const QString& token : tokens) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_TRUE(await(store.save(token)));
        EXPECT_EQ(await(store.read()), token);
    }
    await(store.remove());
    EXPECT_EQ(await(store.read()), std::nullopt);

    // Each call is the helper with two words, whatever the token.
    std::vector<QStringList> expected{readCall};
    for (std::size_t index = 0; index < std::size(tokens); ++index) {
        expected.push_back(saveCall);
        expected.push_back(readCall);
    }
    expected.push_back(removeCall);
    expected.push_back(readCall);
    EXPECT_EQ(tools.calls(), expected);
}

TEST(HelperTokenStore, AHelperWithoutAnAnswerReadsAsNoTokenAndFailsTheSave) {
    struct Case {
        const char* name;
        QString script;  // empty: there is no helper at all
        std::optional<QString> read;
        Result<void, KeychainError> saved;
    };
    const auto refused = [](int status) { return std::unexpected(KeychainError{status}); };
    const Case cases[] = {
        {"missing", {}, std::nullopt, std::unexpected(HelperTokenStore::noAnswer)},
        {"crashes", "kill -SEGV $$", std::nullopt, std::unexpected(HelperTokenStore::noAnswer)},
        {"could not serve", "echo leftover; exit 1", std::nullopt,
         std::unexpected(HelperTokenStore::noAnswer)},
        {"no token", "printf leftover; exit 2", std::nullopt, std::unexpected(HelperTokenStore::noAnswer)},
        {"refused with a status", "printf %s -25308; exit 3", std::nullopt, refused(-25308)},
        {"refused without one", "echo locked; exit 3", std::nullopt,
         std::unexpected(HelperTokenStore::noAnswer)},
        {"an unknown status", "printf leftover; exit 4", std::nullopt,
         std::unexpected(HelperTokenStore::noAnswer)},
        {"answers", "printf 'the token\n'", QStringLiteral("the token\n"),
         std::expected<void, KeychainError>{}},
    };
    for (const Case& helperCase : cases) {
        SCOPED_TRACE(helperCase.name);
        StandInTools tools;
        if (!helperCase.script.isEmpty()) tools.program(helper, helperCase.script);
        HelperTokenStore store(tools.root() + helper);
        EXPECT_EQ(await(store.read()), helperCase.read);
        EXPECT_EQ(await(store.save(QStringLiteral("new-token"))).expected(), helperCase.saved.expected());
        await(store.remove());  // ends whatever the helper did
    }
}

TEST(HelperTokenStore, ACallWaitsUntilTheOneBeforeItHasEnded) {
    StandInTools tools;
    // The save holds until the test opens the gate, a pipe it keeps open for both ends.
    const QByteArray gatePath = tools.filePath("gate").toLocal8Bit();
    ASSERT_EQ(mkfifo(gatePath.constData(), 0600), 0);
    const int gate = open(gatePath.constData(), O_RDWR);
    ASSERT_GE(gate, 0);
    const QString holds = QStringLiteral("\nif [ \"$2\" = save ]; then read -r go < '%1'; fi");
    tools.program(helper, fileKeychain(tools) + holds.arg(QString::fromLocal8Bit(gatePath)));
    HelperTokenStore store(tools.root() + helper);
    EXPECT_EQ(write(gate, "\n", 1), 1);
    ASSERT_TRUE(await(store.save(QStringLiteral("first-token"))));

    const int before = childProcesses();
    auto saving = store.save(QStringLiteral("second-token"));
    auto reading = store.read();
    // Only the save's helper runs; the read's waits for it.
    EXPECT_EQ(childProcesses(), before + 1);
    EXPECT_EQ(write(gate, "\n", 1), 1);
    EXPECT_TRUE(await(std::move(saving)));
    EXPECT_EQ(await(std::move(reading)), "second-token");
    close(gate);
    const std::vector<QStringList> calls = tools.calls();
    EXPECT_EQ(calls, (std::vector<QStringList>{saveCall, saveCall, readCall}));
}

}  // namespace
