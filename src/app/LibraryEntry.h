#pragma once

#include <QtGlobal>
#include <string_view>

// What BundledLibrary looks for in a loadable library: the version it was built as, and the
// entry function `function` (the one `Library::entry` names), which gives the library's
// `entryPoints`.
#define WICKLY_LIBRARY_ENTRY(Library, function, entryPoints)                                 \
    static_assert(std::string_view(Library::entry) == #function, "the entry Library names"); \
    extern "C" {                                                                             \
    Q_DECL_EXPORT extern const char wicklyLibraryVersion[] = WICKLY_APP_VERSION;             \
    Q_DECL_EXPORT const Library* function() {                                                \
        return &(entryPoints);                                                               \
    }                                                                                        \
    }
