#pragma once

namespace ovelmere::platform {

// Starts libvips once per process; any thread may call, every call after the first is
// cheap. Returns false when libvips could not start (then no vips call may be made). Every
// program that links the image code starts it as it loads, on the main thread.
bool ensureVipsStarted();

}  // namespace ovelmere::platform
