#pragma once

// Whether the application is drawn dark. While the look is automatic the application's
// palette is the system's own, so this is whether the system is dark. Qt 6.4 has no colour
// scheme call (QStyleHints::colorScheme() came with 6.5), so it is read from the palette:
// dark when the window background is darker than the window's text.
bool systemIsDark();
