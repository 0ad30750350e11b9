/*
 * Reads what the user typed into line edits, spin boxes and editable combo boxes as field text,
 * and tells the user when an entry is refused. keepEveryKey lets a spin box hold text it would
 * otherwise block, so a bad entry can be seen whole. fieldText strips affixes and turns
 * hexadecimal digits into decimal. tellRefusal must run while the widget still shows the refused
 * entry, since it reads the text from the widget itself.
 */
#include "QICDTypedEntry.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QVariant>

#include "MyIntValidator.h"
#include "QICDFieldSpinBox.h"

namespace {

// The validator a spin box's text gets: the spin box's own judgement,
// except that no keystroke is refused.
class KeepsEveryKey : public QValidator {
public:
    KeepsEveryKey(QAbstractSpinBox* spin, QObject* parent) : QValidator(parent), _spin(spin) {}

    State validate(QString& input, int& pos) const override
    {
        // Null once the spin box is being destroyed, which happens before its child line edit and
        // this validator go.
        if (!_spin)
            return Intermediate;
        // The spin box may rewrite the text and cursor position it judges, so it gets copies.
        QString copy = input;
        int at = pos;
        // A line edit drops a keystroke judged Invalid but keeps an Intermediate one: with a range
        // of 0 to 100, 999 can be typed but is not acceptable.
        return _spin->validate(copy, at) == Acceptable ? Acceptable : Intermediate;
    }

private:
    QPointer<QAbstractSpinBox> _spin;
};

// The text part of a spin box, which QAbstractSpinBox keeps to itself.
QLineEdit* textOfSpinBox(QAbstractSpinBox* spin)
{
    return spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

void showTipBeside(QWidget* widget, const QString& text)
{
    // A hidden widget has no place on screen for a tip; the point is its lower left corner.
    if (widget->isVisible())
        QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), text, widget);
}

// Shows a tool tip beside a widget again once the user's gesture is over:
// after the events already queued (the focus arriving at the next widget),
// and when a mouse button is held, after its release. A child of the
// widget, gone with it.
class TipAfterGesture : public QObject {
public:
    TipAfterGesture(QWidget* widget, QString text) : QObject(widget), _widget(widget), _text(std::move(text))
    {
        QTimer::singleShot(0, this, [this] { showOnceButtonsAreUp(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && QGuiApplication::mouseButtons() == Qt::NoButton) {
            // Removed first, so one release starts one timer; showOnceButtonsAreUp installs the
            // filter again if a button is down by then.
            qApp->removeEventFilter(this);
            // The release itself hides tool tips: shown after it.
            QTimer::singleShot(0, this, [this] { showOnceButtonsAreUp(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void showOnceButtonsAreUp()
    {
        if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            // On the application, so the release is seen whichever widget receives it.
            qApp->installEventFilter(this);
            return;
        }
        showTipBeside(_widget, _text);
        deleteLater();
    }

    QWidget* _widget;
    QString _text;
};

}  // namespace

void QICDTypedEntry::keepEveryKey(QAbstractSpinBox* spin)
{
    // Without tracking, typing 120 does not report 1 and 12 as values on the way.
    spin->setKeyboardTracking(false);
    QLineEdit* text = textOfSpinBox(spin);
    // A second call finds the validator in place and changes nothing more.
    if (!text || dynamic_cast<const KeepsEveryKey*>(text->validator()))
        return;
    text->setValidator(new KeepsEveryKey(spin, text));
}

// Accepts the same widgets as fieldText; other kinds of QAbstractSpinBox, such as date edits,
// answer false.
bool QICDTypedEntry::readsWhole(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QSpinBox*>(widget) ||
        qobject_cast<const QDoubleSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

bool QICDTypedEntry::fieldText(QWidget* widget, bool numeric, QString* out)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Comes before the numeric test: a base 16 edit gives decimal text either way, 0x1F
        // becoming 31.
        if (lineEditBase(edit) == 16)
            return typedInBase(edit->text(), 16, out);
        if (numeric)
            return fieldNumberText(edit->text(), edit->locale(), out);
        *out = edit->text();
        return true;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        // text() includes the affixes: with the suffix " ms", "20 ms" is read as 20.
        const QString core = withoutAffixes(spin->text(), spin->prefix(), spin->suffix());
        return spin->displayIntegerBase() == 10 ? fieldNumberText(core, spin->locale(), out)
                                                : typedInBase(core, spin->displayIntegerBase(), out);
    }
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget))
        return fieldNumberText(withoutAffixes(spin->text(), spin->prefix(), spin->suffix()), spin->locale(), out);
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->isEditable()) {
        *out = combo->currentText();
        return true;
    }
    return false;
}

QString QICDTypedEntry::entryText(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    return QString();
}

// The refused entry is shown beside the widget for a moment, with the value
// kept, before the widget shows that value again.
QString QICDTypedEntry::tellRefusal(QWidget* widget, const QString& name, const QString& kept)
{
    const QString entry = entryText(widget);
    const QString quoted = entry.isEmpty() ? QCoreApplication::translate("QICDTypedEntry", "An empty entry")
                                           : QStringLiteral("\"%1\"").arg(entry);
    // All three are filled in at once, so a %2 typed by the user is not taken for a place marker.
    const QString text = QCoreApplication::translate("QICDTypedEntry", "%1 is refused: %2 keeps %3")
                             .arg(quoted, name, kept);
    widget->setProperty("refusedEntry", entry);
    tellBeside(widget, text);
    return text;
}

void QICDTypedEntry::tellBeside(QWidget* widget, const QString& text)
{
    // Shown at once, then again by TipAfterGesture, as the rest of the same gesture may hide the
    // first tip.
    showTipBeside(widget, text);
    new TipAfterGesture(widget, text);
}

int QICDTypedEntry::lineEditBase(const QLineEdit* edit)
{
    // A null edit, no validator or one of another kind all count as base 10.
    const auto* validator = edit ? dynamic_cast<const MyIntValidator*>(edit->validator()) : nullptr;
    return validator && validator->base() == 16 ? 16 : 10;
}

QString QICDTypedEntry::withoutAffixes(const QString& text, const QString& prefix, const QString& suffix)
{
    QString core = text;
    // Taken off only where present, as the user may have deleted part of it.
    if (!prefix.isEmpty() && core.startsWith(prefix))
        core.remove(0, prefix.size());
    if (!suffix.isEmpty() && core.endsWith(suffix))
        core.chop(suffix.size());
    return core;
}

// Rewrites digits of the given base as decimal with the sign kept: -0x1F in base 16 gives -31. On
// false, out is left as it was.
bool QICDTypedEntry::typedInBase(const QString& text, int base, QString* out)
{
    QString digits = text;
    QString sign;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        sign = digits.left(1);
        digits.remove(0, 1);
    }
    if (base == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    // Refuses an empty entry, a lone sign and a bare 0x.
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits) {
        const ushort u = c.unicode();
        // A character that is no digit gets the value of base itself, so the test below refuses
        // it, as it does 9 in base 8. This also stops blanks and a second sign, which toULongLong
        // would accept.
        const int digit = u >= '0' && u <= '9' ? u - '0'
                          : u >= 'a' && u <= 'f' ? u - 'a' + 10
                          : u >= 'A' && u <= 'F' ? u - 'A' + 10
                                                 : base;
        if (digit >= base)
            return false;
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, base);
    // Fails when the digits exceed 64 bits; the field's own range is not checked here.
    if (!ok)
        return false;
    *out = sign + QString::number(value);
    return true;
}
