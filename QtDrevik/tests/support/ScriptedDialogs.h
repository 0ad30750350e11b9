#pragma once

// A test's stand-in for the user in front of message boxes and dialogs:
// while it lives, every dialog the program opens through QICDMessageBox is
// answered from a queue, in order, and recorded. With the queue empty a
// dialog is cancelled (no button, empty text, not accepted).

#include "QICDMessageBox.h"

#include <deque>
#include <mutex>
#include <vector>

class ScriptedDialogs {
public:
    using Dialog = QICDMessageBox::Dialog;
    using Answer = QICDMessageBox::Answer;

    ScriptedDialogs()
    {
        _previous_dialog = QICDMessageBox::setDialogFunction([this](const Dialog& dialog) { return take(dialog); });
        // Warnings come through the dialog function too.
        _previous_warning = QICDMessageBox::setWarningFunction({});
    }
    ~ScriptedDialogs()
    {
        QICDMessageBox::setDialogFunction(_previous_dialog);
        QICDMessageBox::setWarningFunction(_previous_warning);
    }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queue the next answers.
    void answer(const Answer& next)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _answers.push_back(next);
    }
    void answerButton(QMessageBox::StandardButton button)
    {
        Answer next;
        next.button = button;
        next.accepted = true;
        answer(next);
    }
    void answerText(const QString& text)  // input, file or folder dialogs
    {
        Answer next;
        next.text = text;
        next.accepted = true;
        answer(next);
    }
    void answerFiles(const QStringList& files)
    {
        Answer next;
        next.files = files;
        next.accepted = !files.isEmpty();
        answer(next);
    }
    void answerFont(const QFont& font)
    {
        Answer next;
        next.font = font;
        next.accepted = true;
        answer(next);
    }
    void answerCancel() { answer(Answer()); }

    // What was asked so far, in order.
    std::vector<Dialog> asked() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _asked;
    }
    std::size_t askedCount() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _asked.size();
    }
    std::size_t pendingAnswers() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _answers.size();
    }

private:
    Answer take(const Dialog& dialog)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _asked.push_back(dialog);
        if (_answers.empty())
            return Answer();
        Answer next = _answers.front();
        _answers.pop_front();
        return next;
    }

    mutable std::mutex _mutex;
    std::deque<Answer> _answers;
    std::vector<Dialog> _asked;
    QICDMessageBox::DialogFunction _previous_dialog;
    QICDMessageBox::WarningFunction _previous_warning;
};
