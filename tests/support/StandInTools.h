#pragma once

#include "platform/SystemTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <vector>

// A root folder of stand-ins for the Mac's command-line programs: shell scripts a test writes,
// each of which records its call (its path and every argument) and then does what the case asks:
// prints, writes files, exits with a status, or never ends.
class StandInTools {
public:
    // Writes the stand-in for `program` ("/usr/bin/open") under the root folder; `script` is
    // POSIX shell run after the call is recorded, with the arguments in "$@".
    void program(const QString& program, const QString& script) {
        const QString path = QDir::cleanPath(root() + u'/' + program);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        const QString record = QStringLiteral("printf '%s\\037' '%1' \"$@\" >> '%2'; echo >> '%2'\n")
                                   .arg(program, folder_.filePath(QStringLiteral("calls")));
        file.write(("#!/bin/sh\n" + record + script + "\n").toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Every call so far, in order: the program's path, then its arguments.
    std::vector<QStringList> calls() const {
        QFile file(folder_.filePath(QStringLiteral("calls")));
        std::vector<QStringList> calls;
        if (!file.open(QIODevice::ReadOnly)) return calls;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            QStringList call = QString::fromUtf8(line).split(QChar(0x1f));
            call.removeLast();  // after the last separator
            calls.push_back(call);
        }
        return calls;
    }

    SystemTools tools(std::chrono::milliseconds timeLimit = std::chrono::seconds{20}) const {
        return SystemTools{.root = root(), .timeLimit = timeLimit};
    }

    QString root() const { return folder_.filePath(QStringLiteral("root")); }
    // A path in the test's folder, outside the root.
    QString filePath(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
};
