#include "EventLoop.h"
#include "StandInTools.h"
#include "platform/mac/MacComputerName.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

// What scutil can answer, and what becomes of it.
TEST(MacComputerName, ScutilsAnswers) {
    struct Case {
        const char* name;
        QString script;
        std::optional<QString> expected;
    };
    // An empty name and no name differ: a bare echo gives "", a failed run gives nullopt. One line
    // feed at most is removed, so "Desk\n\n" becomes "Desk\n".
    const Case cases[] = {
        {"a name", "echo \"Lisa's iMac\"", QString("Lisa's iMac")},
        {"spaces kept for the caller to trim", "echo '  Front desk  '", QString("  Front desk  ")},
        {"UTF-8", "printf 'B\\303\\274ro \\342\\200\\223 Mac\\n'", QString::fromUtf8("Büro \u2013 Mac")},
        {"only the last line feed is scutil's", "printf 'Desk\\n\\n'", QString("Desk\n")},
        {"no line feed", "printf 'Desk'", QString("Desk")},
        {"an empty name", "echo", QString("")},
        {"not set", "echo 'ComputerName: not set' >&2; exit 1", std::nullopt},
        {"a name but a failure", "echo Desk; exit 2", std::nullopt},
        {"not UTF-8", "printf 'Desk\\377\\n'", std::nullopt},
        {"killed", "kill -9 $$", std::nullopt},
        {"never ends", "exec sleep 600", std::nullopt},
        {"missing", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInTools stand;
        // The last row installs no program, so there is nothing to start and no call to record.
        if (QByteArrayView(c.name) != "missing") stand.program("/usr/sbin/scutil", c.script);
        EXPECT_EQ(await(macComputerName(stand.tools(milliseconds(300)))), c.expected);
        const std::vector<QStringList> calls = stand.calls();
        const std::vector<QStringList> expectedCalls =
            QByteArrayView(c.name) == "missing"
                ? std::vector<QStringList>{}
                : std::vector<QStringList>{{"/usr/sbin/scutil", "--get", "ComputerName"}};
        // Killed and endless scripts must also show exactly one call, so a failure is not followed
        // by a second try.
        EXPECT_EQ(calls, expectedCalls);
    }
}

}  // namespace
