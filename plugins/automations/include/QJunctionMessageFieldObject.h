#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "QAutomationObject.h"

class ICDGenericMessageField;
class JuntionToolTip;
class QAction;
class QComboBox;
class QICDObjectMessageField;
class QLineEdit;
class QListWidget;
class QMenu;
class QPoint;
class QWidgetFindAndReplace;

// The junction of fields: joins two or more fields of one message (its
// inputs, in the user's order) into one new numeric field of that message,
// whose raw value is the inputs' bits put end to end.
//
// The dialog picks the inputs (all of one type word) and the new field's
// name, scaling, range and initial value. Running the junction adds the
// joined field to the message and puts a spin box for it, with its name and
// unit labels, in place of the first input's row of the form, hiding the
// other inputs' rows; stopping removes the field and restores the form.
//
// No field is joined by two junctions: the fields taken by accepted
// junctions are kept in one list shared by every junction of the process.
// Only the message's own fields are joined: a junction's joined field is
// neither offered nor taken by another (it goes when its junction stops).
//
// Everything here runs on the GUI thread.
class QJunctionMessageFieldObject : public QAutomationObject {
    Q_OBJECT

public:
    // The eight text attributes, in form and file order.
    static const QStringList LABELS;

    QJunctionMessageFieldObject(ICDMessage* message, QWidget* parent);
    // Stops, and gives its inputs back to the other junctions.
    ~QJunctionMessageFieldObject() override;

    // Offers the fields free now, then shows the dialog modally.
    int exec() override;
    QString name() const override;
    bool isUnique() override;
    // The junction list: the inputs' names joined by "|"; a line edit: its
    // text; anything else: empty.
    QString valueof(QWidget* widget) override;
    // The junction list: the inputs looked up by name (missing or taken
    // names, and joined fields of junctions, are reported and skipped) and
    // accepted; a line edit: its text.
    // Answers whether the junction has changed.
    bool setValueof(QWidget* widget, QString value) override;
    // For a type the run takes: number texts that are no number of the
    // type, and a min, max or default beyond what the inputs' bits, joined,
    // carry.
    QStringList valuesBeyondTarget() override;

    // Accepting (revert false) hands the shared list the inputs taken and
    // takes back those given up; cancelling (true) goes back to the accepted
    // inputs. Then announces inputsChanged.
    void syncUsed(bool revert);
    // Rebuilds the list rows "[first:last]\tname"; with `fill`, pre-fills the
    // weight from the first input and the range from the last one.
    void updateJunctions(bool fill);
    // The entries of the list's context menu for its current row, connected.
    void fillJunctionsMenu(QMenu* menu);

    // Puts the default of every enabled junction into its inputs' bits and
    // commits them, so that the first frame after the bus start carries it.
    // Any thread: the plug-in calls it on the dispatcher thread as the bus
    // first starts, before any frame goes out.
    static void commitDefaultsBeforeFirstFrame();

    // The fields taken by accepted junctions of the process.
    static const QList<ICDGenericMessageField*>& globalUsed() { return _global_used; }

    QComboBox* fieldsCombo() const { return _fields_combo; }
    QListWidget* junctionsList() const { return _junctions_list; }
    QAction* addInputAction() const { return _add_action; }
    QLineEdit* editor(const QString& label) const { return _editors.value(label); }
    const QList<ICDGenericMessageField*>& inputs() const { return _inputs; }
    const QList<ICDGenericMessageField*>& acceptedInputs() const { return _accepted_inputs; }
    ICDGenericMessageField* virtualField() const { return _virtual_field; }
    QICDObjectMessageField* binder() const;
    const QList<QWidgetFindAndReplace*>& swaps() const { return _swaps; }

signals:
    void inputsChanged();

public slots:
    void updateInputFieldsComboBox();
    void showJunctionsContextMenu(const QPoint& pos);
    void addInput();
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;

private:
    // Keeps what the junction puts into its inputs' bits at the bus start
    // (its accepted settings, while enabled) for the dispatcher thread.
    void noteStartValue();
    QWidget* makeFieldChooser();
    void moveInput(int from, int to);
    void removeInput(int row);
    // The joined field the accepted texts describe; null when the type or
    // the values are not supported.
    ICDGenericMessageField* makeVirtualField() const;
    void swapInputWidgets();
    void swapFirstInput(QWidgetFindAndReplace* swap, int kind);
    void bindSpinBox(QWidget* parent, QWidget* spinBox);
    void commitInputs();
    void showWhatTheInputsCarry();
    void critical(const QString& text);

    QComboBox* _fields_combo = nullptr;
    QListWidget* _junctions_list = nullptr;
    QAction* _add_action = nullptr;
    QMap<QString, QLineEdit*> _editors;
    QLineEdit* _type_edit = nullptr;
    QMap<QString, QString> _values;
    QList<ICDGenericMessageField*> _inputs;
    QList<ICDGenericMessageField*> _accepted_inputs;

    // While running. The binder and the widgets made live in the form (Qt
    // children of its widgets), hence the guards.
    ICDGenericMessageField* _virtual_field = nullptr;
    QPointer<QICDObjectMessageField> _binder;
    QList<QWidgetFindAndReplace*> _swaps;
    QList<JuntionToolTip*> _tool_tips;
    QList<QPointer<QWidget>> _made;

    static QList<ICDGenericMessageField*> _global_used;
};
