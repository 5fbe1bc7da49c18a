/*
 * Checks the AppleScript that sends a text or a picture through Messages, and the sentences shown
 * when sending fails. Words, addresses and paths end up inside script literals, so the escaping
 * cases come first and the whole scripts, compared character by character, rely on it.
 */
#include "messages/MessagesSender.h"

#include <gtest/gtest.h>

namespace {

TEST(AppleScriptString, EscapesAndJoinsLinesWithReturn) {
    struct Case {
        QString text;
        QString script;
    };
    // A line end can't stay inside the literal, so it closes the string and joins on the return
    // constant; CR LF counts once, and an ending at the very end leaves an empty string behind it.
    // The case with a backslash before a quote fixes the order: escaping quotes first would double
    // the backslashes just added.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {R"(a\b)", R"("a\\b")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {"a\nb", R"("a" & return & "b")"},
        {"a\r\nb\rc", R"("a" & return & "b" & return & "c")"},
        {"end\n", R"("end" & return & "")"},
        {"\\\"\n", R"("\\\"" & return & "")"},
        {QString::fromUtf8("👋 é"), QString::fromUtf8(R"("👋 é")")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessagesSender::appleScriptString(c.text), c.script) << c.text.toStdString();
}

TEST(MessagesSender, ScriptsAreExact) {
    EXPECT_EQ(
        MessagesSender::textScript("Hi\nthere", "+15550001111", SendService::imessage),
        "tell application \"Messages\"\n    set targetService to 1st account whose service type = iMessage\n"
        "    set targetBuddy to participant \"+15550001111\" of targetService\n"
        "    send \"Hi\" & return & \"there\" to targetBuddy\nend tell");
    EXPECT_EQ(
        MessagesSender::pictureScript("/home/u/Pictures/Wickly/a b.jpg", "a@b.c", SendService::sms),
        "tell application \"Messages\"\n    set targetService to 1st account whose service type = SMS\n"
        "    set targetBuddy to participant \"a@b.c\" of targetService\n"
        "    send ((POSIX file \"/home/u/Pictures/Wickly/a b.jpg\") as alias) to targetBuddy\nend tell");
}

TEST(MessagesSender, FailureReasons) {
    struct Case {
        int number;
        const char* text;
        const char* picture;
    };
    // The same number can need two explanations: -1728 and -1719 blame a missing account for a
    // text, but for a picture they only quote the number. Numbers without a known reason, 0
    // included, are quoted too.
    const Case cases[] = {
        {-1743, "Wickly isn't allowed to control Messages.", "Wickly isn't allowed to control Messages."},
        {-1728, "Messages has no account for this kind of text.",
         "Messages couldn't send the picture (error -1728)."},
        {-1719, "Messages has no account for this kind of text.",
         "Messages couldn't send the picture (error -1719)."},
        {-1712, "Messages didn't answer in time.", "Messages didn't answer in time."},
        {-609, "Messages isn't open.", "Messages isn't open."},
        {-600, "Messages isn't open.", "Messages isn't open."},
        {-1700, "Messages couldn't send it (error -1700).",
         "Messages couldn't send the picture (error -1700)."},
        {0, "Messages couldn't send it (error 0).", "Messages couldn't send the picture (error 0)."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessagesSender::textFailureReason(c.number), c.text) << c.number;
        EXPECT_EQ(MessagesSender::pictureFailureReason(c.number), c.picture) << c.number;
    }
}

}  // namespace
