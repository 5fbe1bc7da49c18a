#pragma once

#include <QStringList>

// `wickly-bench idle`: the memory a real, paired Wickly holds while it idles with nothing to
// send, beside the least a bare Qt program of its kind holds, in three cases: headless beside
// bare-core; with widgets beside a system tray, its window never opened, beside bare-tray; and
// the same after its window showed Quillo's page and closed. Everything runs in a user of its
// own (a temporary home, D-Bus session and keyring) against quillo-dev-server, the widgets on
// Xvfb. Exits 0 when Wickly holds at most 1.5 times its floor in each case, 1 when it holds
// more, 2 when the set-up failed.
int runIdleBenchmark(const QStringList& arguments);
