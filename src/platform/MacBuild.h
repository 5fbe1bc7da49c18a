#pragma once

#include <QtGlobal>

// Whether this is a build for the Mac, where each seam's Mac implementation is chosen over its
// Linux one. Choices are written `if constexpr (macBuild)` rather than with the preprocessor, so
// that every build compiles both sides and the Mac's side never first meets a compiler on a Mac.
#ifdef Q_OS_MACOS
inline constexpr bool macBuild = true;
#else
inline constexpr bool macBuild = false;
#endif
