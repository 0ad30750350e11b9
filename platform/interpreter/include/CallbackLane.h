#pragma once
// Runs the start and stop callbacks of one plug-in or one Python bus driver
// one after the other, in the order they were asked for, and never makes the
// GUI thread wait for them without serving it.
//
// A callback may join a thread of its script that waits for the GUI thread
// (`_brellis`, a dialog, an automation function). So on the GUI thread a call
// runs on a thread of its own while the GUI thread serves the calls handed to
// it; any other thread runs it itself once its turn has come (a thread that
// must not wait for the GUI thread stays what it was). Every wait, for the
// turn and for the call, has a bound; after it the caller goes on without the
// call:
// - a call whose turn had not come is left out (it never runs), so the calls
//   asked after it do not wait for it;
// - a call that runs already is left running. Until it returns, every call
//   asked with `run` is left out at once: nobody waits for a callback that
//   has already outlived one bound (a stop callback that never returns would
//   otherwise cost every later start, stop and the program's end a bound
//   each). Posted calls still queue behind it and run once it returns. A
//   call that began before a signal's end-of-run bound and runs past it
//   (one the job runs itself: the job is left at the bound) is left running
//   the same way.
//
// What the callbacks record (started or not) is kept by the calls themselves,
// so it follows the calls that ran, in their order. A call may outlive the
// lane's owner when it does not end within the bound: it must capture only
// what lives as long as it does.
//
// Called without the interpreter lock or with it; the lock is let go while
// the caller waits, and a call takes it itself.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "InterpreterLockRelease.h"

class CallbackLane
{
public:
    // How an asked call ended for the caller.
    enum class End {
        Returned,    // it ran and returned `value`
        StillRuns,   // it runs still after the bound: left running
        NotRun,      // its turn did not come within the bound: left out
    };
    struct Outcome {
        End end = End::NotRun;
        bool value = false;
        // How long the caller waited at most.
        std::chrono::milliseconds bound{0};
        // Left out at once, as another call before it was since the call
        // left running began: it was told then, and is not told again.
        bool toldBefore = false;
    };

    CallbackLane();
    // The lane's state stays with the calls still asked or running.
    ~CallbackLane();
    CallbackLane(const CallbackLane&) = delete;
    CallbackLane& operator=(const CallbackLane&) = delete;

    // Runs `call` once every call asked before it has ended, and waits for it
    // at most `bound` in all; after a termination signal at most until the
    // end of the run's bound (EndOfRun::cut). A call asked while one left
    // running still runs is left out at once. A call runs past its caller's
    // bound, and is left running, when the caller gave up waiting for it or
    // for a turn that it held.
    Outcome run(std::function<bool()> call, std::chrono::milliseconds bound = kEndOfRunBound);

    // What a `which` ("start", "stop") callback that did not return was
    // left to, for a line of its owner's ("its stop callback did not return
    // within 10 s; going on without it"); empty for one that returned, and
    // for one left out that was told before (toldBefore).
    static std::string whatWasLeft(const Outcome& outcome, const char* which);

    // Asks for `call` in its turn and returns at once. For threads that must
    // not wait (a dispatcher). The lane's posted calls all run on one thread
    // of the lane, which ends when none is left: posting never piles up
    // threads, however many calls are asked.
    void post(std::function<bool()> call);

    struct State;

private:
    Outcome runHere(std::uint64_t ticket, const std::function<bool()>& call, std::chrono::milliseconds bound);
    Outcome runAside(std::uint64_t ticket, std::function<bool()> call, std::chrono::milliseconds bound);
    static void servePosted(State& state);

    std::shared_ptr<State> m_state;
};
