#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include "QAutomationObject.h"
#include "QICDLoggerObjectMessageField.h"

class QGroupBox;
class QICDObjectMessageField;
class QPlainTextEdit;
class QTextEdit;
class QWidgetFindAndReplace;

// A decorator for a read-only string field that turns its display into a
// log: each reception of the message appends the field's value text. Text
// areas the form has for the field are taken over from the form's binder;
// every other widget of the field is replaced by a new text area. An
// optional style sheet, previewed in the dialog, is set on the log areas.
//
// GUI thread only. The form's binder, the log binder and the areas live in
// the form, which the automation does not own: all are held through guarded
// pointers.
class QWidgetLoggerObject : public QAutomationObject {
    Q_OBJECT

public:
    QWidgetLoggerObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent);
    ~QWidgetLoggerObject() override;

    QString name() const override;
    // The style-sheet editor: its plain text. The preview: empty.
    QString valueof(QWidget* widget) override;
    // The style-sheet editor: takes the text, marks the automation changed,
    // true. Anything else: false.
    bool setValueof(QWidget* widget, QString value) override;

    // The form's binder of the field: the first binder registered on it,
    // found once and kept; null when there is none.
    QICDObjectMessageField* getObjectMessageField();

    QTextEdit* styleSheetEditor() const { return _style_editor; }
    QPlainTextEdit* previewArea() const { return _preview_area; }
    QGroupBox* preview() const { return _preview; }
    QICDLoggerObjectMessageField* logBinder() const { return _log_binder.data(); }
    bool isApplied() const { return _finder != nullptr || !_log_binder.isNull(); }

public slots:
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;

private:
    QWidget* logAreaFor(QWidget* found);

    QWidgetFindAndReplace* _finder = nullptr;
    QPointer<QICDLoggerObjectMessageField> _log_binder;
    QPointer<QICDObjectMessageField> _form_binder;
    QString _prefix;
    QString _accepted_style;
    QList<QPointer<QWidget>> _taken;
    // The areas put into the form in place of the field's widgets.
    QList<QPointer<QWidget>> _made;
    QTextEdit* _style_editor = nullptr;
    QPlainTextEdit* _preview_area = nullptr;
    QGroupBox* _preview = nullptr;
};
