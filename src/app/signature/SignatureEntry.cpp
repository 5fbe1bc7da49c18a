// The signature library's entry point (see app/SignatureLibrary.h).
#include "app/LibraryEntry.h"
#include "app/SignatureLibrary.h"
#include "platform/SignatureCheck.h"

namespace {

const SignatureLibrary entryPoints{.signatureHolds = ed25519SignatureHolds};

}  // namespace

WICKLY_LIBRARY_ENTRY(SignatureLibrary, wicklySignatureLibrary, entryPoints)
