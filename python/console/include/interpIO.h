#pragma once
// The channel record: joins the standard streams of one Python session to one
// text pane. Its index in the process-wide channel table (PyOskeli.h) is the
// channel number.
//
// Every field may be read and written from any thread. Text for the pane
// never touches the pane off the GUI thread: it is queued here and handed to
// the pane by a call that runs on the GUI thread (see postText).

#include "oskeli_export.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

class PySession;
class QPlainTextEdit;

class OSKELI_EXPORT interpIO
{
public:
    interpIO(bool interactive, QPlainTextEdit* output, std::string input);
    ~interpIO();
    interpIO(const interpIO&) = delete;
    interpIO& operator=(const interpIO&) = delete;

    // The pane that shows the channel's output; not owned. Null once the pane
    // is destroyed. Dereference it on the GUI thread only: on any other
    // thread it may be destroyed at any moment.
    QPlainTextEdit* output() const;
    void setOutput(QPlainTextEdit* pane);
    // Whether the pane is still there; any thread (the pane itself is not
    // touched, so a pane being destroyed meanwhile is simply gone).
    bool hasOutput() const;

    // The reply that the next pending read of an interactive channel returns.
    std::string input() const;
    void setInput(const std::string& text);

    // Length in bytes of the UTF-8 text last written to the channel.
    std::size_t lastOutputStrSz() const { return m_lastOutputStrSz.load(); }
    void setLastOutputStrSz(std::size_t size) { m_lastOutputStrSz.store(size); }

    // An interactive read is pending: the command runs again once the reply
    // is typed.
    bool waitForInput() const { return m_waitForInput.load(); }
    void setWaitForInput(bool pending) { m_waitForInput.store(pending); }

    // The pane takes typed input (a console), else it is read-only.
    bool interactive() const { return m_interactive.load(); }
    void setInteractive(bool interactive) { m_interactive.store(interactive); }

    // The session whose streams use the channel; not owned.
    PySession* session() const { return m_session.load(); }
    void setSession(PySession* session) { m_session.store(session); }

    // Queues `text` for insertion into the pane (its slot insertPlainText) on
    // the GUI thread, after everything queued on this record before. False,
    // with nothing queued, when the record has no pane (or no application
    // runs). Consecutive texts may be shown by one insertion.
    bool postText(const QString& text);

    // Queues a call of the pane's slot `slot` on the GUI thread, in the same
    // order as the texts: without argument, with a text, or with a flag;
    // what the calling thread wrote to the channel without ending its line
    // goes first. False when the record has no pane.
    bool postCall(const char* slot);
    bool postCall(const char* slot, const QString& text);
    bool postCall(const char* slot, bool flag);

    // The number the channel table gave the record (-1 before); set by
    // PyOskeli__SetChannel.
    int channel() const { return m_channel.load(); }
    void setChannel(int channel) { m_channel.store(channel); }

    // The pane's queue, shared with the calls waiting on the GUI thread so a
    // record may go while a call is still on its way.
    struct Relay;

private:
    void showOpenLine();

    std::shared_ptr<Relay> m_relay;
    std::atomic<std::size_t> m_lastOutputStrSz{0};
    std::atomic<bool> m_waitForInput{false};
    std::atomic<bool> m_interactive{false};
    std::atomic<PySession*> m_session{nullptr};
    std::atomic<int> m_channel{-1};
};
