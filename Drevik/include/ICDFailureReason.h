#ifndef ICDFAILUREREASON_H
#define ICDFAILUREREASON_H

#include <string>

// Why a conversion failed, handed to whoever tells the failure. A
// transcoder or a field knows the reason (a script's result of the wrong
// type, a raw number beyond the field's bits) but not which interface and
// message it serves; the message knows those. So the one that fails gives
// its reason here, and the message, listening around the conversion, tells
// one whole line with all of it.
//
// A Listener lives on the stack of the thread that converts; listeners
// nest (a script's encode may commit another message). A reason given
// while nobody listens on the thread is written at once, as a line of its
// own, so that it is never lost.
class ICDFailureReason {
public:
    class Listener {
    public:
        Listener();
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;
        // The reason given since the last take (empty when none), and
        // forgets it.
        std::string take();

    private:
        friend class ICDFailureReason;
        std::string _reason;
        Listener* _outer;
    };

    // Given by the one that fails, on the converting thread: the reason in
    // words that fit it, without the line end. The latest reason stays.
    static void give(const std::string& reason);
    // Whether a listener waits on this thread.
    static bool listened();
};

#endif  // ICDFAILUREREASON_H
