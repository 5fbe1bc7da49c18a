#pragma once

class TokenStore;

// The entry point of the keychain library: the token store on QtKeychain, with the keychain's own
// libraries behind it. On Linux only the program's helper mode loads it (see TokenStoreHelper).
struct KeychainLibrary {
    static constexpr const char* name = "wickly-keychain";
    static constexpr const char* entry = "wicklyKeychainLibrary";

    // The device token in the login keychain (identity/KeychainTokenStore); the caller owns it.
    TokenStore* (*makeTokenStore)();
};
