#pragma once

#include <QString>

class QAbstractSpinBox;
class QLineEdit;
class QWidget;

// What a user typed into a widget, read whole, as a field's set(text) reads
// text. Every editor that takes an entry at the end of its edit reads it
// here: the form's field binders, and the plug-ins' editors and dialogs,
// whatever field or value their entry stands for. GUI thread.
class QICDTypedEntry {
public:
    // Whether the widget's entry is read here: a line edit, a spin box, a
    // double spin box, an editable combo box.
    static bool readsWhole(const QWidget* widget);

    // The whole text the user left in the widget, as a field reads text:
    // without a spin box's prefix and suffix, the decimal mark of the
    // widget's own locale as the point, hexadecimal and binary digits (a
    // spin box's base, a line edit whose validator reads hexadecimal) as the
    // decimal number they write. `numeric`: the text stands for a number (a
    // line edit of a text field gives its text as it is). False for a text
    // that is no number in the widget's own form (the other of point and
    // comma, a group separator, a digit outside the base), which is refused
    // whole, and for a widget not read here.
    static bool fieldText(QWidget* widget, bool numeric, QString* out);

    // Makes a spin box keep every key typed into it: Qt's spin boxes drop a
    // minus, a point or a digit beyond their limits as it is typed, and
    // take each number on the way. Afterwards its text is the user's until
    // the edit ends, when its owner reads it whole (fieldText); its value
    // follows the arrows, the wheel and that reading only.
    static void keepEveryKey(QAbstractSpinBox* spin);

    // What the user left in the widget, as it shows it.
    static QString entryText(QWidget* widget);

    // Tells the user, beside the widget for a moment, that its entry is
    // refused and what `name` keeps instead ("\"300\" is refused: level
    // keeps 0"); the entry stays in the widget's "refusedEntry" property.
    // Gives the text told.
    static QString tellRefusal(QWidget* widget, const QString& name, const QString& kept);

    // Shows `text` beside the widget for a moment (a tool tip under it),
    // now and again once the gesture that ended the edit is over: a tool
    // tip hides at every focus change and mouse button press or release,
    // so one shown as the focus leaves the widget (a Tab, a click on
    // another widget or a button) would vanish at once. Nothing while the
    // widget is hidden.
    static void tellBeside(QWidget* widget, const QString& text);

    // 16 when the line edit's validator reads hexadecimal text, else 10.
    static int lineEditBase(const QLineEdit* edit);

    // A number written in base 16 or 2 (a sign, then digits, in base 16 an
    // optional "0x" before them) as the decimal text of the same number;
    // false for any other text.
    static bool typedInBase(const QString& text, int base, QString* out);

    static QString withoutAffixes(const QString& text, const QString& prefix, const QString& suffix);
};
