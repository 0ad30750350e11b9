/*
 * Chooses Qt's offscreen platform through the environment when no display is announced, and words
 * the error for runs that do need one. A variable that is set but empty counts as unset.
 */
#include "DisplayPlatform.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace DisplayPlatform {

namespace {

bool platformOnCommandLine(int argc, char** argv)
{
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

} // namespace

bool useOffscreenWithoutDisplay(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || platformOnCommandLine(argc, argv))
        return false;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    // Qt reads this variable while the application object is constructed, so a later call would
    // have no effect. Child processes inherit it.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    return true;
}

void reportNoDisplay()
{
    std::fprintf(stderr, "ERROR:: no display for the main window: neither DISPLAY nor WAYLAND_DISPLAY is set; "
                         "run a batch script (-b file) or the console (-i), which need no display, "
                         "or set DISPLAY or WAYLAND_DISPLAY\n");
    std::fflush(stderr);
}

} // namespace DisplayPlatform
