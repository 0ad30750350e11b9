#pragma once
// The crash report: what the program says when something nothing caught
// ends it (a fatal signal, or a C++ exception that reached the top of a
// thread), before it exits with code 1.

#include <csignal>
#include <cstdint>

class TopLevelException
{
public:
    // Whether the report is also shown in a box (GUI mode sets it just
    // before the window runs). The report is always written to the error
    // stream first: a box drawn by a crashed process may never appear.
    static bool useMsgBox;

    // Installs Handler for SIGSEGV, SIGBUS, SIGFPE and SIGILL on an
    // alternate stack (so that a stack overflow can still be reported) and a
    // std::terminate handler for uncaught exceptions. Formats the report's
    // title. Call it on the main thread before any other thread starts:
    // every thread started afterwards, by whatever library, gets an
    // alternate stack of its own (the program defines pthread_create).
    static void install();

    // The signal handler: writes (and shows) the report, then _exit(1).
    static void Handler(int signal, siginfo_t* info, void* context);

    // The name the report gives a signal and its code, and that name's code
    // as Windows numbers it; "UNKNOWN EXCEPTION" for anything else.
    // `nearStackLimit` tells a SIGSEGV that hit the stack guard.
    struct Naming {
        const char* name;
        std::uint32_t code;
    };
    static Naming name(int signal, int code, bool nearStackLimit);

    // The report text for the given time text (asctime form, with its own
    // line end), naming, address and useMsgBox state, into `out`.
    static void formatReport(char* out, std::size_t size, const char* timeText, const Naming& naming,
                             std::uintptr_t address, bool msgBox);

    // Writes the four lines, shows the box when allowed, ends with code 1.
    [[noreturn]] static void report(const Naming& naming, std::uintptr_t address);
};
