#pragma once

// The web engine draws with graphics contexts shared with one the application holds. Qt makes
// that context at start when asked to (Qt::AA_ShareOpenGLContexts), which loads the graphics
// drivers into every run, window or not; this makes it once, just before the web engine first
// loads, the way Qt would have. Returns false when no context could be made.
bool provideSharedGraphicsContext();
