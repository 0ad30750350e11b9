#ifndef RECORDINGPLUGIN_H
#define RECORDINGPLUGIN_H

// A plug-in library for tests of the host: every call the host makes into
// it is logged in order ("<plug-in name> <call> [details]"), and its plug-in
// offers an action tree with every type and kind:
//
//   1 Run            normal
//   2 Watch          checkable (command)
//   10 Tools         menu: 11 Reset (normal), 12 Verbose (checkable)
//   20 Mode          exclusive group: 21 Slow, 22 Fast (checkable, Fast checked)
//   30 query         callable (kind 3), a PyPluginAction
//   40 Callables     menu: 41 sum (callable PyPluginAction), 42 Shown (normal)
//
// Each onCreate makes a new plug-in, named "Recorder", "Recorder2", ...
// Besides the three entry points the library exports recordingPluginLog and
// recordingPluginClearLog for the tests.

#include <string>
#include <vector>

using RecordingPluginLogFn = std::vector<std::string> (*)();
using RecordingPluginClearLogFn = void (*)();

#endif  // RECORDINGPLUGIN_H
