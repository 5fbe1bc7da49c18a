#pragma once

#include <QString>

// How Messages keeps a handle it is given on a Mac of `region` (two letters, "US" when empty):
// a phone number in E.164, a national number taken as one of the region's own, anything else as
// written. The simulators' own small rules for a few regions (US and Canada, GB, AU, DE, FR),
// apart from Wickly's: a simulated world must not agree with Wickly only because it shares its
// code. A number the rules do not know (a short code, another region's national form) is kept as
// written.
namespace KeptHandle {

QString of(const QString& handle, const QString& region);

}  // namespace KeptHandle
