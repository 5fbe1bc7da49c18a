// The web library's entry point (see app/WebLibrary.h).
#include "WebWindow.h"
#include "app/LibraryEntry.h"
#include "app/WebLibrary.h"

namespace {

QWidget* makeWebWindow(PageSource& source) {
    return new WebWindow(source);
}

const WebLibrary entryPoints{.makeWebWindow = makeWebWindow};

}  // namespace

WICKLY_LIBRARY_ENTRY(WebLibrary, wicklyWebLibrary, entryPoints)
