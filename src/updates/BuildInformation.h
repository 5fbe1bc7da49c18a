#pragma once

#include <QVariantMap>

// The build's information, as a Mac application's information file holds it: the update
// feed URL and the update signing key, when the build was given them.
QVariantMap buildInformation();
