#include "QICDGeoCoordObjectMessageField.h"

#include <QLineEdit>

#include <charconv>
#include <cmath>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "QICDGeoCoordObject.h"
#include "QICDTypedEntry.h"

QICDGeoCoordObjectMessageField::QICDGeoCoordObjectMessageField(ICDGenericMessageField* field, QObject* parent)
    : QObject(parent), _field(field)
{
    if (_field)
        _field->registerUiObject(this);
}

QICDGeoCoordObjectMessageField::~QICDGeoCoordObjectMessageField()
{
    // First no more events, then the editors go.
    if (_field)
        _field->unregisterUiObject(this);
    while (!_editors.isEmpty())
        removeObj(_editors.front());
}

void QICDGeoCoordObjectMessageField::appendObj(QICDGeoCoordObject* editor)
{
    if (editor == nullptr || _editors.contains(editor))
        return;
    if (QLineEdit* edit = editor->lineEdit())
        connect(edit, &QLineEdit::textChanged, editor, &QICDGeoCoordObject::onTextChanged, Qt::UniqueConnection);
    connect(editor, &QICDGeoCoordObject::valueChanged, this, &QICDGeoCoordObjectMessageField::assignValue,
            Qt::UniqueConnection);
    if (_field)
        editor->setEntryName(QString::fromStdString(_field->getName()));
    // The panel offers Commit and Revert while the user types an angle, and
    // ends the edit before either acts.
    editor->tellOpenEdits();
    _editors.append(editor);
}

void QICDGeoCoordObjectMessageField::removeObj(QICDGeoCoordObject* editor)
{
    if (_editors.removeAll(editor) > 0)
        delete editor;
}

void QICDGeoCoordObjectMessageField::updateUi()
{
    double value = 0;
    if (_field == nullptr || !_field->getAsDouble(&value))
        return;
    for (QICDGeoCoordObject* editor : _editors)
        if (std::fabs(editor->value() - value) > 0.000001)
            editor->setValue(value);
}

// The angle an editor read at the end of its edit, given to the field as
// setField gives it a text: the number's shortest text, read and rounded
// by the field. A value the field refuses is told beside the editor, which
// shows the field's value again.
void QICDGeoCoordObjectMessageField::assignValue(double value)
{
    if (_field == nullptr)
        return;
    char digits[64];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    const std::string text(digits, end.ptr);
    if (_field->set(text)) {
        if (!_field->isReserved())
            emit valueChanged();
        return;
    }
    emit errorOnSet();
    auto* editor = qobject_cast<QICDGeoCoordObject*>(sender());
    double kept = 0;
    if (editor == nullptr || !_editors.contains(editor) || !_field->getAsDouble(&kept))
        return;
    if (QLineEdit* edit = editor->lineEdit())
        QICDTypedEntry::tellRefusal(edit, QString::fromStdString(_field->getName()),
                                    QString::fromStdString(_field->get()));
    editor->setValue(kept);
}

bool QICDGeoCoordObjectMessageField::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    const bool accepted = ICDUiObject::consumeICDEvent(event, sequence);
    if (accepted && event == ICD_EVENT_UPDATEUI)
        QMetaObject::invokeMethod(this, "updateUi", Qt::QueuedConnection);
    return accepted;
}
