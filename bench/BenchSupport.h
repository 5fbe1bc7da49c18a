#pragma once

#include "ChatDbGenerator.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// What every benchmark mode reads from its command line.
struct BenchOptions {
    qint64 messages = 1'000'000;
    qint64 growthFrom = 100'000;
    int runs = 15;
    QString folder;  // where the generated databases are kept

    static BenchOptions read(const QStringList& arguments);
};

// The generated database of `messages` messages in `folder`, written first when missing;
// empty when it could not be written.
QString benchDatabase(const QString& folder, qint64 messages);

// The median wall time of `runs` runs of `work`, after one run that warms the caches.
double medianMilliseconds(int runs, const std::function<void()>& work);
double median(std::vector<double> samples);

// `value` with three decimals (or `decimals`), right-justified in `width` columns.
QString fixedText(double value, int width, int decimals = 3);
