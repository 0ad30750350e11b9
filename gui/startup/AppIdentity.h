#pragma once
// Who the program says it is: set on the application object before the
// command line is read, and repeated as constants where the application
// object cannot be trusted (the crash report).

#define QUORVEL_ORGANIZATION "Morvath"
#define QUORVEL_APPLICATION "KRX-7146/05"
#define QUORVEL_DESCRIPTION "Morvath Fendrake"
#define QUORVEL_VERSION_MAJOR 4
#define QUORVEL_VERSION_MINOR 1
#define QUORVEL_VERSION_PATCH 1
#define QUORVEL_VERSION_BUILD 15
#define QUORVEL_VERSION_TEXT "4.1.1.15"

class QCoreApplication;

// The platform the program was built for, as the compiler names its target
// (processor-vendor-system); one folder level of the per-user session path.
extern const char* const CXX_ARCH;

// Organisation, application name and version ("%1.%2.%3.%4").
void setApplicationIdentity(QCoreApplication* app);
