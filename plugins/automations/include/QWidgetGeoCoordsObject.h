#pragma once

#include <QPointer>
#include <QString>

#include "QAutomationObject.h"
#include "QICDGeoCoordObject.h"
#include "QICDGeoCoordObjectMessageField.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QWidgetFindAndReplace;

// A decorator for a double field holding a latitude or a longitude: applied
// and enabled, it puts a coordinate editor in the place of each of the
// field's widgets in its message's frames. The dialog chooses the type, the
// text format and the unit the field holds, and previews the editor.
//
// GUI thread only. The coordinate binder is a child of the form, which the
// automation does not own: it is held through a guarded pointer.
class QWidgetGeoCoordsObject : public QAutomationObject {
    Q_OBJECT

public:
    QWidgetGeoCoordsObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent);
    ~QWidgetGeoCoordsObject() override;

    QString name() const override;
    // The choosers: their current text. The preview: empty.
    QString valueof(QWidget* widget) override;
    // The choosers: select the item of that text (none: unchanged, and the
    // text is kept as written, see valuesNotTaken), mark the automation
    // changed, true. Anything else: false.
    bool setValueof(QWidget* widget, QString value) override;

    // Takes the automation off the form.
    void restore();

    QComboBox* typeChooser() const { return _type; }
    QComboBox* formatChooser() const { return _format; }
    QComboBox* outputChooser() const { return _output; }
    QGroupBox* preview() const { return _preview; }
    QLabel* resultLabel() const { return _result; }
    QICDGeoCoordObject* previewEditor() const { return _preview_editor; }
    QICDGeoCoordObjectMessageField* binder() const { return _binder.data(); }
    bool isApplied() const { return _finder != nullptr; }

public slots:
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;
    // A chooser changed: the preview shows the editor of the choice.
    void onAnyChange(int);

private:
    QComboBox* chooser(const QString& label, const QList<QPair<QString, int>>& items);

    QComboBox* _type = nullptr;
    QComboBox* _format = nullptr;
    QComboBox* _output = nullptr;
    QGroupBox* _preview = nullptr;
    QLabel* _result = nullptr;
    QString _prefix;
    QICDGeoCoordObject* _preview_editor = nullptr;
    QICDGeoCoordObject::Configuration _accepted;
    QICDGeoCoordObject::Configuration _current;
    QWidgetFindAndReplace* _finder = nullptr;
    QPointer<QICDGeoCoordObjectMessageField> _binder;
};
