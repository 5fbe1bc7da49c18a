/*
 * Reads /proc to find a process's descendants, or the processes that run a given program file. A
 * process may end between the listing and the read of its entry, so entries that cannot be read
 * are passed over and not treated as errors.
 */
#include "ProcessTree.h"

#include "ProcStat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>

ProcessTree ProcessTree::of(qint64 root) {
    std::multimap<qint64, qint64> children;
    bool rootSeen = false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const std::optional<ProcStat> stat = ProcStat::read(file.readAll());
        if (!stat) continue;
        children.emplace(stat->parent, stat->pid);
        rootSeen = rootSeen || stat->pid == root;
    }
    ProcessTree tree;
    if (!rootSeen) return tree;
    tree.pids.push_back(root);
    // The list is its own work queue: with 101 and 102 under 100, and 103 under 101, it grows to
    // 100, 101, 102, 103. The index stays valid when push_back moves the storage, where an
    // iterator would not.
    for (std::size_t next = 0; next < tree.pids.size(); ++next) {
        const auto [first, last] = children.equal_range(tree.pids[next]);
        for (auto child = first; child != last; ++child)
            tree.pids.push_back(child->second);
    }
    return tree;
}

std::vector<qint64> ProcessTree::running(const QString& path) {
    std::vector<qint64> pids;
    // /proc/PID/exe names the resolved file, so a path through a symbolic link has to be resolved
    // before the comparison.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) == wanted)
            pids.push_back(pid);
    }
    return pids;
}

bool ProcessTree::contains(qint64 pid) const {
    return std::ranges::find(pids, pid) != pids.end();
}
