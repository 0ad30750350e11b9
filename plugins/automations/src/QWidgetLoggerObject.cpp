#include "QWidgetLoggerObject.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>

#include <iostream>

#include "FieldWidgetStem.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QICDLoggerObjectMessageField.h"
#include "QICDObjectMessageField.h"
#include "QWidgetFindAndReplace.h"

QWidgetLoggerObject::QWidgetLoggerObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent)
    : QAutomationObject(message, field, parent)
{
    setHelpText(QStringList{"It is availlable for read only string fields. ",
                            "It uses a textarea widget as a logger. if widget is of a different form types is "
                            "replaced.",
                            "It appends incoming messages instead of replace it"}
                    .join("\n"));
    _prefix = fieldWidgetStem(message, field);

    _preview = new QGroupBox("Preview", this);
    auto* row = new QHBoxLayout(_preview);
    _preview_area = new QPlainTextEdit("hello world", _preview);
    row->addWidget(_preview_area);
    _style_editor = new QTextEdit(this);
    // The preview wears the style sheet as it is typed.
    connect(_style_editor, &QTextEdit::textChanged, this, [this] {
        _preview_area->setStyleSheet(_style_editor->toPlainText());
        onValueChanged(QString());
    });

    _attributes.append({"Stylesheet", _style_editor});
    _attributes.append({"", _preview});
    updateUi();
}

QWidgetLoggerObject::~QWidgetLoggerObject()
{
    std::cout << "QWidgetLoggerObject::~QWidgetLoggerObject()" << std::endl;
    onStop();
}

QString QWidgetLoggerObject::name() const { return "WidgetLogger"; }

QString QWidgetLoggerObject::valueof(QWidget* widget)
{
    return widget == _style_editor ? _style_editor->toPlainText() : QString();
}

bool QWidgetLoggerObject::setValueof(QWidget* widget, QString value)
{
    if (widget != _style_editor)
        return false;
    _style_editor->setPlainText(value);
    _changed = true;
    return true;
}

void QWidgetLoggerObject::onAccepted() { _accepted_style = valueof(_style_editor); }

void QWidgetLoggerObject::onRejected()
{
    // Only an edited text is put back: setting the same text again would
    // count as an edit.
    if (valueof(_style_editor) != _accepted_style)
        setValueof(_style_editor, _accepted_style);
}

QICDObjectMessageField* QWidgetLoggerObject::getObjectMessageField()
{
    if (!_form_binder.isNull())
        return _form_binder.data();
    const std::vector<QICDObjectMessageField*> binders = _field->uiObjectsOf<QICDObjectMessageField>();
    if (binders.empty())
        return nullptr;
    _form_binder = binders.front();
    return binders.front();
}

void QWidgetLoggerObject::onExecute()
{
    // A logger taken off by onStop (the record switching to another kind and
    // back) is applied again although nothing changed.
    const bool offButEnabled = _enabled && !isApplied();
    if (!_changed && !offButEnabled)
        return;
    onStop();
    if (!_enabled) {
        _changed = false;
        return;
    }
    _finder = new QWidgetFindAndReplace(_prefix, QWidgetFindAndReplace::messageFrames(_message));
    for (QWidget* found : _finder->_found.keys()) {
        if (_log_binder.isNull())
            _log_binder = new QICDLoggerObjectMessageField(_message, _field, found->parentWidget());
        QWidget* area = logAreaFor(found);
        if (area == nullptr)
            continue;
        if (!_accepted_style.isEmpty())
            area->setStyleSheet(_accepted_style);
        _log_binder->appendTextEdit(area);
    }
    _changed = false;
}

// A text area of the form is taken over from the form's binder; any other
// widget is replaced by a new plain-text area.
QWidget* QWidgetLoggerObject::logAreaFor(QWidget* found)
{
    const QString className = QString::fromLatin1(found->metaObject()->className());
    if (className.compare("QPlainTextEdit", Qt::CaseInsensitive) == 0 ||
        className.compare("QTextEdit", Qt::CaseInsensitive) == 0) {
        found->setContextMenuPolicy(Qt::DefaultContextMenu);
        if (QICDObjectMessageField* binder = getObjectMessageField())
            binder->removeUiElement(found);
        _taken.append(found);
        return found;
    }
    auto* area = new QPlainTextEdit(found->parentWidget());
    area->setObjectName(_prefix + "__" + name() + "__textArea");
    if (!_finder->replace(found, area)) {
        delete area;
        return nullptr;
    }
    _made.append(area);
    return area;
}

void QWidgetLoggerObject::onStop()
{
    QICDObjectMessageField* binder = getObjectMessageField();
    for (const QPointer<QWidget>& area : _taken)
        if (!area.isNull() && binder != nullptr)
            binder->appendUiElement(area.data());
    _taken.clear();
    // The field's own widgets come back; the areas made come back detached
    // from the form and are ours to dispose of (unless the form took them
    // with it).
    delete _finder;
    _finder = nullptr;
    delete _log_binder.data();
    _log_binder = nullptr;
    for (const QPointer<QWidget>& area : _made)
        delete area.data();
    _made.clear();
}
