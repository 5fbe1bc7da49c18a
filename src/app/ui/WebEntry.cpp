// The web library's entry point (see app/WebLibrary.h).
#include "WebWindow.h"
#include "app/WebLibrary.h"

namespace {

QWidget* makeWebWindow(PageSource& source) {
    return new WebWindow(source);
}

const WebLibrary entryPoints{.makeWebWindow = makeWebWindow};

}  // namespace

extern "C" {
Q_DECL_EXPORT extern const char wicklyLibraryVersion[] = WICKLY_APP_VERSION;
Q_DECL_EXPORT const WebLibrary* wicklyWebLibrary() {
    return &entryPoints;
}
}
