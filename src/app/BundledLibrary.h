#pragma once

#include "async/Result.h"

#include <QString>
#include <cstddef>
#include <span>

// A part of Wickly built as a library of its own and loaded when first needed, so that a run
// never loads what it never shows: the widgets in a headless run, the web engine until the
// main window shows a page. On Linux the libraries travel inside the program file, so that an
// update still replaces one file: the program hands their bytes over at start (`provide`) and
// they are loaded from memory. On a Mac they sit in the bundle's PlugIns folder, which an
// update replaces with the rest of the bundle. Either way a library is used only when it carries
// the program's own version. Used from the main thread only.
class BundledLibrary {
public:
    // The symbol every bundled library defines: its version, a C string.
    static constexpr const char* versionSymbol = "wicklyLibraryVersion";

    // The bytes of the library `name` inside the program file; kept, not copied.
    static void provide(const char* name, std::span<const std::byte> bytes);

    // The entry points of `Library` (a DesktopLibrary or a WebLibrary), loading it on first use;
    // the error says why it cannot be used.
    template <typename Library>
    static Result<const Library*, QString> load() {
        const Result<void*, QString> address = resolve(Library::name, Library::entry);
        if (!address) return std::unexpected(address.error());
        using Entry = const Library* (*)();
        return reinterpret_cast<Entry>(*address)();
    }

    // The address of `symbol` in the library `name`, loading it on first use.
    static Result<void*, QString> resolve(const char* name, const char* symbol);
};
