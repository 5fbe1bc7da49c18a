#pragma once

// Hands BundledLibrary the bytes of the libraries inside the program file, where there are any.
void provideEmbeddedLibraries();
