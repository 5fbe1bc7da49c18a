#include "EventLoop.h"
#include "StandInTools.h"
#include "platform/mac/MacMessagesOpener.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

// Launch Services opens Messages by its bundle identifier, whatever Wickly may control.
TEST(MacMessagesOpener, OpenFindsMessagesByItsBundleIdentifier) {
    struct Case {
        const char* name;
        std::optional<QString> script;  // none: no open program
        bool opened;
    };
    // Success takes an exit status of 0 within the bound; an error exit, a program that never ends
    // and a missing one all give false.
    const Case cases[] = {
        {"opened", QString("exit 0"), true},
        {"no such application",
         QString("echo 'Unable to find application with bundle identifier com.apple.MobileSMS' >&2; exit 1"),
         false},
        {"Launch Services failed",
         QString("echo 'LSOpenURLsWithRole() failed with error -10810' >&2; exit 1"), false},
        {"never ends", QString("exec sleep 600"), false},
        {"missing", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInTools stand;
        if (c.script) stand.program("/usr/bin/open", *c.script);
        MacMessagesOpener opener(stand.tools(milliseconds(300)));
        EXPECT_EQ(await(opener.open()), c.opened);
        // Where the program exists, one call is expected even if it failed or hung, so the opener
        // may neither retry nor fall back to another command.
        const std::vector<QStringList> expectedCalls =
            c.script ? std::vector<QStringList>{{"/usr/bin/open", "-b", "com.apple.MobileSMS"}}
                     : std::vector<QStringList>{};
        EXPECT_EQ(stand.calls(), expectedCalls);
    }
}

}  // namespace
