// Field binder, input side: widget kinds, preparation and connection of each
// widget, and the assignments that turn widget values into pending field
// values. The display side is in QICDObjectMessageFieldDisplay.cpp.

#include "QICDObjectMessageField.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QToolTip>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <system_error>
#include <typeinfo>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "MyDoubleValidator.h"
#include "MyIntValidator.h"
#include "QICDFieldSpinBox.h"
#include "QICDOpenEdits.h"
#include "QICDRefreshBatch.h"
#include "QICDTypedEntry.h"
#include "icdnumericconversions.h"

namespace {

struct WidgetKind {
    ICDUiMask mask;
    const char* className;
};

// In bit order; getQtObjectMask and getQtObjectClassNames both walk it.
constexpr WidgetKind kWidgetKinds[] = {
    {MASK_LABEL, "QLabel"},
    {MASK_ENTRY, "QLineEdit"},
    {MASK_SPINBOXI, "QSpinBox"},
    {MASK_SPINBOXD, "QDoubleSpinBox"},
    {MASK_KNOB, "QDial"},
    {MASK_SLIDER, "QSlider"},
    {MASK_COMBOBOX, "QComboBox"},
    {MASK_LISTBOX, "QListWidget"},
    {MASK_CHECKBTNS, "QCheckBox"},
    {MASK_RADIOBTNS, "QRadioButton"},
    {MASK_PROGRESSBAR, "QProgressBar"},
    {MASK_TEXTAREA, "QPlainTextEdit"},
    {MASK_PUSHBTNS, "QPushButton"},
};

const char* const kLedGreenStyle =
    "QRadioButton::indicator {height: 16px;width: 16px;}"
    "QRadioButton::indicator::checked {image: url(:/icons/LedGreen);}"
    "QRadioButton::indicator::unchecked {image: url(:/icons/LedGreenOff);}";
const char* const kLedRedStyle =
    "QRadioButton::indicator {height: 16px;width: 16px;}"
    "QRadioButton::indicator::checked {image: url(:/icons/LedRedBright);}"
    "QRadioButton::indicator::unchecked {image: url(:/icons/LedOff);}";

using icd_conv::saturate;

int toInt(double v) { return saturate<int>(v); }

bool isFloating(const ICDGenericMessageField* field)
{
    return field->getDataType() == ICD_DATATYPE__FLOAT || field->getDataType() == ICD_DATATYPE__DOUBLE;
}

// Digits after the point that the resolution needs: 0.05 gives 2, 1 gives 0.
// A resolution of zero or below (or NaN) never reaches 1; such a field gets
// the six decimals of the default resolution.
int decimalsOf(double resolution)
{
    if (!(resolution > 0))
        return 6;
    int n = 0;
    for (double r = resolution; r < 1; r *= 10)
        ++n;
    return n;
}

// Digits after the point of the shortest text that reads back `value` as T
// (0.25 gives 2, 0.1 gives 1, 4096 gives 0).
template <class T>
int decimalsToShow(double value)
{
    char text[512];
    const auto [end, error] = std::to_chars(text, text + sizeof text, static_cast<T>(value), std::chars_format::fixed);
    if (error != std::errc())
        return 0;
    const char* point = std::find(text, end, '.');
    return point == end ? 0 : static_cast<int>(end - point - 1);
}

// Decimals a floating field's numbers are shown and typed with: every value
// it holds (its offset plus a whole number of steps) shown exactly, and no
// fewer than its resolution asks for; integer types take none.
int decimalsOfField(ICDGenericMessageField* field)
{
    if (!isFloating(field))
        return 0;
    const bool single = field->getDataType() == ICD_DATATYPE__FLOAT;
    const auto shown = single ? &decimalsToShow<float> : &decimalsToShow<double>;
    return std::max({decimalsOf(field->getDataResolution()), shown(field->getBitWeigth()),
                     shown(field->getOffsetVal())});
}

// Spin boxes and line edits span the range of a field without bits in its
// message, otherwise its bounds.
double valueLow(ICDGenericMessageField* field)
{
    return field->getLength() == 0 ? field->getRangeMin() : field->getBoundMin();
}

double valueHigh(ICDGenericMessageField* field)
{
    return field->getLength() == 0 ? field->getRangeMax() : field->getBoundMax();
}

QStringList labelsOf(ICDGenericMessageField* field)
{
    QStringList labels;
    for (const std::string& name : field->getAll())
        labels << QString::fromStdString(name);
    return labels;
}

// The validator of an enumeration's editable combo box: a number within
// the field's bounds, as Qt's integer validator takes it, or an entry's name
// is Acceptable. Any other text stays as typed: the end of the edit reads
// it, and takes it or refuses it then.
class EntryValidator : public QIntValidator {
public:
    EntryValidator(int bottom, int top, QStringList names, QObject* parent)
        : QIntValidator(bottom, top, parent), _names(std::move(names))
    {
    }

    State validate(QString& input, int& pos) const override
    {
        QString number = input;
        if (QIntValidator::validate(number, pos) == Acceptable || _names.contains(input))
            return Acceptable;
        return Intermediate;
    }

private:
    QStringList _names;
};

// A locked field's widgets take no focus; the policy each had is kept on it
// (once, however often it is locked again) and given back when the field is
// free again.
const char* const kLiveFocus = "liveFocusPolicy";

void keepFocusAway(QWidget* widget)
{
    if (!widget->property(kLiveFocus).isValid())
        widget->setProperty(kLiveFocus, static_cast<int>(widget->focusPolicy()));
    widget->setFocusPolicy(Qt::NoFocus);
}

void giveFocusBack(QWidget* widget)
{
    const QVariant policy = widget->property(kLiveFocus);
    if (!policy.isValid())
        return;
    widget->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy.toInt()));
    widget->setProperty(kLiveFocus, QVariant());
}

// A widget that only shows: clicks go through it and it takes no focus, and
// a lamp's style sheet, if given, replaces its own. What it had is kept on it
// for makeLive: a field released from a reservation gets its widgets back.
const char* const kInert = "inertWhileLocked";
const char* const kLiveStyle = "liveStyleSheet";

void makeInert(QWidget* widget, const char* lampStyle = nullptr)
{
    if (!widget->property(kInert).toBool()) {
        widget->setProperty(kInert, true);
        widget->setProperty(kLiveStyle, widget->styleSheet());
    }
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    keepFocusAway(widget);
    if (lampStyle != nullptr)
        widget->setStyleSheet(QString::fromLatin1(lampStyle));
}

// Gives a widget made inert back its clicks, focus and style.
void makeLive(QWidget* widget)
{
    if (!widget->property(kInert).toBool())
        return;
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    giveFocusBack(widget);
    widget->setStyleSheet(widget->property(kLiveStyle).toString());
    widget->setProperty(kInert, false);
}

// A locked field's list only shows the value, as its buttons do: a click or
// a key would move the current row away from the field, and no refresh of
// the unchanged value would bring it back. Unlike a button it still
// scrolls: the binder (`filter`) takes the clicks on its entries.
void lockList(QListWidget* list, bool locked, QObject* filter)
{
    if (locked) {
        list->viewport()->installEventFilter(filter);
        keepFocusAway(list);
        return;
    }
    list->viewport()->removeEventFilter(filter);
    giveFocusBack(list);
}

// A click on the entries of a locked list (the binder watches a list's
// viewport only while the list is locked).
bool isLockedListClick(QObject* watched, const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }
    const auto* list = qobject_cast<const QListWidget*>(watched->parent());
    return list && list->viewport() == watched;
}

}  // namespace

QICDObjectMessageField::QICDObjectMessageField(ICDGenericMessageField* field, QObject* parent)
    : QObject(parent),
      _field(field),
      _probe(field),
      _read_only(field && field->isReadOnly()),
      _home_thread(QObject::thread())
{
    _abstract_object_name = "QICDObjectMessageField_" + (field ? field->getName() : std::string());
    if (_field)
        _field->registerUiObject(this);
    connect(this, &QICDObjectMessageField::valueChanged, this, &QICDObjectMessageField::onValueChanged);
}

QICDObjectMessageField::~QICDObjectMessageField()
{
    // Once this returns the dispatcher never calls the binder again, so no
    // refresh can be queued afterwards; the one waiting in the refresh batch
    // is taken back, and QObject's destructor drops a call queued on the
    // binder itself.
    if (_field)
        _field->unregisterUiObject(this);
    QICDRefreshBatch::remove(this);
    // Edits still open end with the binder: nothing would read them.
    for (QWidget* widget : std::as_const(_open_edits))
        QICDOpenEdits::instance()->close(widget);
}

void QICDObjectMessageField::setUiList(QList<QWidget*> widgets)
{
    _widgets = std::move(widgets);
    _widgets_reservation = -1;  // widgets of unknown past
}

// Once built (a class derived from the binder may act on other events): a
// plain binder acts on the refresh alone, and for a field that marks every
// change of what it shows, only on a change.
void QICDObjectMessageField::declareRefreshInterest()
{
    if (!_field || typeid(*this) != typeid(QICDObjectMessageField))
        return;
    const EventInterest interest =
        _field->marksShownChanges() ? kRefreshWhenShownChanged : interestIn(ICD_EVENT_UPDATEUI);
    if (getEventInterest() != interest)
        actOnlyOn(interest);
}

bool QICDObjectMessageField::appendUiElement(QWidget* widget)
{
    if (_widgets.contains(widget))
        return false;
    declareRefreshInterest();
    _widgets.append(widget);
    _widgets_reservation = -1;  // a widget of unknown past
    if (!connectSingleUi(widget))
        return false;
    // Shown the field's value at once, through the refresh: the value is
    // then recorded as the one every widget shows, the others brought to it
    // as well.
    refreshWidgets();
    show(widget, _widgets_state, false);
    return true;
}

void QICDObjectMessageField::removeUiElement(QWidget* widget)
{
    const int count = _widgets.removeAll(widget);
    _edited.remove(widget);
    _refused.remove(widget);
    closeEdit(widget);
    std::cout << "QICDObjectMessageField::removeUiElement " << static_cast<const void*>(widget) << "removed "
              << count << " times" << std::endl;
}

ICDUiMask QICDObjectMessageField::getQtObjectMask(const QString& className)
{
    for (const WidgetKind& kind : kWidgetKinds)
        if (className == QLatin1String(kind.className))
            return kind.mask;
    return MASK_UNKNOWN;
}

QStringList QICDObjectMessageField::getQtObjectClassNames() const
{
    QStringList names;
    if (!_field)
        return names;
    const std::uint16_t mask = _field->getSupportedUiMask();
    for (const WidgetKind& kind : kWidgetKinds)
        if (mask & kind.mask)
            names << QString::fromLatin1(kind.className);
    return names;
}

// Enumerations, and booleans with their two entries false (0) and true (1),
// go by their entries' numbers in dials and sliders: their texts are names.
// (A boolean shown as a knob would otherwise neither show nor take a value.)
bool QICDObjectMessageField::takesEntryNumbers() const
{
    return _field && (_field->getFieldType() == "enum" || _field->getDataType() == ICD_DATATYPE__BOOL);
}

int QICDObjectMessageField::getIntegerValue(const QString& text)
{
    bool ok = false;
    int value = text.toInt(&ok);
    if (!ok)
        value = 0;
    unsigned int current = 0;
    if (takesEntryNumbers() && _field->getAsUInt(&current))
        return static_cast<int>(current);
    return value;
}

void QICDObjectMessageField::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event)
        event->accept();
}

bool QICDObjectMessageField::isGuiThread() const
{
    QThread* home = _home_thread.load(std::memory_order_acquire);
    return QThread::currentThread() == (home ? home : thread());
}

bool QICDObjectMessageField::event(QEvent* event)
{
    // Sent before a move; the new thread is then asked for each time.
    if (event->type() == QEvent::ThreadChange)
        _home_thread.store(nullptr, std::memory_order_release);
    return QObject::event(event);
}

// ---------------------------------------------------------------------------
// Connection

bool QICDObjectMessageField::connectUi()
{
    if (!_field || _widgets.isEmpty())
        return false;
    declareRefreshInterest();
    bool all = true;
    const QList<QWidget*> widgets = _widgets;
    for (QWidget* widget : widgets)
        all = connectSingleUi(widget) && all;
    return all;
}

bool QICDObjectMessageField::connectSingleUi(QWidget* widget)
{
    if (!_field || !widget)
        return false;
    const QString className = QString::fromLatin1(widget->metaObject()->className());
    const QStringList supported = getQtObjectClassNames();
    if (!supported.contains(className)) {
        std::cerr << "warning :: in " << _field->getName() << ": element of type " << className.toStdString()
                  << " is not in available types (";
        for (const QString& name : supported)
            std::cerr << name.toStdString() << "\n";
        std::cerr << ")" << std::endl;
        return false;
    }
    const ICDUiMask kind = getQtObjectMask(className);
    _kinds[widget] = kind;

    const bool reserved = _field->isReserved();
    const bool locked = _field->isReadOnly() || reserved;
    OwnWrite own(this);  // preparing (clearing, filling items) is no edit

    // A widget re-connected while it shows the out-of-range style would
    // otherwise keep that style as its own and stay red for good.
    if (widget->property("inRange").isValid() && !widget->property("inRange").toBool())
        restoreOwnStyle(widget);

    bool castFailed = false;
    prepareAndConnect(widget, kind, locked, &castFailed);
    // Widgets the user types into are watched for the end of an edit (a
    // filter installed again replaces itself).
    if (takesTyping(kind) && !castFailed)
        widget->installEventFilter(this);

    if (_field->getLength() == 0) {
        QFont font = widget->font();
        font.setItalic(true);
        font.setWeight(75);
        widget->setFont(font);
    }
    if (_field->isReadOnly())
        widget->setContextMenuPolicy(Qt::NoContextMenu);
    widget->setEnabled(!castFailed);
    if (!castFailed)
        widget->setToolTip(tooltip(_field));
    widget->setProperty("inRange", true);
    widget->setProperty("isReserved", reserved);
    if (_widgets_reservation != (reserved ? 1 : 0))
        _widgets_reservation = -1;  // the widgets may differ now
    widget->setProperty("default_styleSheet", widget->styleSheet());
    return true;
}

namespace {

constexpr Qt::ConnectionType kUnique = static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection);

// Binding again (a released reservation, a second connectUi) must not double
// the connections: one click, one set.
void link(QObject* sender, const char* signal, QObject* binder, const char* slot)
{
    QObject::connect(sender, signal, binder, slot, kUnique);
}

void cut(QObject* sender, const char* signal, QObject* binder)
{
    QObject::disconnect(sender, signal, binder, nullptr);
}

}  // namespace

void QICDObjectMessageField::prepareAndConnect(QWidget* widget, ICDUiMask kind, bool locked, bool* castFailed)
{
    ICDGenericMessageField* field = _field;
    const bool readOnly = field->isReadOnly();
    const auto buttons = readOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows;
    switch (kind) {
    case MASK_LABEL:
        *castFailed = qobject_cast<QLabel*>(widget) == nullptr;
        break;
    case MASK_ENTRY:
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            prepareLineEdit(edit, locked);
        else
            *castFailed = true;
        break;
    case MASK_SPINBOXI: {
        auto* spin = qobject_cast<QSpinBox*>(widget);
        if (!spin) {
            *castFailed = true;
            break;
        }
        spin->setReadOnly(locked);
        QICDTypedEntry::keepEveryKey(spin);
        spin->setSingleStep(toInt(field->getBitWeigth()));
        spin->setRange(toInt(valueLow(field)), toInt(valueHigh(field)));
        spin->setWrapping(true);
        spin->setButtonSymbols(buttons);
        if (field->getDisplayDigitBase() == ICD_DIGITBASE__HEXADECIMAL) {
            spin->setDisplayIntegerBase(16);
            spin->setPrefix(QStringLiteral("0x"));
            spin->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        } else if (field->getDisplayDigitBase() == ICD_DIGITBASE__BINARY) {
            spin->setDisplayIntegerBase(2);
            spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                  static_cast<int>(field->getLength()));
        }
        if (locked)
            cut(spin, SIGNAL(valueChanged(int)), this);
        else
            link(spin, SIGNAL(valueChanged(int)), this, SLOT(assignValue(int)));
        break;
    }
    case MASK_SPINBOXD: {
        auto* spin = qobject_cast<QDoubleSpinBox*>(widget);
        if (!spin) {
            *castFailed = true;
            break;
        }
        // The box keeps its own locale: a hand-made form's German box reads
        // the comma as its decimal mark; the generated form's are C.
        QICDTypedEntry::keepEveryKey(spin);
        auto* exact = dynamic_cast<QICDFieldSpinBox*>(spin);
        if (exact)
            exact->bindField(this, field);
        if (exact && exact->isBound()) {
            prepareFieldSpinBox(exact, locked);
            break;
        }
        spin->setDecimals(decimalsOfField(field));
        spin->setWrapping(true);
        spin->setReadOnly(locked);
        spin->setSingleStep(field->getBitWeigth());
        spin->setAccelerated(true);
        spin->setRange(valueLow(field), valueHigh(field));
        spin->setButtonSymbols(buttons);
        const char* signal = isFloating(field) ? SIGNAL(valueChanged(double)) : SIGNAL(valueChanged(QString));
        const char* slot = isFloating(field) ? SLOT(assignValue(double)) : SLOT(assignValue(QString));
        if (locked)
            cut(spin, signal, this);
        else
            link(spin, signal, this, slot);
        break;
    }
    case MASK_KNOB:
    case MASK_SLIDER: {
        QAbstractSlider* slider = kind == MASK_KNOB ? static_cast<QAbstractSlider*>(qobject_cast<QDial*>(widget))
                                                    : static_cast<QAbstractSlider*>(qobject_cast<QSlider*>(widget));
        if (!slider) {
            *castFailed = true;
            break;
        }
        slider->setSingleStep(toInt(field->getBitWeigth()));
        slider->setRange(toInt(field->getBoundMin()), toInt(field->getBoundMax()));
        if (locked)
            cut(slider, SIGNAL(valueChanged(int)), this);  // it can still be moved
        else
            link(slider, SIGNAL(valueChanged(int)), this, SLOT(assignValue(int)));
        break;
    }
    case MASK_COMBOBOX: {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo) {
            *castFailed = true;
            break;
        }
        combo->clear();
        combo->addItems(labelsOf(field));
        combo->setInsertPolicy(QComboBox::NoInsert);
        if (locked) {
            // It shows the entries and the current one, as a locked list
            // does, and takes no choice: no clicks, keys or typing. Its text
            // shows a value of no entry as well.
            cut(combo, SIGNAL(editTextChanged(QString)), this);
            cut(combo, SIGNAL(currentIndexChanged(QString)), this);
            combo->setEditable(true);
            combo->lineEdit()->setReadOnly(true);
            makeInert(combo);
            break;
        }
        makeLive(combo);
        if (field->getDataType() == ICD_DATATYPE__BOOL) {
            combo->setEditable(false);
            cut(combo, SIGNAL(editTextChanged(QString)), this);
            link(combo, SIGNAL(currentIndexChanged(QString)), this, SLOT(assignValue(QString)));
        } else {
            combo->setEditable(true);
            combo->lineEdit()->setReadOnly(false);
            const QValidator* old = combo->validator();
            combo->setValidator(new EntryValidator(toInt(field->getBoundMin()), toInt(field->getBoundMax()),
                                                   labelsOf(field), this));
            if (old && old->parent() == this)
                delete old;  // made by an earlier connection
            combo->setAttribute(Qt::WA_InputMethodEnabled, true);
            link(combo, SIGNAL(editTextChanged(QString)), this, SLOT(assignValue(QString)));
            link(combo, SIGNAL(currentIndexChanged(QString)), this, SLOT(assignValue(QString)));
        }
        break;
    }
    case MASK_LISTBOX: {
        auto* list = qobject_cast<QListWidget*>(widget);
        if (!list) {
            *castFailed = true;
            break;
        }
        list->clear();
        list->addItems(labelsOf(field));
        lockList(list, locked, this);
        if (locked)
            cut(list, SIGNAL(currentTextChanged(QString)), this);
        else
            link(list, SIGNAL(currentTextChanged(QString)), this, SLOT(assignValue(QString)));
        break;
    }
    case MASK_CHECKBTNS: {
        auto* box = qobject_cast<QCheckBox*>(widget);
        if (!box) {
            *castFailed = true;
            break;
        }
        // Check boxes in a button group stand for the entries of an
        // enumeration, as the default form writes them: like radio buttons
        // they set the entry named by the clicked box, once per click through
        // the group. (Their toggled(bool) would hand an enumeration a bool,
        // which it refuses, and the edit would be lost.)
        QButtonGroup* group = box->group();
        if (group) {
            cut(group, SIGNAL(buttonClicked(QAbstractButton*)), this);
            cut(box, SIGNAL(toggled(bool)), this);
        }
        if (locked) {
            cut(box, SIGNAL(toggled(bool)), this);
            makeInert(box);
            break;
        }
        makeLive(box);
        if (group) {
            link(group, SIGNAL(buttonClicked(QAbstractButton*)), this, SLOT(assignValue(QAbstractButton*)));
        } else {
            link(box, SIGNAL(toggled(bool)), this, SLOT(assignValue(bool)));
        }
        break;
    }
    case MASK_RADIOBTNS: {
        auto* radio = qobject_cast<QRadioButton*>(widget);
        if (!radio) {
            *castFailed = true;
            break;
        }
        QButtonGroup* group = radio->group();
        if (group)
            cut(group, SIGNAL(buttonClicked(QAbstractButton*)), this);
        else
            cut(radio, SIGNAL(toggled(bool)), this);
        if (!locked) {
            if (group) {
                for (QAbstractButton* button : group->buttons()) {
                    if (qobject_cast<QRadioButton*>(button))
                        makeLive(button);
                }
                link(group, SIGNAL(buttonClicked(QAbstractButton*)), this, SLOT(assignValue(QAbstractButton*)));
            } else {
                makeLive(radio);
                // A lone radio button is the default form's choice for a
                // boolean field with the radiobox word: it switches its own
                // field on and off, apart from the radio buttons of other
                // fields in the same frame, or a click would be lost.
                radio->setAutoExclusive(false);
                link(radio, SIGNAL(toggled(bool)), this, SLOT(assignValue(bool)));
            }
        } else if (group) {
            // The whole group turns into green indicator lamps.
            for (QAbstractButton* button : group->buttons()) {
                if (!qobject_cast<QRadioButton*>(button))
                    continue;
                makeInert(button, kLedGreenStyle);
            }
        } else {
            radio->setAutoExclusive(false);
            makeInert(radio, kLedRedStyle);
        }
        break;
    }
    case MASK_PROGRESSBAR: {
        auto* bar = qobject_cast<QProgressBar*>(widget);
        if (!bar) {
            *castFailed = true;
            break;
        }
        bar->setMinimum(toInt(field->getRangeMin()));
        bar->setMaximum(toInt(field->getRangeMax()));
        bar->setFormat(QStringLiteral("%v"));
        break;
    }
    case MASK_TEXTAREA: {
        auto* area = qobject_cast<QPlainTextEdit*>(widget);
        if (!area) {
            *castFailed = true;
            break;
        }
        area->setReadOnly(readOnly || field->isReserved());
        // The default form writes a text area for a string field: an editable
        // one passes its text on as a line edit does, or typing in it would
        // be lost. QPlainTextEdit's change signal carries no text.
        QObject::disconnect(area, &QPlainTextEdit::textChanged, this, nullptr);
        if (!locked)
            connect(area, &QPlainTextEdit::textChanged, this, [this, area] { assignValue(area->toPlainText()); });
        break;
    }
    case MASK_PUSHBTNS: {
        auto* button = qobject_cast<QPushButton*>(widget);
        if (!button) {
            *castFailed = true;
            break;
        }
        button->setCheckable(field->getLength() != 0);
        QButtonGroup* group = button->group();
        if (group) {
            button->setAutoExclusive(true);
            cut(group, SIGNAL(buttonClicked(QAbstractButton*)), this);
        } else if (button->text().isEmpty()) {
            button->setText(QString::fromStdString(field->getName()));
        }
        if (locked) {
            makeInert(button);
        } else if (group) {
            makeLive(button);
            link(group, SIGNAL(buttonClicked(QAbstractButton*)), this, SLOT(assignValue(QAbstractButton*)));
        } else {
            makeLive(button);
            link(button, SIGNAL(toggled(bool)), this, SLOT(assignValue(bool)));
        }
        break;
    }
    default:
        break;
    }
}

namespace {

// The value the field holds at one of its ends: the end itself where the
// field holds it, otherwise the first value it holds inward, a step and then
// ever larger strides on (a float's top step may round beyond the field's
// top, and a float may not tell steps of 1e-7 apart). The end as it is when
// the field holds none of them.
double heldEnd(const QICDFieldSpinBox* spin, double end, double inward)
{
    double held = 0;
    if (spin->nearestHeld(end, &held))
        return held;
    for (double stride = inward; stride != 0 && std::isfinite(stride); stride *= 2) {
        if (spin->nearestHeld(end + stride, &held) && (inward > 0 ? held >= end : held <= end))
            return held;
        if (std::fabs(stride) > std::fabs(end) + 1)
            break;
    }
    return end;
}

}  // namespace

// A spin box that shows and reads numbers as the field does: its limits are
// the field's ends as the field holds them, so the value it holds is never
// outside it, and what it passes on is the text as typed, in the field's
// form, for the field's own reading and rounding.
void QICDObjectMessageField::prepareFieldSpinBox(QICDFieldSpinBox* spin, bool locked)
{
    ICDGenericMessageField* field = _field;
    const double step = std::fabs(field->getBitWeigth());
    const double low = heldEnd(spin, valueLow(field), step);
    const double high = heldEnd(spin, valueHigh(field), -step);
    spin->setWrapping(true);
    spin->setReadOnly(locked);
    spin->setSingleStep(std::fabs(field->getBitWeigth()));
    spin->setAccelerated(true);
    spin->setRange(std::min(low, high), std::max(low, high));
    spin->setButtonSymbols(field->isReadOnly() ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    cut(spin, SIGNAL(valueChanged(double)), this);
    cut(spin, SIGNAL(valueChanged(QString)), this);
    QObject::disconnect(spin, &QDoubleSpinBox::textChanged, this, nullptr);
    if (locked)
        return;
    connect(spin, &QDoubleSpinBox::textChanged, this, [this, spin](const QString& text) {
        QString plain;
        if (spin->fieldText(text, &plain))
            assignValue(plain);
    });
}

void QICDObjectMessageField::prepareLineEdit(QLineEdit* edit, bool locked)
{
    installLineEditValidator(edit);
    if (_field->getDataType() == ICD_DATATYPE__STRING && _field->isReadOnly() &&
        !_cursor_home_connected.contains(edit)) {
        // A long received text is read from its start.
        connect(edit, &QLineEdit::textChanged, edit, [edit] { edit->setCursorPosition(0); }, Qt::DirectConnection);
        _cursor_home_connected.insert(edit);
    }
    edit->setReadOnly(locked);
    if (locked && _field->isReadOnly()) {
        edit->clear();
        return;
    }
    // Editable, or reserved: still connected, but the line edit is read-only.
    // A change the user makes (a key, a paste, a drop) opens an edit, which
    // its end reads whole; a change made by code is taken at once.
    cut(edit, SIGNAL(textEdited(QString)), this);
    QObject::disconnect(edit, &QLineEdit::textEdited, this, nullptr);
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        if (!isEcho())
            openEdit(edit);
    });
    link(edit, SIGNAL(textChanged(QString)), this, SLOT(assignValue(QString)));
    QObject::disconnect(edit, &QLineEdit::editingFinished, this, nullptr);
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] { endEdit(edit); });
}

bool QICDObjectMessageField::takesTyping(ICDUiMask kind)
{
    return kind == MASK_ENTRY || kind == MASK_SPINBOXI || kind == MASK_SPINBOXD || kind == MASK_COMBOBOX ||
           kind == MASK_TEXTAREA;
}

// The user is done with a widget. What was typed is read now, whole and
// once, as setField reads the same text: taken as the field takes it, or
// refused whole, the field then keeping the value it holds (nothing typed
// reached it). Either way the widget then shows what the field holds. Qt
// tells no end of an edit for a text its validator finds incomplete, so the
// binder watches for the end itself (eventFilter) and the panel ends the
// edit in progress before a commit or revert (endEdits).
void QICDObjectMessageField::endEdit(QWidget* widget)
{
    if (!_field || !_open_edits.contains(widget))
        return;
    closeEdit(widget);
    QString typed;
    bool readable = false;
    if (readsTypedEntry(widget, &typed, &readable))
        takeTyped(widget, readable ? &typed : nullptr);
    // The spin box's own reading of its text is no edit: the field has it.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
        OwnWrite own(this);
        spin->interpretText();
    }
    _edited.remove(widget);
    _refused.remove(widget);
    refreshWidgets();
    show(widget, _widgets_state, false);
}

void QICDObjectMessageField::closeEdit(QWidget* widget)
{
    if (_open_edits.remove(widget))
        QICDOpenEdits::instance()->close(widget);
}

// Whether a signal of `widget` is the user typing into it: the text of a
// line edit or of an editable combo box changing while its edit is open.
bool QICDObjectMessageField::isTypingInto(QWidget* widget) const
{
    if (!widget || !_open_edits.contains(widget))
        return false;
    const ICDUiMask kind = _kinds.value(widget, MASK_UNKNOWN);
    if (kind == MASK_ENTRY)
        return true;
    if (kind != MASK_COMBOBOX || sender() != widget)
        return false;
    return widget->metaObject()->method(senderSignalIndex()).name() == "editTextChanged";
}

// The whole text the user left in a widget read as the field reads text:
// without a spin box's prefix and suffix, the decimal mark of the widget's
// own locale as the point, hexadecimal and binary digits as the decimal
// number they write. False for widgets whose typing is taken as it goes (a
// text area), and for a text that is no number in the widget's own form
// (the other of point and comma, a group separator, a digit outside the
// base): such a text is refused whole.
bool QICDObjectMessageField::readsTypedEntry(QWidget* widget, QString* out, bool* readable) const
{
    if (!takesTyping(_kinds.value(widget, MASK_UNKNOWN)) || !QICDTypedEntry::readsWhole(widget))
        return false;
    const int type = _field->getDataType();
    const bool numeric = type >= ICD_DATATYPE__SHORT && type <= ICD_DATATYPE__DOUBLE && !takesEntryNumbers();
    *readable = QICDTypedEntry::fieldText(widget, numeric, out);
    return true;
}

// The entry read at the end of an edit into the field, as setField sets it.
// A refused entry leaves the field as it is and is told to the user.
void QICDObjectMessageField::takeTyped(QWidget* widget, const QString* typed)
{
    const std::string text = typed ? typed->toUtf8().toStdString() : std::string();
    if (typed && _field->get() == text)
        return;
    UserEdit edit(this, widget);
    if (typed && _field->set(text)) {
        noteSet(true);
        emitAccepted();
        return;
    }
    noteSet(false);
    emit errorOnSet();
    tellRefusal(widget);
}

// The refused entry is told beside the widget, with the value the field keeps.
void QICDObjectMessageField::tellRefusal(QWidget* widget)
{
    QICDTypedEntry::tellRefusal(widget, QString::fromStdString(_field->getName()),
                                QString::fromStdString(_field->get()));
}

// Keys with which a spin box steps its value (an editable combo box's
// arrows choose an entry, which is taken at once as well).
bool QICDObjectMessageField::stepsValue(ICDUiMask kind, int key)
{
    if (kind != MASK_SPINBOXI && kind != MASK_SPINBOXD)
        return false;
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

// Keys that leave an entry as it is: moving the focus or the cursor, and
// the modifiers alone. Any other key may change it.
bool QICDObjectMessageField::changesEntry(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Escape:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return false;
    default:
        return true;
    }
}

// An edit opens with the first key that may change the entry (or a paste,
// a drop); until it ends, nothing typed reaches the field.
// The panel hears of it (QICDOpenEdits): it offers Commit and Revert while
// the edit is open, and a click on either ends it first.
void QICDObjectMessageField::openEdit(QWidget* widget)
{
    if (_open_edits.contains(widget))
        return;
    _open_edits.insert(widget);
    QPointer<QICDObjectMessageField> binder(this);
    QICDOpenEdits::instance()->open(widget, [binder, widget] {
        if (binder)
            binder->endEdit(widget);
    });
}

// Return, Enter or the focus leaving a widget nobody typed into: the widget
// handles the event as always (a spin box reads its text again, a combo box
// its entry), but nothing it makes of it reaches the field, which stays as
// it was. A value the widget cannot hold (beyond a hand-made spin box's
// range) is thus never taken in its place. The widget then shows the field.
// An event the widget leaves unaccepted still goes on to its parents (a
// dialog's default button).
bool QICDObjectMessageField::takeWithoutEdit(QWidget* widget, QEvent* event)
{
    {
        OwnWrite own(this);
        static_cast<QObject*>(widget)->event(event);
    }
    if (_field) {
        refreshWidgets();
        show(widget, _widgets_state, false);
    }
    return true;
}

void QICDObjectMessageField::endEdits()
{
    const QList<QWidget*> open = _open_edits.values();
    for (QWidget* widget : open)
        endEdit(widget);
}

bool QICDObjectMessageField::eventFilter(QObject* watched, QEvent* event)
{
    if (isLockedListClick(watched, event))
        return true;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::FocusOut && type != QEvent::Hide && type != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    // A widget being destroyed is a plain QWidget by now (its focus goes
    // then, and siblings bound with it may be gone already): left alone.
    auto* widget = qobject_cast<QWidget*>(watched);
    const auto kind = _kinds.constFind(widget);
    if (!widget || kind == _kinds.cend() ||
        getQtObjectMask(QString::fromLatin1(widget->metaObject()->className())) != *kind)
        return QObject::eventFilter(watched, event);
    switch (type) {
    case QEvent::KeyPress: {
        // Seen before the widget takes the key: Return ends the edit of the
        // text as typed, and Qt's own handling of Return then works on the
        // field's text. In a text area Return starts a new line.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !qobject_cast<QPlainTextEdit*>(widget)) {
            if (!_open_edits.contains(widget))
                return takeWithoutEdit(widget, event);
            endEdit(widget);
        } else if (stepsValue(*kind, key)) {
            // An arrow or Page key steps from what the field holds, and the
            // step is taken at once: what was typed before is read first.
            endEdit(widget);
        } else if (!_read_only && changesEntry(key)) {
            openEdit(widget);
        }
        break;
    }
    case QEvent::Wheel:
        if (*kind == MASK_SPINBOXI || *kind == MASK_SPINBOXD)
            endEdit(widget);  // a wheel turn steps as the arrows do
        break;
    case QEvent::FocusOut:
        // A popup of the widget's own (a completer's list, a context menu)
        // leaves the edit going on.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
            break;
        if (!_open_edits.contains(widget))
            return takeWithoutEdit(widget, event);
        endEdit(widget);
        break;
    case QEvent::Hide:  // its window or dialog closed, its tab left
        endEdit(widget);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void QICDObjectMessageField::installLineEditValidator(QLineEdit* edit)
{
    const double low = valueLow(_field);
    const double high = valueHigh(_field);
    QValidator* validator = nullptr;
    switch (_field->getDataType()) {
    case ICD_DATATYPE__BOOL:
        validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("B")), edit);
        break;
    case ICD_DATATYPE__SHORT:
    case ICD_DATATYPE__INT:
    case ICD_DATATYPE__LONG:
    case ICD_DATATYPE__LONG64:
        validator = new MyIntValidator(saturate<qint64>(low), saturate<qint64>(high), edit);
        break;
    case ICD_DATATYPE__USHORT:
    case ICD_DATATYPE__UINT:
    case ICD_DATATYPE__ULONG:
    case ICD_DATATYPE__ULONG64: {
        const int base = _field->getDisplayDigitBase() == ICD_DIGITBASE__HEXADECIMAL ? 16 : 10;
        validator = new MyIntValidator(saturate<quint64>(low), saturate<quint64>(high), base, edit);
        break;
    }
    case ICD_DATATYPE__FLOAT:
    case ICD_DATATYPE__DOUBLE: {
        // A text within a rounding error of the top or bottom step is that
        // step, as the field takes it (4294.967295 for a top step computed
        // as 4294.9672949999995).
        const double slack = _field->getDataType() == ICD_DATATYPE__FLOAT
                                 ? std::numeric_limits<float>::epsilon()
                                 : 4 * std::numeric_limits<double>::epsilon();
        const double bottom = std::isfinite(low - std::fabs(low) * slack) ? low - std::fabs(low) * slack : low;
        const double top = std::isfinite(high + std::fabs(high) * slack) ? high + std::fabs(high) * slack : high;
        // Every digit typed stays: the field rounds the number when it is
        // set, not the validator while it is typed.
        validator = new MyDoubleValidator(bottom, top, DBL_MAX_10_EXP + DBL_DIG, edit);
        break;
    }
    default:
        return;
    }
    const QValidator* old = edit->validator();
    edit->setValidator(validator);
    if (old && old->parent() == edit)
        delete old;  // made by an earlier connection of this line edit
}

int QICDObjectMessageField::lineEditBase(const QLineEdit* edit) { return QICDTypedEntry::lineEditBase(edit); }

// ---------------------------------------------------------------------------
// Assignments

void QICDObjectMessageField::emitAccepted()
{
    // The holder of a reservation drives the field; its values are no edits.
    if (!_field->isReserved())
        emit valueChanged();
}

void QICDObjectMessageField::assign(std::string text)
{
    if (!_field || _field->get() == text)
        return;
    if (_field->set(text)) {
        noteSet(true);
        emitAccepted();
    } else {
        noteSet(false);
        emit errorOnSet();
    }
}

void QICDObjectMessageField::assign(int v)
{
    if (!_field)
        return;
    bool accepted = false;
    if (takesEntryNumbers()) {
        accepted = _field->set(static_cast<unsigned int>(v));
    } else {
        switch (_field->getDataType()) {
        case ICD_DATATYPE__SHORT:
            accepted = _field->set(static_cast<short>(static_cast<quint16>(v)));
            break;
        case ICD_DATATYPE__USHORT:
            accepted = _field->set(static_cast<unsigned short>(static_cast<quint16>(v)));
            break;
        case ICD_DATATYPE__INT:
            accepted = _field->set(v);
            break;
        case ICD_DATATYPE__UINT:
            accepted = _field->set(static_cast<unsigned int>(v));
            break;
        case ICD_DATATYPE__LONG:
            accepted = _field->set(static_cast<long>(static_cast<qint32>(v)));
            break;
        case ICD_DATATYPE__ULONG:
            // 32 bits wide whatever the width of long here: -1 is 4294967295.
            accepted = _field->set(static_cast<unsigned long>(static_cast<quint32>(v)));
            break;
        case ICD_DATATYPE__LONG64:
            accepted = _field->set(static_cast<long long>(v));
            break;
        case ICD_DATATYPE__ULONG64:
            accepted = _field->set(static_cast<unsigned long long>(static_cast<long long>(v)));
            break;
        default:
            break;
        }
    }
    noteSet(accepted);
    if (accepted)
        emitAccepted();
    else
        emit errorOnSet();
}

QString QICDObjectMessageField::decimalOf(const QString& text, int base)
{
    if (base != 16)
        return text;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    return QString::number(ok ? value : 0);
}

QString QICDObjectMessageField::fromHexIfReadAsHex(const QString& text) const
{
    // Text typed into a line edit is read in the base its validator checked
    // it in; other widgets (combo boxes, spin boxes) give decimal numbers or
    // names. Only a direct call, with no widget behind it, follows the
    // field's display base.
    const QObject* from = sender();
    int base = 10;
    if (const auto* edit = qobject_cast<const QLineEdit*>(from))
        base = lineEditBase(edit);
    else if (!from && _field->getDisplayDigitBase() == ICD_DIGITBASE__HEXADECIMAL)
        base = 16;
    return decimalOf(text, base);
}

// The bound widget whose signal reached the slot: the sender, or the button
// a group passed on; null for a call made by code.
QWidget* QICDObjectMessageField::editedWidget(QAbstractButton* button) const
{
    QWidget* widget = button ? button : qobject_cast<QWidget*>(sender());
    return widget && _kinds.contains(widget) ? widget : nullptr;
}

QICDObjectMessageField::UserEdit::UserEdit(QICDObjectMessageField* binder, QWidget* widget)
    : _binder(binder), _widget(widget)
{
    if (!_widget)
        return;
    _accepted_before = _binder->_accepted_sets.load(std::memory_order_relaxed);
    _refused_before = _binder->_refused_sets.load(std::memory_order_relaxed);
    QMutexLocker lock(&_binder->_refresh_lock);
    _binder->_edit_pending = true;
}

QICDObjectMessageField::UserEdit::~UserEdit()
{
    if (!_widget)
        return;
    const bool taken = _binder->_accepted_sets.load(std::memory_order_relaxed) != _accepted_before;
    const bool refused = _binder->_refused_sets.load(std::memory_order_relaxed) != _refused_before;
    if (refused && !taken) {
        // The entry stays until the field moves.
        _binder->_edited.remove(_widget);
        _binder->_refused.insert(_widget, _binder->readFieldState(true));
        return;
    }
    // Taken, or the field's value already (a line edit's second signal of
    // one key, a click on the checked button): compared at the next refresh.
    _binder->_edited.insert(_widget);
    _binder->_refused.remove(_widget);
    // A field that moved keeps no entry refused before, and a button of a
    // group the user left for this one shows the field again.
    if (taken)
        _binder->_refused.clear();
}

void QICDObjectMessageField::assignValue(QString text)
{
    if (isEcho() || !_field)
        return;
    QWidget* widget = editedWidget();
    if (isTypingInto(widget))
        return;  // read whole when the edit ends
    // An entry chosen from a combo box's list replaces what was typed.
    if (widget && _kinds.value(widget) == MASK_COMBOBOX)
        closeEdit(widget);
    UserEdit edit(this, widget);
    assign(fromHexIfReadAsHex(text).toUtf8().toStdString());
}

void QICDObjectMessageField::assignValue(int value)
{
    if (isEcho())
        return;
    UserEdit edit(this, editedWidget());
    assign(value);
}

void QICDObjectMessageField::assignValue(bool value)
{
    if (isEcho() || !_field)
        return;
    UserEdit edit(this, editedWidget());
    const bool accepted = _field->set(value);
    noteSet(accepted);
    if (accepted)
        emitAccepted();
}

namespace {

// The field's current value read as T; set with `next` unless it equals it.
// Nothing (no signal) when the read or the set is refused; `refused` then
// tells so.
template <class T, class Read>
bool setIfChanged(ICDGenericMessageField* field, Read read, T next, bool* refused)
{
    T current{};
    if (!(field->*read)(&current)) {
        *refused = true;
        return false;
    }
    if (current == next)
        return false;
    *refused = !field->set(next);
    return !*refused;
}

// A change is counted in the field's own steps (its resolution): a change of
// a step or more sets the field. Two decimal numbers a step apart may lie
// just under a step apart in binary (5.1 - 5 is 0.09999999999999964), so the
// rounding of T's numbers at the size of the two values is allowed for.
template <class T, class Read>
bool setIfBeyondResolution(ICDGenericMessageField* field, Read read, double v, bool* refused)
{
    T current{};
    if (!(field->*read)(&current)) {
        *refused = true;
        return false;
    }
    const double now = static_cast<double>(current);
    const double rounding = 4 * std::numeric_limits<T>::epsilon() * std::max(std::fabs(now), std::fabs(v));
    if (std::fabs(now - v) + rounding < field->getDataResolution())
        return false;
    *refused = !field->set(static_cast<T>(v));
    return !*refused;
}

}  // namespace

void QICDObjectMessageField::assignValue(double v)
{
    if (isEcho() || !_field)
        return;
    UserEdit edit(this, editedWidget());
    bool accepted = false;
    bool refused = false;
    switch (_field->getDataType()) {
    case ICD_DATATYPE__LONG:
        accepted = setIfChanged(_field, &ICDGenericMessageField::getAsLong, static_cast<long>(saturate<qint32>(v)),
                                &refused);
        break;
    case ICD_DATATYPE__ULONG:
        accepted = setIfChanged(_field, &ICDGenericMessageField::getAsULong,
                                static_cast<unsigned long>(static_cast<quint32>(saturate<qint64>(v))), &refused);
        break;
    case ICD_DATATYPE__LONG64:
        accepted = setIfChanged(_field, &ICDGenericMessageField::getAsLongLong,
                                static_cast<long long>(saturate<qint64>(v)), &refused);
        break;
    case ICD_DATATYPE__ULONG64:
        accepted = setIfChanged(_field, &ICDGenericMessageField::getAsULongLong,
                                static_cast<unsigned long long>(saturate<quint64>(v)), &refused);
        break;
    case ICD_DATATYPE__FLOAT:
        accepted = setIfBeyondResolution<float>(_field, &ICDGenericMessageField::getAsFloat, v, &refused);
        break;
    default:
        accepted = setIfBeyondResolution<double>(_field, &ICDGenericMessageField::getAsDouble, v, &refused);
        break;
    }
    if (accepted || refused)
        noteSet(accepted);
    if (accepted)
        emitAccepted();
}

void QICDObjectMessageField::assignValue(QAbstractButton* button)
{
    if (isEcho() || !_field || !button)
        return;
    UserEdit edit(this, editedWidget(button));
    const QString label = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
    assign(label.toUtf8().toStdString());
}

void QICDObjectMessageField::onValueChanged() { onRange(); }
