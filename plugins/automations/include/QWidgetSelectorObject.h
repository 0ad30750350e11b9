#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include "QAutomationObject.h"

class QComboBox;
class QGroupBox;
class QICDObjectMessageField;
class QWidgetFindAndReplace;

// A decorator that shows a field in the form through another kind of
// widget. The dialog offers the kinds the field supports (its widget mask)
// and previews the chosen one with the field's value; applied and enabled,
// it puts a new widget of that kind, bound to the field, in the place of
// each of the field's widgets in its message's frames. Taking it off brings
// the field's own widgets back and destroys the ones it made.
//
// GUI thread only. The binder of the new widgets is a child of the form,
// which the automation does not own: it is held through a guarded pointer.
class QWidgetSelectorObject : public QAutomationObject {
    Q_OBJECT

public:
    QWidgetSelectorObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent);
    ~QWidgetSelectorObject() override;

    QString name() const override;
    // The chooser: its current text. The preview: empty.
    QString valueof(QWidget* widget) override;
    // The chooser: selects the item of that text (none: unchanged, and the
    // text is kept as written, see valuesNotTaken), marks the automation
    // changed and answers true. Anything else: false.
    bool setValueof(QWidget* widget, QString value) override;

    // A container (horizontal layout, no margins) holding the widget of the
    // kind at that chooser index, named `name` + the kind's suffix, set up
    // with the field's value; null for "<select>" or an unknown kind.
    QWidget* newWidgetFromIndex(int index, QString name, QWidget* parent);
    // Takes the automation off the form.
    void restore();

    QComboBox* kindChooser() const { return _chooser; }
    QGroupBox* preview() const { return _preview; }
    QString prefix() const { return _prefix; }
    bool isApplied() const { return _finder != nullptr; }

public slots:
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;
    // A kind picked by the user: the preview shows it.
    void onIndexChange(int index);

private:
    void fillChooser();
    void bindNewWidgets(QWidget* container);

    int _accepted_kind = 0;
    QWidgetFindAndReplace* _finder = nullptr;
    QPointer<QICDObjectMessageField> _binder;
    QString _prefix;
    QString _pattern;
    QComboBox* _chooser = nullptr;
    QGroupBox* _preview = nullptr;
    // The containers put into the form, until taken off.
    QList<QPointer<QWidget>> _made;
};
