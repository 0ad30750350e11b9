#include "QWidgetSelectorObject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegExp>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <iostream>
#include <limits>

#include "FieldWidgetStem.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDUiMask.h"
#include "icdnumericconversions.h"
#include "QICDFieldSpinBox.h"
#include "QICDObjectMessageField.h"
#include "QWidgetFindAndReplace.h"

namespace {

struct Kind {
    unsigned int bit;
    const char* text;
};

// The kinds offered, in the chooser's order. Push buttons are never offered.
constexpr Kind kKinds[] = {
    {MASK_LABEL, "Label"},
    {MASK_ENTRY, "Entry"},
    {MASK_SPINBOXI, "SpinBox"},
    {MASK_SPINBOXD, "SpinBox ( double )"},
    {MASK_KNOB, "Knob"},
    {MASK_SLIDER, "Slider"},
    {MASK_COMBOBOX, "Combobox"},
    {MASK_LISTBOX, "Listbox"},
    {MASK_CHECKBTNS, "Checkbutton"},
    {MASK_RADIOBTNS, "Radio Button"},
    {MASK_PROGRESSBAR, "Progress Bar"},
    {MASK_TEXTAREA, "Text Area"},
};

template <class W>
W* named(QWidget* parent, const QString& name)
{
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

QStringList entriesOf(ICDGenericMessageField* field)
{
    QStringList entries;
    for (const std::string& entry : field->getAll())
        entries << QString::fromUtf8(entry.c_str());
    return entries;
}

}  // namespace

QWidgetSelectorObject::QWidgetSelectorObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent)
    : QAutomationObject(message, field, parent)
{
    setHelpText("It changes the appearance of the widget linked to the selected field based on the possible "
                "permutations determined by the property type");
    _prefix = fieldWidgetStem(message, field);
    _pattern = QString("^%1.*").arg(_prefix);

    _preview = new QGroupBox("Preview", this);
    new QHBoxLayout(_preview);
    _chooser = new QComboBox(this);
    fillChooser();

    _attributes.append({"Ui", _chooser});
    _attributes.append({"", _preview});
    connect(_chooser, QOverload<int>::of(&QComboBox::activated), this, &QWidgetSelectorObject::onIndexChange);
    connect(_chooser, &QComboBox::currentTextChanged, this, &QAutomationObject::onValueChanged);
    updateUi();
}

QWidgetSelectorObject::~QWidgetSelectorObject()
{
    std::cout << "QWidgetSelectorObject::~QWidgetSelectorObject()" << std::endl;
    restore();
}

void QWidgetSelectorObject::fillChooser()
{
    _chooser->addItem("<select>", 0u);
    const unsigned int mask = _field->getSupportedUiMask();
    for (const Kind& kind : kKinds)
        if (mask & kind.bit)
            _chooser->addItem(kind.text, kind.bit);
}

QString QWidgetSelectorObject::name() const { return "WidgetSelector"; }

QString QWidgetSelectorObject::valueof(QWidget* widget)
{
    return widget == _chooser ? _chooser->currentText() : QString();
}

bool QWidgetSelectorObject::setValueof(QWidget* widget, QString value)
{
    if (widget != _chooser)
        return false;
    // A kind the field does not offer (or in another case) is kept as the
    // file gives it, and the form stays as it is (onExecute).
    chooseOrKeep(_chooser, value, "the field's widgets stay as they are");
    _changed = true;
    return true;
}

void QWidgetSelectorObject::onAccepted() { _accepted_kind = _chooser->currentIndex(); }

void QWidgetSelectorObject::onRejected() { _chooser->setCurrentIndex(_accepted_kind); }

void QWidgetSelectorObject::onStop() {}

QWidget* QWidgetSelectorObject::newWidgetFromIndex(int index, QString name, QWidget* parent)
{
    bool isNumber = false;
    const unsigned int kind = _chooser->itemData(index).toUInt(&isNumber);
    const std::string valueText = _field->get();
    const QString value = QString::fromUtf8(valueText.c_str(), static_cast<int>(valueText.size()));
    // The widgets take int: a wider range (an unsigned 32-bit field) stops
    // at int's limits, and so does a value beyond them.
    const int rangeMin = icd_conv::saturate<int>(_field->getRangeMin());
    const int rangeMax = icd_conv::saturate<int>(_field->getRangeMax());
    const int number = static_cast<int>(std::clamp<qlonglong>(value.toLongLong(nullptr, 10),
                                                              std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max()));

    auto* container = named<QWidget>(parent, "QWidgetSelectorObject__container");
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);

    // A knob or slider shows the value text in a label beside it.
    auto addWithLabel = [&](QAbstractSlider* slider) {
        slider->setRange(rangeMin, rangeMax);
        slider->setValue(number);
        row->addWidget(slider);
        row->addWidget(named<QLabel>(parent, name + "__label"));
        static_cast<QLabel*>(row->itemAt(1)->widget())->setText(value);
    };

    switch (isNumber ? kind : 0u) {
    case MASK_LABEL:
        row->addWidget(named<QLabel>(parent, name + "__label"));
        static_cast<QLabel*>(row->itemAt(0)->widget())->setText(value);
        break;
    case MASK_ENTRY: {
        auto* edit = named<QLineEdit>(parent, name + "__entry");
        edit->setText(value);
        row->addWidget(edit);
        break;
    }
    case MASK_SPINBOXI: {
        auto* spin = named<QSpinBox>(parent, name + "__spinbox");
        spin->setValue(number);
        row->addWidget(spin);
        break;
    }
    case MASK_SPINBOXD: {
        // The form's own double spin box: it shows the field's text of a
        // value. The binder binds the form's; the preview shows it so too.
        auto* spin = named<QICDFieldSpinBox>(parent, name + "__spinboxd");
        if (parent == _preview)
            spin->bindField(this, _field);
        spin->setRange(_field->getBoundMin(), _field->getBoundMax());
        spin->setValue(value.toDouble());
        row->addWidget(spin);
        break;
    }
    case MASK_KNOB:
        addWithLabel(named<QDial>(parent, name + "__knob"));
        break;
    case MASK_SLIDER: {
        auto* slider = named<QSlider>(parent, name + "__slider");
        slider->setOrientation(Qt::Horizontal);
        addWithLabel(slider);
        break;
    }
    case MASK_COMBOBOX: {
        auto* combo = named<QComboBox>(parent, name + "__comboBox");
        combo->addItems(entriesOf(_field));
        combo->setCurrentText(value);
        row->addWidget(combo);
        break;
    }
    case MASK_LISTBOX: {
        auto* list = named<QListWidget>(parent, name + "__listBox");
        // In the form the binder fills the list; the preview fills its own.
        if (parent == _preview) {
            const QStringList entries = entriesOf(_field);
            list->addItems(entries);
            list->setCurrentRow(entries.lastIndexOf(value));
        }
        row->addWidget(list);
        break;
    }
    case MASK_CHECKBTNS: {
        auto* box = named<QCheckBox>(parent, name + "__checkBox");
        box->setChecked(value == "true");
        row->addWidget(box);
        break;
    }
    case MASK_RADIOBTNS: {
        auto* radio = named<QRadioButton>(parent, name + "__radioBtn");
        radio->setChecked(value == "true");
        row->addWidget(radio);
        break;
    }
    case MASK_PROGRESSBAR: {
        auto* bar = named<QProgressBar>(parent, name + "__progressBar");
        bar->setRange(rangeMin, rangeMax);
        bar->setValue(number);
        row->addWidget(bar);
        break;
    }
    case MASK_TEXTAREA: {
        // The class the field binder binds as a text area.
        auto* area = named<QPlainTextEdit>(parent, name + "__textArea");
        area->setPlainText(value);
        row->addWidget(area);
        break;
    }
    default:
        break;
    }
    if (row->count() == 0) {
        // Nothing to show: an empty container would only linger in the form.
        delete container;
        return nullptr;
    }
    return container;
}

void QWidgetSelectorObject::onIndexChange(int index)
{
    QWidget* built = newWidgetFromIndex(index, "dummy", _preview);
    if (built == nullptr)
        return;
    QLayout* layout = _preview->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(new QLabel(QString::fromStdString(_field->getName()), _preview));
    layout->addWidget(built);
}

void QWidgetSelectorObject::onExecute()
{
    std::cout << "QWidgetSelectorObject::onExecute()" << std::endl;
    if (!_changed)
        return;
    restore();
    // A kind of the file the chooser does not hold is no "<select>": the
    // field's widgets are neither hidden nor replaced.
    if (!_enabled || holdsValuesNotTaken())
        return;
    _finder = new QWidgetFindAndReplace(_prefix, QWidgetFindAndReplace::messageFrames(_message));
    for (QWidget* found : _finder->_found.keys()) {
        QWidget* parent = found->parentWidget();
        if (_binder.isNull())
            _binder = new QICDObjectMessageField(_field, parent);
        QWidget* container = newWidgetFromIndex(_accepted_kind, _prefix + "__NEW__", parent);
        if (!_finder->replace(found, container)) {
            delete container;
            continue;
        }
        if (container != nullptr) {
            _made.append(container);
            bindNewWidgets(container);
        }
    }
}

// The kind's widgets (and the value label of a knob or slider), not the
// container: they carry the field's name stem.
void QWidgetSelectorObject::bindNewWidgets(QWidget* container)
{
    const QRegExp pattern(_pattern);
    for (QWidget* w : container->findChildren<QWidget*>())
        if (pattern.exactMatch(w->objectName()) && !_binder.isNull())
            _binder->appendUiElement(w);
}

void QWidgetSelectorObject::restore()
{
    // First the binder, so that no refresh reaches the widgets it binds any
    // more; then the field's own widgets come back, and the made ones go.
    delete _binder.data();
    _binder = nullptr;
    if (_finder == nullptr)
        return;
    _finder->restore();
    for (const QPointer<QWidget>& container : _made)
        delete container.data();
    _made.clear();
    delete _finder;
    _finder = nullptr;
}
