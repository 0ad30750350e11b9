#pragma once
// Running without a display. Qt ends the process at once when its platform
// finds no display, before the command line is even read; the batch and
// console modes, help, version and argument errors need no display, so
// they run on Qt's offscreen platform when there is none.

namespace DisplayPlatform {

// Before the application object is made. When neither DISPLAY nor
// WAYLAND_DISPLAY is set and the user chose no platform (QT_QPA_PLATFORM,
// or -platform on the command line, always win), makes Qt use the
// offscreen platform and returns true.
bool useOffscreenWithoutDisplay(int argc, char** argv);

// The one line for a run that needs the main window but has no display:
// the cause and what to do instead.
void reportNoDisplay();

} // namespace DisplayPlatform
