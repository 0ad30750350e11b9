#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <rapidxml/rapidxml.hpp>

#include <functional>

class ICDGenericMessageField;
class ICDMessage;
class QAbstractButton;
class QAbstractSpinBox;
class QComboBox;
class QSpinBox;
class Ui_QAutomationObject;

// Base of every automation: its settings dialog, the holder of its settings
// and enabled state, and the owner of what it runs.
//
// A kind adds one editing widget per attribute (label and widget, in display
// order, which is also their order in the automations file), names itself,
// gives the text form of each widget's value both ways, and supplies the four
// actions: take the widgets' values over (onAccepted), put the settings back
// into the widgets (onRejected), (re)start what it runs (onExecute) and stop
// it (onStop).
//
// Everything here runs on the GUI thread.
class QAutomationObject : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool _enabled READ isAutomationEnabled WRITE setAutomationEnabled NOTIFY enabledChanged)

public:
    struct Attribute {
        QString label;    // also the attribute's Name in the file; empty: not saved
        QWidget* widget;  // a child of the dialog
    };

    QAutomationObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent);
    ~QAutomationObject() override;

    virtual QString name() const;
    virtual bool isUnique();
    virtual QString valueof(QWidget* widget);
    virtual bool setValueof(QWidget* widget, QString value);
    // The Attributes element, made in `document` and not attached; takes the
    // widgets' values over first, so what is saved is what is shown.
    virtual rapidxml::xml_node<>* pack(rapidxml::xml_document<>* document);
    // The Attributes element as pack makes it of the values the widgets show
    // now, without taking the dialog's edits over.
    rapidxml::xml_node<>* packShown(rapidxml::xml_document<>* document);
    // Reads the Attributes child of an ICDObject element into the widgets.
    // False without Attributes, or when a labelled attribute finds no value
    // or its widget refuses it (the other attributes are still read).
    virtual bool unpack(rapidxml::xml_node<>* node);
    // The values the next run takes (the widgets' values) that lie beyond
    // what they drive: one text per value, naming the attribute, its value
    // and what the field (or the count) holds, e.g. "Start 300 lies beyond
    // what field 'level' holds (0 to 255)". Empty when every value fits.
    // Nothing is refused: what loads today still loads and runs.
    virtual QStringList valuesBeyondTarget();
    // The values of the file the reading could not take as written (a kind
    // the field does not offer, a name the message does not have): one text
    // each, naming the attribute, the value as written and what becomes of
    // it, e.g. "Ui \"Slider\" is not one of the choices (<select>, Label);
    // it is kept as written and the field's widgets stay as they are".
    // Every save writes such a value back as it was, until the dialog is
    // applied with what it shows.
    QStringList valuesNotTaken() const;
    // Whether a value of the file is kept that the automation could not
    // take: a kind that would then run on another setting than the file's
    // (change the form, drive a field) leaves everything as it is.
    bool holdsValuesNotTaken() const { return !_not_taken.isEmpty(); }

    // Ends the edit open in any number box of the dialog: its entry is read
    // now (Apply, Save and Cancel act on what was typed).
    void endEdits();

    void setHelpText(QString text);
    // Lays the attributes out in the body, one row each. Once per dialog.
    void updateUi();

    bool isAutomationEnabled() const { return _enabled; }
    // A different value is stored, marks the automation changed and is
    // announced; the current value does nothing.
    void setAutomationEnabled(bool enabled);
    bool isChanged() const { return _changed; }

    ICDMessage* message() const { return _message; }
    ICDGenericMessageField* field() const { return _field; }
    const QList<Attribute>& attributes() const { return _attributes; }
    Ui_QAutomationObject* form() const { return ui; }

signals:
    void enabledChanged();

public slots:
    void onClicked(QAbstractButton* button);
    void onValueChanged(QString);
    virtual void onRejected() = 0;
    virtual void onAccepted() = 0;
    virtual void onExecute() = 0;
    virtual void onStop() = 0;

protected:
    // How a number box reads the whole text left in it at the end of an
    // edit, given as a field reads text (QICDTypedEntry): the number it
    // stands for, false when it stands for none.
    using NumberReading = std::function<bool(const QString& text, double* value)>;
    // Every key typed into the box stays, and nothing is read while it is
    // typed; at the end of each edit the whole text is read once by
    // `reading`. A number within the box's range becomes its value; any
    // other text is refused, told beside the box ("\"128\" is refused:
    // Steady keeps 0"), and the box shows its value again. Apply after a
    // refused entry leaves the dialog open and tells it again, applying
    // nothing; the next Apply takes the values shown.
    void readWholeEntries(QAbstractSpinBox* box, const QString& label, NumberReading reading);
    // The reading of a box that stands for the field the automation drives:
    // the value the field would hold after setField with the text, or false
    // where setField refuses it. A field of no plain number (a boolean)
    // reads it as a count.
    bool readAsField(const QString& text, double* value) const;
    // The reading of a count: the text as an int field reads it.
    static bool readAsCount(const QString& text, double* value);

    // The "Clock cycles" attribute of the clocked kinds: a spin box from 0 to
    // 100000, showing 1, that marks the settings changed when edited.
    QSpinBox* addCyclesBox();
    // The cycles box's value when it is not a count of ticks (negative);
    // appended to `found` as a text of valuesBeyondTarget.
    void cyclesBeyond(QStringList* found) const;
    // Whether a value lies outside the bounds of the field (what its bits
    // hold); false without a field.
    bool beyondBounds(double value) const;
    // "what field 'level' holds (0 to 255)".
    QString whatFieldHolds() const;
    // "Start 300 lies beyond what field 'level' holds (0 to 255)" when the
    // value lies beyond the field's bounds; empty otherwise.
    QString beyondField(const QString& label, double value) const;
    // A number as the field shows it, in its fewest characters
    // (fieldNumberText).
    QString numberText(double value) const;

    // For a kind's setValueof: the file's `text` for `widget` is not what
    // the widget shows (it could not take it); `why` says what the text is
    // not and what the automation does meanwhile. The text is saved back as
    // written (valuesNotTaken).
    void keepNotTaken(QWidget* widget, const QString& text, const QString& why);
    // For a kind's setValueof of a chooser: selects the item of exactly that
    // text; a text no item has leaves the choice as it is and is kept
    // (keepNotTaken), the choices and `effect` told.
    void chooseOrKeep(QComboBox* chooser, const QString& text, const QString& effect);

    Ui_QAutomationObject* ui;
    ICDMessage* _message;
    ICDGenericMessageField* _field;
    bool _enabled = false;
    bool _changed = false;
    QList<Attribute> _attributes;
    QSpinBox* _cycles_widget = nullptr;  // the "Clock cycles" box, when the kind has one

private:
    void takeEntry(QAbstractSpinBox* box, const QString& label, const NumberReading& reading);
    // Tells the first refused entry again at its box and forgets the
    // refusals; false when there is none.
    bool tellRefused();

    // The boxes whose last entry was refused, with the text told.
    QHash<QWidget*, QString> _refused;
    // The file's texts the widgets could not take, with why, by widget.
    struct NotTaken {
        QString text;
        QString why;
    };
    QHash<QWidget*, NotTaken> _not_taken;
};
