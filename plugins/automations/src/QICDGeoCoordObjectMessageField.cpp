#include "QICDGeoCoordObjectMessageField.h"

#include <QLineEdit>

#include <cmath>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "QICDGeoCoordObject.h"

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

void QICDGeoCoordObjectMessageField::assignValue(double value)
{
    if (!_field->set(value))
        emit errorOnSet();
    else if (!_field->isReserved())
        emit valueChanged();
}

bool QICDGeoCoordObjectMessageField::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    const bool accepted = ICDUiObject::consumeICDEvent(event, sequence);
    if (accepted && event == ICD_EVENT_UPDATEUI)
        QMetaObject::invokeMethod(this, "updateUi", Qt::QueuedConnection);
    return accepted;
}
