#pragma once

#include <QDoubleSpinBox>
#include <QPointer>
#include <QUiLoader>

#include "QICDFieldValueProbe.h"

class ICDGenericMessageField;
class QLocale;

// The text of a number typed in `locale`'s form as a field reads it, the
// locale's decimal mark as the point. False for a text with the other of
// point and comma or with the locale's group separator: no number of that
// locale, refused whole.
bool fieldNumberText(const QString& typed, const QLocale& locale, QString* out);

// A double spin box that shows and reads numbers as its field does. The
// form loader makes one wherever a form names a QDoubleSpinBox; it declares
// no meta-object of its own, so a form and the binders see the class they
// named.
//
// Unbound it is a plain QDoubleSpinBox. Bound to a numeric field (by the
// field binder, for as long as the binder lives):
// - it shows the field's own text of a value, every digit the field shows
//   and no more, with the box's locale's decimal mark;
// - it takes what the field's set(text) takes, as the field rounds it;
// - the decimal mark is the locale's; a text with the other mark, or with
//   a group separator, is no value of the box;
// - its limits are the field's ends as the field holds them, and a step of
//   the arrows or the wheel lands on a value the field holds; beyond an end
//   it wraps to the other end only from the end itself.
class QICDFieldSpinBox : public QDoubleSpinBox {
public:
    explicit QICDFieldSpinBox(QWidget* parent = nullptr);

    // Binds the box to `field` while `owner` lives; a null field or a field
    // whose text is not the plain text of one number unbinds it.
    void bindField(QObject* owner, ICDGenericMessageField* field);
    bool isBound() const { return _owner && _probe.isAvailable(); }

    // The text as the field reads it (the point as decimal mark, without
    // prefix and suffix); false when it holds another mark or a separator.
    bool fieldText(const QString& text, QString* out) const;
    // The value the field holds for a text in the box's own form.
    bool heldValueOf(const QString& text, double* value) const;
    // The value the field holds for a number, false when it refuses it.
    bool nearestHeld(double value, double* held) const { return isBound() && _probe.nearestHeld(value, held); }

    // Whether the box shows the text of its value (not an entry typed), and
    // that text written over what was typed.
    bool showsValueText() const;
    void showValueText();

    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;

private:
    QString withoutAffixes(const QString& text) const;
    void setStepped(double next);

    QPointer<QObject> _owner;
    QICDFieldValueProbe _probe{nullptr};
};

// The form loader of the binders: a form's double spin boxes become
// QICDFieldSpinBox; everything else is Qt's own.
class QICDFormLoader : public QUiLoader {
public:
    using QUiLoader::QUiLoader;
    QWidget* createWidget(const QString& className, QWidget* parent = nullptr, const QString& name = QString()) override;
};
