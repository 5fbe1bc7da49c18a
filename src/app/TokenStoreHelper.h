#pragma once

// The program's helper mode for the token store, `wickly --token-store read|save|remove` (see
// identity/HelperTokenStore): it loads the keychain library, makes the one call and ends with one
// of HelperTokenStore::Status. A Mac build has no such mode (see LiveTokenStore.h).
class TokenStoreHelper {
public:
    // Whether the program was started in the helper mode.
    static bool requested(int argc, char* argv[]);
    // Runs the call, before any other application object is made, once the program has provided
    // its libraries; returns the exit status.
    static int run(int argc, char* argv[]);
};
