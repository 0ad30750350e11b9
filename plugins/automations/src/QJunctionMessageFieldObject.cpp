#include "QJunctionMessageFieldObject.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QToolButton>

#include <iostream>
#include <memory>
#include <mutex>
#include <type_traits>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "JuntionToolTip.h"
#include "QCustomICDNumericMessageField.h"
#include "QICDFieldSpinBox.h"
#include "QICDFieldValueProbe.h"
#include "QICDFormWriter.h"
#include "QICDMessageBox.h"
#include "QICDObjectMessageField.h"
#include "QWidgetFindAndReplace.h"
#include "icdvaluetraits.h"

QList<ICDGenericMessageField*> QJunctionMessageFieldObject::_global_used;

const QStringList QJunctionMessageFieldObject::LABELS = {"name", "type", "encoding", "min",
                                                         "max", "weight", "offsetvalue", "default"};

namespace {

const char* const KIND = "JunctionMessageField";

// The widgets of one input's row, in the order they are swapped.
enum RowWidget { NameLabel, UnitLabel, ValueWidget };

ICDGenericMessageField* fieldOf(const QVariant& data)
{
    return static_cast<ICDGenericMessageField*>(data.value<void*>());
}

// A number text for a T: floating-point text for double, base-10 integer
// text otherwise; 0 when it does not read or does not fit T (at the system's
// width of long). `read`, when given, tells which.
template <class T>
T numberOf(const QString& text, bool* read = nullptr)
{
    using Traits = icd_value_traits<T>;
    bool ok = false;
    T value = T(0);
    if constexpr (std::is_floating_point_v<T>) {
        const double number = text.toDouble(&ok);
        if (ok)
            value = static_cast<T>(number);
    } else if constexpr (Traits::is_signed) {
        const qlonglong number = text.toLongLong(&ok, 10);
        ok = ok && number >= static_cast<qlonglong>(Traits::min()) && number <= static_cast<qlonglong>(Traits::max());
        if (ok)
            value = static_cast<T>(number);
    } else {
        const qulonglong number = text.toULongLong(&ok, 10);
        ok = ok && number <= static_cast<qulonglong>(Traits::max());
        if (ok)
            value = static_cast<T>(number);
    }
    if (read != nullptr)
        *read = ok;
    return value;
}

// What of a junction's texts its joined field of type T cannot take: number
// texts that are no T (the run takes 0 for them), and a range or a first
// value beyond what the inputs' bits, joined, carry (such a value never
// reaches the inputs).
template <class T>
QStringList beyondJoined(const QList<ICDGenericMessageField*>& inputs, const QMap<QString, QString>& texts)
{
    QStringList found;
    const QString type = texts.value("type");
    T numbers[4] = {};
    const char* const labels[4] = {"min", "max", "weight", "offsetvalue"};
    for (int i = 0; i < 4; ++i) {
        const QString text = texts.value(labels[i]);
        bool read = false;
        numbers[i] = numberOf<T>(text, &read);
        if (!text.isEmpty() && !read)
            found << QString("%1 %2 is not a %3 number; the junction takes 0").arg(labels[i], text, type);
    }
    unsigned long long total = 0;
    for (ICDGenericMessageField* input : inputs)
        total += input->getLength();
    // Refused when it runs (a box tells it), or nothing to carry.
    if (numbers[2] == T(0) || total == 0 || total > QCustomICDNumericMessageField<T>::kMaxWidth)
        return found;
    ICDNumericMessageField<T> joinedBits(0, static_cast<unsigned int>(total), "joined", numbers[0], numbers[1],
                                         numbers[2], numbers[3], false);
    const double min = joinedBits.getBoundMin();
    const double max = joinedBits.getBoundMax();
    // The ends as the joined field shows them (a 64-bit top does not
    // survive a double).
    const auto endText = [&joinedBits](double end) {
        return QString::fromStdString(
            joinedBits.textOfValue(icd_numeric_detail::boundFrom<T>(static_cast<long double>(end))));
    };
    const QString holds =
        QString("what the joined bits of '%1' hold (%2 to %3)").arg(texts.value("name"), endText(min), endText(max));
    const auto tell = [&](const char* label, const QString& text, double value) {
        if (!(value >= min && value <= max))
            found << QString("%1 %2 lies beyond %3").arg(label, text, holds);
    };
    for (int i = 0; i < 2; ++i)
        if (!texts.value(labels[i]).isEmpty())
            tell(labels[i], texts.value(labels[i]), static_cast<double>(numbers[i]));
    bool read = false;
    const double initial = texts.value("default").toDouble(&read);
    if (read)
        tell("default", texts.value("default"), initial);
    return found;
}

// The joined field of type T, or null for a weight of 0 (no transcoder
// takes it).
template <class T>
ICDGenericMessageField* joined(const QList<ICDGenericMessageField*>& inputs, const QMap<QString, QString>& values,
                               bool readOnly)
{
    const T weight = numberOf<T>(values.value("weight"));
    if (weight == T(0))
        return nullptr;
    using Field = QCustomICDNumericMessageField<T>;
    return new Field(typename Field::Inputs(inputs.begin(), inputs.end()), values.value("name").toUtf8().toStdString(),
                                                numberOf<T>(values.value("min")), numberOf<T>(values.value("max")),
                                                weight, numberOf<T>(values.value("offsetvalue")), readOnly);
}

// The joined field of the inputs that the texts describe; null when the
// type or the values are not supported.
ICDGenericMessageField* joinedField(const QList<ICDGenericMessageField*>& inputs, const QMap<QString, QString>& values,
                                    bool readOnly)
{
    // The joined value passes through one 64-bit number.
    unsigned long long total = 0;
    for (ICDGenericMessageField* input : inputs)
        total += input->getLength();
    if (total > 64)
        return nullptr;
    const QString type = values.value("type");
    if (type == "double") return joined<double>(inputs, values, readOnly);
    if (type == "short") return joined<short>(inputs, values, readOnly);
    if (type == "ushort") return joined<unsigned short>(inputs, values, readOnly);
    if (type == "int") return joined<int>(inputs, values, readOnly);
    if (type == "uint") return joined<unsigned int>(inputs, values, readOnly);
    if (type == "long") return joined<long>(inputs, values, readOnly);
    if (type == "ulong") return joined<unsigned long>(inputs, values, readOnly);
    if (type == "long64") return joined<long long>(inputs, values, readOnly);
    if (type == "ulong64") return joined<unsigned long long>(inputs, values, readOnly);
    return nullptr;
}

// A joined field holds, shows and reads its numbers as its numeric base
// does: its spin box shows the field's own text of a value, as the form's do.
[[maybe_unused]] const bool joinedFieldsShowTheirOwnText = [] {
#define QCUSTOM_NUMERIC_FIELD_PROBED(T) \
    QICDFieldValueProbe::alsoFor(typeid(QCustomICDNumericMessageField<T>), typeid(ICDNumericMessageField<T>));
    QCUSTOM_NUMERIC_FIELD_TYPES(QCUSTOM_NUMERIC_FIELD_PROBED)
#undef QCUSTOM_NUMERIC_FIELD_PROBED
    return true;
}();

// What an enabled junction puts into its inputs' bits when the bus first
// starts: a copy of its accepted settings, which the dispatcher thread reads.
struct StartValue {
    ICDMessage* message = nullptr;
    QList<ICDGenericMessageField*> inputs;
    QMap<QString, QString> values;
};

std::mutex startValuesLock;
QMap<const QJunctionMessageFieldObject*, StartValue>& startValues()
{
    static QMap<const QJunctionMessageFieldObject*, StartValue> values;
    return values;
}

}  // namespace

QJunctionMessageFieldObject::QJunctionMessageFieldObject(ICDMessage* message, QWidget* parent)
    : QAutomationObject(message, nullptr, parent)
{
    setHelpText(QStringList{"It joins two or more message-fields into new one following current endianness policy.",
                            "Operations:",
                            "   - Select field from combobox and press button + to add (fields must be of same type)",
                            "   - Fill the property of the new field"}
                    .join("\n"));
    connect(this, &QJunctionMessageFieldObject::inputsChanged, this,
            &QJunctionMessageFieldObject::updateInputFieldsComboBox);
    connect(this, &QAutomationObject::enabledChanged, this, &QJunctionMessageFieldObject::noteStartValue);

    QWidget* chooser = makeFieldChooser();
    _junctions_list = new QListWidget(this);
    _junctions_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_junctions_list, &QListWidget::customContextMenuRequested, this,
            &QJunctionMessageFieldObject::showJunctionsContextMenu);

    auto* numbers = new QDoubleValidator(this);
    for (const QString& label : LABELS) {
        auto* edit = new QLineEdit(this);
        if (label != "name" && label != "type" && label != "encoding")
            edit->setValidator(numbers);
        _editors.insert(label, edit);
        _values.insert(label, QString());
    }
    _type_edit = _editors.value("type");
    _type_edit->setReadOnly(true);
    if (message->isRequestType())
        _editors.value("default")->setEnabled(false);

    _attributes.append({QString(), chooser});
    _attributes.append({"junctions", _junctions_list});
    for (const QString& label : LABELS)
        _attributes.append({label, _editors.value(label)});
    updateUi();
}

QWidget* QJunctionMessageFieldObject::makeFieldChooser()
{
    auto* box = new QGroupBox("Field", this);
    auto* row = new QHBoxLayout(box);
    _fields_combo = new QComboBox(box);
    updateInputFieldsComboBox();
    auto* button = new QToolButton(box);
    _add_action = new QAction("+", button);
    button->setDefaultAction(_add_action);
    button->setStyleSheet("font-style: bold");
    connect(_add_action, &QAction::triggered, this, &QJunctionMessageFieldObject::addInput);
    row->addWidget(_fields_combo);
    row->addWidget(button);
    return box;
}

QJunctionMessageFieldObject::~QJunctionMessageFieldObject()
{
    {
        std::lock_guard<std::mutex> lock(startValuesLock);
        startValues().remove(this);
    }
    onStop();
    // The inputs being edited are the accepted ones once the dialog closed;
    // both are given back, so no field stays taken by a junction gone.
    for (ICDGenericMessageField* input : _inputs + _accepted_inputs)
        _global_used.removeAll(input);
    _inputs.clear();
    _accepted_inputs.clear();
}

int QJunctionMessageFieldObject::exec()
{
    updateInputFieldsComboBox();
    return QDialog::exec();
}

QString QJunctionMessageFieldObject::name() const { return KIND; }

bool QJunctionMessageFieldObject::isUnique() { return false; }

QICDObjectMessageField* QJunctionMessageFieldObject::binder() const { return _binder.data(); }

// ---------------------------------------------------------------- choosing inputs

void QJunctionMessageFieldObject::updateInputFieldsComboBox()
{
    _fields_combo->clear();
    for (unsigned int i = 0; i < _message->size(); ++i) {
        ICDGenericMessageField* field = _message->getMessageField(i);
        if (field == nullptr || JoinedMessageField::isJoined(field))
            continue;
        const bool givenUp = _accepted_inputs.contains(field) && !_inputs.contains(field);
        if (!_global_used.contains(field) || givenUp)
            _fields_combo->addItem(QString::fromStdString(field->getName()), QVariant::fromValue<void*>(field));
    }
}

void QJunctionMessageFieldObject::addInput()
{
    ICDGenericMessageField* field = fieldOf(_fields_combo->currentData());
    if (field == nullptr)
        return;
    const QString type = QString::fromStdString(field->getFieldType());
    if (_type_edit->text().isEmpty())
        _type_edit->setText(type);
    if (!_inputs.contains(field) && type == _type_edit->text())
        _inputs.append(field);
    updateJunctions(true);
}

void QJunctionMessageFieldObject::updateJunctions(bool fill)
{
    updateInputFieldsComboBox();
    _junctions_list->clear();
    unsigned long long first = 0;
    for (ICDGenericMessageField* input : _inputs) {
        const unsigned long long width = input->getLength();
        _junctions_list->addItem(QString("[%1:%2]\t%3")
                                     .arg(first)
                                     .arg(static_cast<long long>(first + width) - 1)
                                     .arg(QString::fromStdString(input->getName())));
        if (fill) {
            if (first == 0)
                _editors.value("weight")->setText(QString("%1").arg(input->getBitWeigth()));
            _editors.value("min")->setText(QString("%1").arg(input->getRangeMin()));
            _editors.value("max")->setText(QString("%1").arg(input->getRangeMax()));
        }
        first += width;
    }
    _changed = true;
}

void QJunctionMessageFieldObject::fillJunctionsMenu(QMenu* menu)
{
    const int row = _junctions_list->currentRow();
    const int count = _junctions_list->count();
    if (row > 0)
        connect(menu->addAction("Mode Up"), &QAction::triggered, this, [this, row] { moveInput(row, row - 1); });
    if (row >= 0 && row < count - 1)
        connect(menu->addAction("Mode Down"), &QAction::triggered, this, [this, row] { moveInput(row, row + 1); });
    connect(menu->addAction("Remove"), &QAction::triggered, this, [this, row] { removeInput(row); });
}

void QJunctionMessageFieldObject::showJunctionsContextMenu(const QPoint& pos)
{
    if (_junctions_list->count() == 0)
        return;
    QMenu menu(this);
    fillJunctionsMenu(&menu);
    menu.exec(_junctions_list->mapToGlobal(pos));
}

void QJunctionMessageFieldObject::moveInput(int from, int to)
{
    if (from >= 0 && from < _inputs.size() && to >= 0 && to < _inputs.size())
        _inputs.move(from, to);
    updateJunctions(true);
}

void QJunctionMessageFieldObject::removeInput(int row)
{
    if (row >= 0 && row < _inputs.size()) {
        _inputs.removeAt(row);
        if (_inputs.isEmpty())
            _type_edit->clear();
    }
    updateJunctions(true);
}

// ---------------------------------------------------------------- accept, cancel, share

void QJunctionMessageFieldObject::onAccepted()
{
    for (const QString& label : LABELS)
        _values[label] = _editors.value(label)->text();
    syncUsed(false);
    for (ICDGenericMessageField* field : _global_used)
        std::cerr << "@INFO: LAST " << field->getName() << std::endl;
    noteStartValue();
}

void QJunctionMessageFieldObject::noteStartValue()
{
    std::lock_guard<std::mutex> lock(startValuesLock);
    if (_enabled && !holdsValuesNotTaken() && !_values.value("default").isEmpty() && !_accepted_inputs.isEmpty())
        startValues().insert(this, {_message, _accepted_inputs, _values});
    else
        startValues().remove(this);
}

// The junctions run on the GUI thread once the bus has started, while the
// dispatcher already sends frames: without this, a periodic message's first
// frames would carry the inputs' own values. A joined field made here for
// the moment (in no message, seen by nobody) puts each default into the
// inputs' bits, as the run does later once more.
void QJunctionMessageFieldObject::commitDefaultsBeforeFirstFrame()
{
    QList<StartValue> due;
    {
        std::lock_guard<std::mutex> lock(startValuesLock);
        due = startValues().values();
    }
    for (const StartValue& start : due) {
        std::unique_ptr<ICDGenericMessageField> field(
            joinedField(start.inputs, start.values, start.message->isRequestType()));
        if (field && field->set(start.values.value("default").toUtf8().toStdString()))
            start.message->commitSingleField(field.get());
    }
}

void QJunctionMessageFieldObject::onRejected()
{
    // Putting the accepted settings back is no edit: the changed mark stays
    // as the edits before left it.
    const bool changed = _changed;
    for (const QString& label : LABELS)
        _editors.value(label)->setText(_values.value(label));
    syncUsed(true);
    updateJunctions(false);
    _changed = changed;
}

void QJunctionMessageFieldObject::syncUsed(bool revert)
{
    if (revert) {
        _inputs = _accepted_inputs;
    } else {
        for (ICDGenericMessageField* field : _accepted_inputs + _inputs) {
            if (!_accepted_inputs.contains(field))
                _global_used.append(field);
            if (!_inputs.contains(field))
                _global_used.removeAll(field);
        }
        _accepted_inputs = _inputs;
    }
    emit inputsChanged();
}

// ---------------------------------------------------------------- saving and restoring

QString QJunctionMessageFieldObject::valueof(QWidget* widget)
{
    if (widget == _junctions_list) {
        QStringList names;
        for (ICDGenericMessageField* input : _inputs)
            names << QString::fromStdString(input->getName());
        return names.join("|");
    }
    for (QLineEdit* edit : _editors)
        if (widget == edit)
            return edit->text();
    return QString();
}

bool QJunctionMessageFieldObject::setValueof(QWidget* widget, QString value)
{
    if (widget == _junctions_list && _message != nullptr) {
        _inputs.clear();
        QStringList skipped;
        for (const QString& name : value.split("|")) {
            const std::string wanted = name.toUtf8().toStdString();
            ICDGenericMessageField* field = _message->findMessageField(wanted);
            if (field == nullptr) {
                std::cerr << "ERROR: field does not exists" << std::endl;
                skipped << QString("names no field '%1' in message '%2'")
                               .arg(name, QString::fromStdString(_message->getName()));
            } else if (JoinedMessageField::isJoined(field)) {
                std::cerr << "ERROR: field " << wanted
                          << " is joined by a junction: only the message's own fields can be joined" << std::endl;
                skipped << QString("names field '%1', which a junction joins").arg(name);
            } else if (_global_used.contains(field)) {
                std::cerr << "ERROR: field " << wanted << " already used ..." << std::endl;
                skipped << QString("names field '%1', which another junction joins").arg(name);
            } else {
                _inputs.append(field);
                _changed = true;
            }
        }
        syncUsed(false);
        updateJunctions(false);
        // Joined without the names it could not take, the junction would
        // carry other bits than the file means: it keeps the file's text,
        // and does not run.
        if (valueof(_junctions_list) != value)
            keepNotTaken(_junctions_list, value,
                         skipped.join(", ") + "; it is kept as written and the junction does not run");
    }
    for (QLineEdit* edit : _editors)
        if (widget == edit) {
            edit->setText(value);
            _changed = true;
        }
    return _changed;
}

// ---------------------------------------------------------------- run and stop

QStringList QJunctionMessageFieldObject::valuesBeyondTarget()
{
    // The texts shown: what the next run accepts and takes.
    QMap<QString, QString> texts;
    for (const QString& label : LABELS)
        texts.insert(label, _editors.value(label)->text());
    const QString type = texts.value("type");
    if (type == "double") return beyondJoined<double>(_inputs, texts);
    if (type == "short") return beyondJoined<short>(_inputs, texts);
    if (type == "ushort") return beyondJoined<unsigned short>(_inputs, texts);
    if (type == "int") return beyondJoined<int>(_inputs, texts);
    if (type == "uint") return beyondJoined<unsigned int>(_inputs, texts);
    if (type == "long") return beyondJoined<long>(_inputs, texts);
    if (type == "ulong") return beyondJoined<unsigned long>(_inputs, texts);
    if (type == "long64") return beyondJoined<long long>(_inputs, texts);
    if (type == "ulong64") return beyondJoined<unsigned long long>(_inputs, texts);
    return QStringList();  // the run refuses it with a box
}

void QJunctionMessageFieldObject::onExecute()
{
    onStop();
    if (!_enabled || holdsValuesNotTaken()) {
        _changed = false;
        return;
    }
    onAccepted();
    _virtual_field = makeVirtualField();
    if (_virtual_field == nullptr) {
        critical("Unsupported type or values");
    } else {
        // The default is the joined field's first value; one its inputs'
        // bits cannot carry is refused with its line.
        const QString initial = _values.value("default");
        const bool initialTaken = !initial.isEmpty() && _virtual_field->set(initial.toUtf8().toStdString());
        if (!_message->addMessageField(_virtual_field)) {
            critical("Fail on append virtual field");
            delete _virtual_field;
            _virtual_field = nullptr;
            _changed = false;
            return;
        }
        swapInputWidgets();
        // Into the inputs' bits at once, so that the next frame carries it.
        if (initialTaken)
            _message->commitSingleField(_virtual_field);
    }
    commitInputs();
    if (_virtual_field != nullptr)
        showWhatTheInputsCarry();
    _changed = false;
}

// The joined field takes what its inputs' bits carry in the message's
// committed bytes, the frames' bytes: the default committed (no change
// then), or without one the inputs' own values. Nothing is left to commit.
void QJunctionMessageFieldObject::showWhatTheInputsCarry()
{
    std::vector<unsigned char> bytes = _message->getCommittedBytes();
    ICDRawData committed;
    committed.data = bytes.data();
    committed.length = bytes.size();
    dynamic_cast<JoinedMessageField&>(*_virtual_field).takeCarried(committed);
    _virtual_field->flushPendingChanges();
    _message->sendICDEvent(ICD_EVENT_UPDATEUI);
}

ICDGenericMessageField* QJunctionMessageFieldObject::makeVirtualField() const
{
    return joinedField(_inputs, _values, _message->isRequestType());
}

// The first input's name label, unit label and value widget give way to the
// joined field's; the other inputs' ones are hidden. The widgets are looked
// for in the message's own frames only: labels are named after the field
// alone, and other messages may have fields of the same name.
void QJunctionMessageFieldObject::swapInputWidgets()
{
    const QList<QWidget*> frames = QWidgetFindAndReplace::messageFrames(_message);
    const QString object = QString::fromStdString(_message->getAbstractObjectName());
    for (int i = 0; i < _inputs.size(); ++i) {
        const QString u = QString::fromStdString(_inputs[i]->getUiIdentifierName());
        const QStringList prefixes = {u + "_name", u + "_unit",
                                      object + u + QString::fromLatin1(QICDFormWriter::FIELD_TAG)};
        for (int kind = NameLabel; kind <= ValueWidget; ++kind) {
            auto* swap = new QWidgetFindAndReplace(prefixes[kind], frames);
            _swaps.append(swap);
            if (i == 0) {
                swapFirstInput(swap, kind);
            } else {
                for (QWidget* found : swap->_found.keys())
                    swap->replace(found, nullptr);
            }
        }
    }
    _message->sendICDEvent(ICD_EVENT_UPDATEUI);
}

void QJunctionMessageFieldObject::swapFirstInput(QWidgetFindAndReplace* swap, int kind)
{
    const QString v = QString::fromStdString(_virtual_field->getUiIdentifierName());
    const QString object = QString::fromStdString(_message->getAbstractObjectName());
    for (QWidget* found : swap->_found.keys()) {
        QWidget* parent = found->parentWidget();
        QWidget* made = nullptr;
        if (kind == NameLabel) {
            made = new QLabel(QString::fromStdString(_virtual_field->getName()), parent);
            made->setObjectName(QString("%1_name").arg(v));
        } else if (kind == UnitLabel) {
            made = new QLabel(QString::fromStdString(_virtual_field->getUnit()), parent);
            made->setObjectName(QString("%1_unit").arg(v));
        } else {
            // The form's own double spin box, which shows the field's text.
            auto* spin = new QICDFieldSpinBox(parent);
            spin->setMinimumWidth(150);
            spin->setObjectName(object + v + QString::fromLatin1(QICDFormWriter::FIELD_TAG) + "numeric");
            made = spin;
        }
        _made.append(made);
        swap->replace(found, made);
        if (kind == ValueWidget)
            bindSpinBox(parent, made);
    }
}

void QJunctionMessageFieldObject::bindSpinBox(QWidget* parent, QWidget* spinBox)
{
    delete _binder.data();
    _binder = new QICDObjectMessageField(_virtual_field, parent);
    _binder->message = _message;
    _binder->appendUiElement(spinBox);
    // The joined field has no bits of its own: its ends are what its
    // inputs' bits carry, not its declared range (a value beyond that range
    // is shown as held, never clamped). The binder showed the value within
    // the range it set; the value it showed is put back, quietly: it is the
    // field's already.
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(spinBox)) {
        const QSignalBlocker quiet(spin);
        spin->setRange(_virtual_field->getBoundMin(), _virtual_field->getBoundMax());
        spin->setValue(QString::fromStdString(_virtual_field->get()).toDouble());
    }
    auto* tip = new JuntionToolTip(spinBox, _inputs);
    _tool_tips.append(tip);
    _virtual_field->registerUiObject(tip);
}

void QJunctionMessageFieldObject::commitInputs()
{
    for (ICDGenericMessageField* input : _inputs) {
        _message->commitSingleField(input);
        _message->sendICDEvent(ICD_EVENT_UPDATEUI);
    }
}

void QJunctionMessageFieldObject::onStop()
{
    if (_virtual_field != nullptr) {
        // The binder and the tool tips leave the field while it exists; once
        // the message has let the field go, nothing calls it again.
        delete _binder.data();
        _binder = nullptr;
        for (JuntionToolTip* tip : _tool_tips) {
            _virtual_field->unregisterUiObject(tip);
            delete tip;
        }
        _tool_tips.clear();
        _message->removeMessageField(_virtual_field);
        delete _virtual_field;
        for (QWidgetFindAndReplace* swap : _swaps)
            delete swap;  // restores its widgets
        _swaps.clear();
        // Out of the form now, hidden and parentless.
        for (const QPointer<QWidget>& made : _made)
            delete made.data();
        _made.clear();
    }
    _virtual_field = nullptr;
}

void QJunctionMessageFieldObject::critical(const QString& text)
{
    QICDMessageBox::message(this, KIND, text, QMessageBox::Critical, QMessageBox::Ok);
}
