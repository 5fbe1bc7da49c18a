#pragma once

#include <QString>
#include <expected>

// One of the script shapes Wickly sends to Messages, as the simulator understood it.
struct ScriptCommand {
    enum class Kind { sendText, sendFile, countAccounts, shellScript, activate };

    Kind kind = Kind::sendText;
    QString service;  // "iMessage" or "SMS", for sends and counts
    QString handle;   // the participant, for sends
    QString text;     // the words, the file's POSIX path, or the shell command

    // Parses AppleScript source the way osascript would for these shapes; anything else is a
    // syntax error, answered as osascript words it.
    static std::expected<ScriptCommand, QString> parse(const QString& source);
};
