// The signature library's entry point (see app/SignatureLibrary.h).
#include "app/SignatureLibrary.h"
#include "platform/SignatureCheck.h"

#include <QtGlobal>

namespace {

const SignatureLibrary entryPoints{.signatureHolds = ed25519SignatureHolds};

}  // namespace

extern "C" {
Q_DECL_EXPORT extern const char wicklyLibraryVersion[] = WICKLY_APP_VERSION;
Q_DECL_EXPORT const SignatureLibrary* wicklySignatureLibrary() {
    return &entryPoints;
}
}
