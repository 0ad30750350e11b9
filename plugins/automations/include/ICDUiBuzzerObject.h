#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

#include "BuzzerData.h"
#include "BuzzerEvent.h"
#include "ICDUiObject.h"

class ICDMessage;
class ICDGenericMessageField;
class PySession;

// Watches one field: at each watched event (the end of a transmit cycle for
// a writable field, a reception for a read-only one) it hands the field's
// value to the buzzers' Python session as `val` and evaluates the user's
// expression; when the result is True it rings: the field's widgets take the
// style sheet, the beep sounds, and the widgets get their own style sheet
// back.
//
// The value text, up to its first NUL (a string field's padding is no part
// of it), is read as a Python literal (numbers, quoted strings, True, False,
// None), never run as code: a received string could be anything.
//
// Threads. Made and destroyed on the GUI thread, where the field's widgets
// and their style sheets are taken. consumeICDEvent runs on the dispatcher
// thread; Python runs inside the session's guard, the beep after it (never
// blocking while holding the interpreter lock), and the widget work is
// posted to the GUI thread, each call with its own copies.
class ICDUiBuzzerObject : public ICDUiObject {
public:
    // Owns `event` and `data`.
    ICDUiBuzzerObject(ICDMessage* message, std::string field, BuzzerEvent* event, BuzzerData* data);
    ~ICDUiBuzzerObject() override;

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    // The message exists and has a field of that name.
    static bool isValid(ICDMessage* message, std::string field);

    ICDGenericMessageField* watchedField() const { return _field; }
    // The widgets found at construction that still exist (GUI thread).
    QList<QWidget*> widgets() const;

private:
    // A widget of the field with the style sheet it had at construction.
    struct Saved {
        QPointer<QWidget> widget;
        QString styleSheet;
    };

    // True when the expression gives the bool True for this value text.
    bool evaluate(const std::string& text);
    void ring();
    static void postStyleSheets(const QList<Saved>& widgets, const QString* common);

    ICDMessage* const _message;
    ICDGenericMessageField* _field = nullptr;
    std::string _last_text;
    BuzzerEvent* _event;
    BuzzerData* _data;
    std::string _expression;  // UTF-8
    QList<Saved> _widgets;
};
