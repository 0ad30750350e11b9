/*
 * Lets the user show a numeric message field as a geographic coordinate, by swapping the field's
 * widgets in the form for coordinate editors. Three choosers feed onAnyChange, which puts them
 * together in _current and rebuilds the preview. onAccepted copies _current to _accepted and
 * onRejected sets the choosers back from it, so the form is built from accepted choices and not
 * from those being tried out. onExecute does the swap when _changed is set, and restore undoes it,
 * both before each new swap and on destruction.
 */
#include "QWidgetGeoCoordsObject.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QStringList>

#include <iostream>

#include "FieldWidgetStem.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QWidgetFindAndReplace.h"

namespace {

bool operator!=(const QICDGeoCoordObject::Configuration& a, const QICDGeoCoordObject::Configuration& b)
{
    return a.type != b.type || a.format != b.format || a.output != b.output;
}

// Looks an item up by its data, not its position. Data that no item has gives index -1, and the
// chooser then keeps its selection.
void selectData(QComboBox* chooser, int data)
{
    const int index = chooser->findData(data);
    if (index >= 0)
        chooser->setCurrentIndex(index);
}

}  // namespace

QWidgetGeoCoordsObject::QWidgetGeoCoordsObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent)
    : QAutomationObject(message, field, parent)
{
    setHelpText(QStringList{"It returns a widget which manages the input data in terms of geographic coordinate.",
                            "Input can be set as:", "- Type:", "     - Latitude", "     - Longitude", "- Format:",
                            "     - Degrees", "     - Radiants", "- Output ( Degrees only)", "     - degrees",
                            "     - degrees, minutes", "     - degrees, minutes, seconds"}
                    .join("\n"));
    _prefix = fieldWidgetStem(message, field);

    // The item texts are what valueof returns and setValueof is given to look for, while the
    // numbers beside them go into the configuration. Rewording a text therefore changes which
    // stored values still match.
    _type = chooser("Type", {{"<select>", QICDGeoCoordObject::None},
                             {"Longitude", QICDGeoCoordObject::Longitude},
                             {"Latitude", QICDGeoCoordObject::Latitude}});
    _format = chooser("Format", {{"Degrees", QICDGeoCoordObject::DegreesOnly},
                                 {"Degrees Minutes", QICDGeoCoordObject::DegreesMinutes},
                                 {"Degrees Minutes Seconds", QICDGeoCoordObject::DegreesMinutesSeconds}});
    _output = chooser("Output", {{"Degrees", QICDGeoCoordObject::Degrees},
                                 {"Radiants", QICDGeoCoordObject::Radiants}});

    _preview = new QGroupBox("Preview", this);
    auto* row = new QHBoxLayout(_preview);
    row->addWidget(new QLabel(QString::fromStdString(field->getName()), _preview));
    row->addWidget(new QWidget(_preview));  // where the preview editor goes
    _result = new QLabel(_preview);
    row->addWidget(_result);
    _attributes.append({"", _preview});

    // Connected only now because onAnyChange reads all three choosers and writes to _result.
    // Adding the first item to an empty combo box already moves its index from -1 to 0, which
    // would call the slot too early.
    for (QComboBox* c : {_type, _format, _output})
        connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QWidgetGeoCoordsObject::onAnyChange);
    updateUi();
}

QWidgetGeoCoordsObject::~QWidgetGeoCoordsObject()
{
    std::cout << "WidgetGeoCoords::~WidgetGeoCoords()" << std::endl;
    restore();
}

// Also appends the box to _attributes, so the order of the calls in the constructor is the order
// of the rows there.
QComboBox* QWidgetGeoCoordsObject::chooser(const QString& label, const QList<QPair<QString, int>>& items)
{
    auto* box = new QComboBox(this);
    for (const auto& item : items)
        box->addItem(item.first, item.second);
    _attributes.append({label, box});
    return box;
}

QString QWidgetGeoCoordsObject::name() const { return "WidgetGeoCoordinate"; }

QString QWidgetGeoCoordsObject::valueof(QWidget* widget)
{
    for (QComboBox* c : {_type, _format, _output})
        if (widget == c)
            return c->currentText();
    return QString();
}

bool QWidgetGeoCoordsObject::setValueof(QWidget* widget, QString value)
{
    for (QComboBox* c : {_type, _format, _output})
        if (widget == c) {
            // A text no item has is kept as the file gives it, and the form
            // stays as it is (onExecute).
            chooseOrKeep(c, value, "the field's widgets stay as they are");
            _changed = true;
            return true;
        }
    return false;
}

void QWidgetGeoCoordsObject::onAnyChange(int)
{
    // Set before the test for None, so that going back to "<select>" also reaches onAccepted. The
    // preview then keeps the editor it had.
    _current = {_type->currentData().toInt(), _format->currentData().toInt(), _output->currentData().toInt()};
    if (_current.type == QICDGeoCoordObject::None)
        return;
    auto* editor = new QICDGeoCoordObject(_current, _preview);
    connect(editor->lineEdit(), &QLineEdit::textChanged, editor, &QICDGeoCoordObject::onTextChanged);
    connect(editor, &QICDGeoCoordObject::valid, _result, &QLabel::setText);

    // The first editor takes the place kept for it, a later one the place
    // of the one before, which goes.
    QLayout* row = _preview->layout();
    // Item 1 of the row is the empty placeholder, between the field's name at 0 and the result
    // label at 2.
    QWidget* before = _preview_editor ? _preview_editor->lineEdit() : row->itemAt(1)->widget();
    // replaceWidget hands back the layout item of the old widget, which the caller then owns.
    // Deleting it frees the item only; the old widget is dealt with below.
    delete row->replaceWidget(before, editor->lineEdit());
    if (_preview_editor != nullptr)
        delete _preview_editor;
    else
        delete before;
    _preview_editor = editor;
}

void QWidgetGeoCoordsObject::onAccepted()
{
    // Compared with the last accepted choices, so changing a chooser and changing it back before
    // accepting does not by itself cause a rebuild.
    if (_current != _accepted)
        _changed = true;
    _accepted = _current;
}

void QWidgetGeoCoordsObject::onRejected()
{
    // Each chooser whose index really moves calls onAnyChange, so _current and the preview follow
    // back step by step.
    selectData(_type, _accepted.type);
    selectData(_format, _accepted.format);
    selectData(_output, _accepted.output);
}

void QWidgetGeoCoordsObject::onStop() {}

void QWidgetGeoCoordsObject::onExecute()
{
    if (!_changed)
        return;
    // Must come before the search, so that the finder meets the field's own widgets and not the
    // editors of an earlier run.
    restore();
    // Another type, format or unit than the file's would show, and write,
    // other angles than it means.
    if (!_enabled || holdsValuesNotTaken()) {
        _changed = false;
        return;
    }
    _finder = new QWidgetFindAndReplace(_prefix, QWidgetFindAndReplace::messageFrames(_message));
    double value = 0;
    // Read once for all the editors. If the field gives no number, they are still put in, but
    // without a value being set.
    const bool read = _field->getAsDouble(&value);
    for (QWidget* found : _finder->_found.keys()) {
        if (_binder.isNull())
            _binder = new QICDGeoCoordObjectMessageField(_field, found->parentWidget());
        // Without a type nothing is replaced, and the widgets found stay in the form.
        if (_accepted.type == QICDGeoCoordObject::None)
            continue;
        // Made without a parent, so it has to be disposed of by hand until the binder takes it. If
        // the replacement fails, it is deleted here.
        auto* editor = new QICDGeoCoordObject(_accepted, nullptr);
        if (read)
            editor->setValue(value);
        QLineEdit* edit = editor->lineEdit();
        edit->setObjectName("__GeoCoord");
        connect(editor, &QICDGeoCoordObject::valid, edit, &QLineEdit::setToolTip);
        if (_finder->replace(found, edit))
            _binder->appendObj(editor);
        else
            delete editor;
    }
    _changed = false;
}

void QWidgetGeoCoordsObject::restore()
{
    // The field's own widgets come back, then the editors go with the binder.
    delete _finder;
    _finder = nullptr;
    delete _binder.data();
    _binder = nullptr;
}
