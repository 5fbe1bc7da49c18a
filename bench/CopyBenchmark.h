#pragma once

#include <QStringList>

// `wickly-bench copy`: the time to turn one 500-row batch of the large Messages database into
// the upload for the server with 5,000 contact hashes, beside the time of the read alone.
int runCopyBenchmark(const QStringList& arguments);
