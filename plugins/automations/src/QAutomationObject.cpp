/*
 * Base dialog for configuring one automation of a message or field, and for moving its settings to
 * and from XML. Subclasses append labelled widgets to _attributes and then call updateUi to lay
 * them out. Apply and pack first call endEdits, which has each box's watcher take over or refuse
 * the typed text. Two maps keyed by widget hold the exceptions: _refused keeps messages about
 * typed entries until they are told again or the dialog finishes, and _not_taken keeps file texts
 * that a widget could not show, to be saved back as written.
 */
#include "QAutomationObject.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QFormLayout>
#include <QTextCursor>

#include <limits>

#include "AutomationsDocument.h"
#include "EditEndWatcher.h"
#include "FieldNumberText.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QICDFieldValueProbe.h"
#include "QICDTypedEntry.h"
#include "SpinBoxValues.h"
#include "Ui_QAutomationObject.h"
#include "icdnumbertext.h"

// The message must not be null. A null field stands for the whole message, and the field's header
// is then hidden.
QAutomationObject::QAutomationObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent)
    : QDialog(parent), ui(new Ui_QAutomationObject), _message(message), _field(field)
{
    ui->setupUi(this);
    ui->label_msg_descr->setText(QString::fromStdString(message->getName()));
    if (field != nullptr) {
        ui->label_field_descr->setText(QString::fromStdString(field->getName()));
        ui->label_type_descr->setText(QString::fromStdString(field->getFieldType()));
        // A field without a range (a string) has its minimum above its
        // maximum: nothing to show.
        const double min = field->getRangeMin();
        const double max = field->getRangeMax();
        if (min <= max)
            ui->label_range_descr->setText(QString("Min: %1, Max: %2")
                                               .arg(QString::number(min, 'g', 6))
                                               .arg(QString::number(max, 'g', 6)));
    } else {
        ui->sub_field->hide();
        ui->headerLayout->removeWidget(ui->sub_field);
        ui->headerLayout->update();
    }
    setWindowTitle("Configure Automations");
    // Return and Enter apply, wherever the focus is (Cancel takes none of
    // them when focused): only Escape and Cancel throw the entries away.
    ui->tail->button(QDialogButtonBox::Apply)->setDefault(true);
    ui->tail->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    connect(ui->tail, &QDialogButtonBox::clicked, this, &QAutomationObject::onClicked);
    // Whatever closed the dialog, what was refused in it is past.
    connect(this, &QDialog::finished, this, [this] { _refused.clear(); });
    // Applied, the dialog's values are the automation's, the file's texts
    // it could not take included: they are saved as shown from then on.
    connect(this, &QDialog::accepted, this, [this] { _not_taken.clear(); });
    // Slots run in the order they were connected, so the kept file texts are dropped before
    // onAccepted takes over the values.
    connect(this, &QDialog::accepted, this, &QAutomationObject::onAccepted);
    connect(this, &QDialog::rejected, this, &QAutomationObject::onRejected);
}

QAutomationObject::~QAutomationObject() { delete ui; }

QString QAutomationObject::name() const { return QString(); }

bool QAutomationObject::isUnique() { return true; }

QString QAutomationObject::valueof(QWidget*) { return QString(); }

// Refuses every widget, so without an override unpack returns false as soon as there is a labelled
// attribute.
bool QAutomationObject::setValueof(QWidget*, QString) { return false; }

void QAutomationObject::setHelpText(QString text)
{
    ui->helpTextEdit->clear();
    ui->helpTextEdit->appendPlainText(text);
    QTextCursor cursor = ui->helpTextEdit->textCursor();
    // With the cursor at the start, a long text is shown from its first line.
    cursor.movePosition(QTextCursor::Start);
    ui->helpTextEdit->setTextCursor(cursor);
}

void QAutomationObject::updateUi()
{
    auto* rows = new QFormLayout();
    for (const Attribute& attribute : _attributes)
        rows->addRow(attribute.label, attribute.widget);
    // A widget that already has a layout does not take another, so call this once, after the last
    // attribute is appended.
    ui->body->setLayout(rows);
    ui->body->updateGeometry();
}

void QAutomationObject::setAutomationEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    // State and mark are set before the signal, so that whoever receives it reads the new state.
    _changed = true;
    emit enabledChanged();
}

void QAutomationObject::onClicked(QAbstractButton* button)
{
    // Must come before tellRefused: text still being typed may only now be refused and enter
    // _refused.
    endEdits();
    if (button == static_cast<QAbstractButton*>(ui->tail->button(QDialogButtonBox::Apply))) {
        if (tellRefused())
            return;
        // With 5 in a box over a setting of 3, Apply stores 5 here and the rejection from close()
        // writes 5 back; Cancel skips this and gets 3 back.
        emit accepted();
    }
    // Closing a shown dialog rejects it, so the values just taken over are
    // shown again, and a Cancel puts the settings back.
    close();
}

void QAutomationObject::onValueChanged(QString) { _changed = true; }

bool QAutomationObject::tellRefused()
{
    for (const Attribute& attribute : _attributes) {
        const auto refused = _refused.constFind(attribute.widget);
        if (refused == _refused.constEnd())
            continue;
        // Told once more, at the box, ready for another entry; a second
        // Apply takes the values shown.
        const QString told = refused.value();
        // Clearing ends the iterator, which is why the text was copied first. It drops all
        // refusals at once, so only the first one in attribute order is told again.
        _refused.clear();
        attribute.widget->setFocus(Qt::OtherFocusReason);
        if (auto* box = qobject_cast<QAbstractSpinBox*>(attribute.widget))
            box->selectAll();
        QICDTypedEntry::tellBeside(attribute.widget, told);
        return true;
    }
    return false;
}

rapidxml::xml_node<>* QAutomationObject::pack(rapidxml::xml_document<>* document)
{
    // Saving takes the shown values over as Apply does, but without emitting accepted, so the
    // texts in _not_taken survive and are written below.
    endEdits();
    onAccepted();
    return packShown(document);
}

rapidxml::xml_node<>* QAutomationObject::packShown(rapidxml::xml_document<>* document)
{
    rapidxml::xml_node<>* attributes = AutomationsDocument::element(document, AutomationsDocument::ATTRIBUTES);
    for (const Attribute& attribute : _attributes) {
        // The label is the key in the file, so an attribute without one is neither saved nor
        // loaded.
        if (attribute.label.isEmpty())
            continue;
        // A kept file text wins over the widget's value. If the file said "Fast" and the chooser
        // offers only "Slow", "Fast" is saved again.
        const auto notTaken = _not_taken.constFind(attribute.widget);
        const QString value = notTaken != _not_taken.constEnd() ? notTaken->text : valueof(attribute.widget);
        rapidxml::xml_node<>* node = AutomationsDocument::element(document, AutomationsDocument::ATTRIBUTE, value);
        AutomationsDocument::addAttribute(document, node, AutomationsDocument::NAME, attribute.label);
        attributes->append_node(node);
    }
    return attributes;
}

bool QAutomationObject::unpack(rapidxml::xml_node<>* node)
{
    rapidxml::xml_node<>* attributes = node ? node->first_node(AutomationsDocument::ATTRIBUTES) : nullptr;
    if (attributes == nullptr)
        return false;
    // Texts kept from an earlier load must not be saved with this one.
    _not_taken.clear();
    bool all = true;
    for (const Attribute& attribute : _attributes) {
        if (attribute.label.isEmpty())
            continue;
        rapidxml::xml_node<>* value = AutomationsDocument::valueNodeFor(attributes, attribute.label);
        // A missing or refused value does not stop the loop: with one of four missing, the other
        // three are still set and the result is false.
        if (value == nullptr || !setValueof(attribute.widget, AutomationsDocument::elementText(value)))
            all = false;
    }
    return all;
}

QStringList QAutomationObject::valuesNotTaken() const
{
    QStringList told;
    // Goes through the attributes rather than the map, so that the messages come in the dialog's
    // order.
    for (const Attribute& attribute : _attributes) {
        const auto notTaken = _not_taken.constFind(attribute.widget);
        if (notTaken != _not_taken.constEnd())
            told << QString("%1 \"%2\" %3").arg(attribute.label, notTaken->text, notTaken->why);
    }
    return told;
}

void QAutomationObject::keepNotTaken(QWidget* widget, const QString& text, const QString& why)
{
    _not_taken.insert(widget, {text, why});
}

void QAutomationObject::chooseOrKeep(QComboBox* chooser, const QString& text, const QString& effect)
{
    const int index = chooser->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        chooser->setCurrentIndex(index);
        // The choice now stands for the file's text; an older kept text would otherwise be saved
        // in its place.
        _not_taken.remove(chooser);
        return;
    }
    QStringList choices;
    for (int i = 0; i < chooser->count(); ++i)
        choices << chooser->itemText(i);
    // The chooser's current choice stays as it was; only the text is remembered.
    keepNotTaken(chooser, text,
                 QString("is not one of the choices (%1); it is kept as written and %2").arg(choices.join(", "), effect));
}

QSpinBox* QAutomationObject::addCyclesBox()
{
    // Any count the engines take: they compare it as an unsigned 32-bit
    // number, so every non-negative int is a count of ticks.
    auto* box = new QSpinBox(this);
    box->setMaximum(std::numeric_limits<int>::max());
    // Set before the connection below, so that making the box does not mark the automation as
    // changed.
    box->setValue(1);
    connect(box, &QSpinBox::textChanged, this, &QAutomationObject::onValueChanged);
    readWholeEntries(box, "Clock cycles", &QAutomationObject::readAsCount);
    _attributes.append({"Clock cycles", box});
    // Remembered for cyclesBeyond, which skips automations that have no such box.
    _cycles_widget = box;
    return box;
}

// An override has to call cyclesBeyond itself to keep this check.
QStringList QAutomationObject::valuesBeyondTarget()
{
    QStringList found;
    cyclesBeyond(&found);
    return found;
}

// Appends to the caller's list. A count of -1, for instance, would be taken as 4294967295 ticks.
void QAutomationObject::cyclesBeyond(QStringList* found) const
{
    // A file may give a negative count (the box widens for it, so that the
    // file is saved as it was read); an engine takes it as an unsigned
    // 32-bit count of billions of ticks.
    if (_cycles_widget != nullptr && _cycles_widget->value() < 0)
        *found << QString("Clock cycles %1 is not a count of clock ticks (0 to %2)")
                      .arg(AutomationsDocument::number(_cycles_widget->value()))
                      .arg(AutomationsDocument::number(std::numeric_limits<int>::max()));
}

bool QAutomationObject::beyondBounds(double value) const
{
    // Written as a negated range test so that NaN, for which each comparison is false, counts as
    // beyond. Without a field nothing does.
    return _field != nullptr && !(value >= _field->getBoundMin() && value <= _field->getBoundMax());
}

QString QAutomationObject::whatFieldHolds() const
{
    if (_field == nullptr)
        return QString();
    return QString("what field '%1' holds (%2 to %3)")
        .arg(QString::fromStdString(_field->getName()), numberText(_field->getBoundMin()),
             numberText(_field->getBoundMax()));
}

// An empty result means that the value fits: for a field bounded by 0 and 255, 255 gives nothing
// and 300 gives the sentence.
QString QAutomationObject::beyondField(const QString& label, double value) const
{
    if (!beyondBounds(value))
        return QString();
    return QString("%1 %2 lies beyond %3").arg(label, numberText(value), whatFieldHolds());
}

QString QAutomationObject::numberText(double value) const
{
    return QString::fromStdString(fieldNumberText(_field, value));
}

void QAutomationObject::endEdits()
{
    for (const Attribute& attribute : _attributes)
        if (EditEndWatcher* watcher = EditEndWatcher::of(attribute.widget))
            watcher->endEdit();
}

void QAutomationObject::readWholeEntries(QAbstractSpinBox* box, const QString& label, NumberReading reading)
{
    // The watcher is not stored here; endEdits finds it again through EditEndWatcher::of. The
    // lambda outlives this call, so it holds copies.
    new EditEndWatcher(box, [this, box, label, reading] { takeEntry(box, label, reading); });
}

void QAutomationObject::takeEntry(QAbstractSpinBox* box, const QString& label, const NumberReading& reading)
{
    auto* whole = qobject_cast<QSpinBox*>(box);
    auto* real = qobject_cast<QDoubleSpinBox*>(box);
    if (whole == nullptr && real == nullptr)
        return;
    const double low = whole ? whole->minimum() : real->minimum();
    const double high = whole ? whole->maximum() : real->maximum();
    QString text;
    double value = 0;
    // The entry must be readable and within the box's own range. In a box from 0 to 255, "12" is
    // set, while "300" is refused and the old value is shown again.
    if (QICDTypedEntry::fieldText(box, true, &text) && reading(text, &value) && low <= value && value <= high) {
        if (whole) {
            // The range test has already limited the value to the box's int range, so the cast
            // cannot overflow.
            whole->setValue(static_cast<int>(value));
        } else {
            // The box rounds to its decimals, so these are widened first: with two of them, 1.256
            // would be stored as 1.26.
            SpinBoxValues::showDecimalsOf(real, value);
            real->setValue(value);
        }
        // A good entry withdraws an earlier refusal, so Apply is no longer held up by it.
        _refused.remove(box);
        return;
    }
    // The value kept, as the box shows it.
    const QString kept = whole ? AutomationsDocument::number(whole->value()) : real->textFromValue(real->value());
    // Remembered so that the next Apply tells it once more and leaves the dialog open.
    _refused.insert(box, QICDTypedEntry::tellRefusal(box, label, kept));
    // Shown again: the box writes its value's text over the entry.
    if (whole)
        whole->setValue(whole->value());
    else
        real->setValue(real->value());
}

bool QAutomationObject::readAsField(const QString& text, double* value) const
{
    const QICDFieldValueProbe probe(_field);
    // Without a usable probe, the entry is read as a plain whole number.
    if (!probe.isAvailable())
        return readAsCount(text, value);
    return probe.heldNumberFor(text.toStdString(), value);
}

bool QAutomationObject::readAsCount(const QString& text, double* value)
{
    int count = 0;
    // On failure the caller's value is left untouched.
    if (!icd_parse_number(text.toStdString(), false, &count))
        return false;
    *value = count;
    return true;
}
