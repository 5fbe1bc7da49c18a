#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>

// A program the benchmark started, leader of a process group of its own, so that stopping it
// also stops whatever it started (a web engine's helpers). Its standard output and error go to
// `<name>.out` and `<name>.err` in the log folder. It is stopped when destroyed, and killed by
// the system should the benchmark die first.
class GroupProcess final {
public:
    struct Launch {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        QString logFolder;
        QString name;      // of its log files
        QByteArray input;  // written to its standard input, which is then closed
    };

    static std::expected<std::unique_ptr<GroupProcess>, QString> start(const Launch& launch);
    ~GroupProcess();
    GroupProcess(const GroupProcess&) = delete;
    GroupProcess& operator=(const GroupProcess&) = delete;

    qint64 pid() const { return pid_; }
    const QString& name() const { return name_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    QString output() const;
    QString errors() const;
    // Its last lines of standard error, to say why it failed.
    QString errorTail() const;

    // Waits up to `limit` for it to end by itself; its exit status (-1 for a crash), or none.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    // SIGTERM to it, and after its end or `grace` SIGKILL to its whole group.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds{5});

private:
    GroupProcess() = default;

    QProcess process_;
    qint64 pid_ = 0;
    QString name_;
    QString outputPath_;
    QString errorPath_;
};
