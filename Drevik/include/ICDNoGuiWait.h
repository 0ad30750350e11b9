#pragma once
// A per-thread mark meaning "this thread must never wait for the GUI thread".
//
// The GUI thread may block waiting for a handler's dispatcher (the commit
// fence). A thread that in turn waits for the GUI thread, for instance a
// script callback asking for a dialog, would hang both. Threads that deliver
// ICD events carry the mark for their whole life; code about to hand work to
// the GUI thread and wait for it asks ICDNoGuiWait::isMarked() first and
// gives up at once on a marked thread.

class ICDNoGuiWait
{
public:
    // Marks the calling thread for the life of this object. Marks nest: the
    // thread stays marked until the outermost one ends.
    ICDNoGuiWait();
    ~ICDNoGuiWait();
    ICDNoGuiWait(const ICDNoGuiWait&) = delete;
    ICDNoGuiWait& operator=(const ICDNoGuiWait&) = delete;

    // True while the calling thread must not wait for the GUI thread.
    static bool isMarked();
};
