#pragma once

#include <QList>
#include <QObject>

#include "ICDUiObject.h"

class ICDGenericMessageField;
class QICDGeoCoordObject;

// Binds coordinate editors to a double field: refreshes of the interface
// bring the field's value into the editors (in their output unit), and the
// angle an editor reads at the end of the user's edit becomes the field's
// pending value, as setField takes the angle's text; nothing reaches the
// field while the user types.
//
// Threads. The binder and its editors live on the GUI thread. ICD events
// arrive on the handler's dispatcher thread; there the binder touches no
// editor: a refresh is carried out by updateUi on the GUI thread through a
// queued call, which is dropped once the binder is gone.
class QICDGeoCoordObjectMessageField : public QObject, public ICDUiObject {
    Q_OBJECT

public:
    // Registers on the field when there is one.
    QICDGeoCoordObjectMessageField(ICDGenericMessageField* field, QObject* parent);
    // Unregisters from the field, then destroys every editor still listed.
    ~QICDGeoCoordObjectMessageField() override;

    // Connects the editor's line edit to its reading and its angle to the
    // field, makes its edits known to QICDOpenEdits, and keeps it (owned).
    void appendObj(QICDGeoCoordObject* editor);
    // Forgets and destroys a listed editor.
    void removeObj(QICDGeoCoordObject* editor);
    QList<QICDGeoCoordObject*> editors() const { return _editors; }

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

signals:
    void errorOnSet();
    void valueChanged();

public slots:
    void updateUi();
    void assignValue(double value);

private:
    ICDGenericMessageField* _field;
    QList<QICDGeoCoordObject*> _editors;
};
