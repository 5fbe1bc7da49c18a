#pragma once

#include "MacBuild.h"

#include <QString>

// The value of an environment variable through which tests and fault campaigns steer Wickly:
// which program runs its scripts, how long one may run. Such a switch changes what Wickly runs
// and trusts, and on a Mac whoever can set the user's environment (`launchctl setenv`, an
// `EnvironmentVariables` key in the LaunchAgent's plist) could steer the real product with
// it, Full Disk Access and all. The Mac build reads none: its answer is always empty. `mac` is
// the build's; tests pass true to see the Mac build's answer.
template <bool mac = macBuild>
QString testSwitch(const char* name) {
    if constexpr (!mac) return qEnvironmentVariable(name);
    return {};
}
