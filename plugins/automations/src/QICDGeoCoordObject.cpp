#include "QICDGeoCoordObject.h"

#include <QLineEdit>
#include <QRegExpValidator>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <iostream>

#include "EditEndWatcher.h"
#include "QICDTypedEntry.h"

namespace {

const QChar kDegree(0x00B0);
constexpr double kPi = 3.14159265358979323846;

struct TypeParts {
    int limit;
    int degreeWidth;       // the signed whole degrees, sign included
    const char* maskDegrees;
    const char* patternDegrees;
};

// Type 1 is a latitude; every other type is taken as a longitude.
TypeParts partsOf(int type)
{
    if (type == QICDGeoCoordObject::Latitude)
        return {90, 3, "90", "\\d{2}"};
    return {180, 4, "990", "[0-1]\\d{2}"};
}

QString maskOf(int format, const char* degrees)
{
    switch (format) {
    case QICDGeoCoordObject::DegreesOnly:
        return QString("#%1.999999").arg(degrees) + kDegree + ";#";
    case QICDGeoCoordObject::DegreesMinutes:
        return QString("#%1").arg(degrees) + kDegree + " 09.9999';#";
    case QICDGeoCoordObject::DegreesMinutesSeconds:
        return QString("#%1").arg(degrees) + kDegree + " 09' 09.99\";#";
    default:
        return QString();
    }
}

QString patternOf(int format, const char* degrees)
{
    switch (format) {
    case QICDGeoCoordObject::DegreesOnly:
        return QString("((\\-|\\+)%1\\.\\d*).").arg(degrees);
    case QICDGeoCoordObject::DegreesMinutes:
        return QString("((\\-|\\+)%1).\\s([0-5]\\d{1}\\.\\d*).").arg(degrees);
    case QICDGeoCoordObject::DegreesMinutesSeconds:
        return QString("((\\-|\\+)%1).\\s([0-5]\\d{1}).\\s([0-5]\\d{1}\\.\\d*).").arg(degrees);
    default:
        return QString();
    }
}

// The pattern's judgement of an angle's text, except that no key is refused.
class KeepsEveryKey : public QRegExpValidator {
public:
    KeepsEveryKey(const QRegExp& pattern, QObject* parent) : QRegExpValidator(pattern, parent) {}
    State validate(QString& input, int& pos) const override
    {
        return QRegExpValidator::validate(input, pos) == Acceptable ? Acceptable : Intermediate;
    }
};

bool knownFormat(int format)
{
    return format == QICDGeoCoordObject::DegreesOnly || format == QICDGeoCoordObject::DegreesMinutes ||
           format == QICDGeoCoordObject::DegreesMinutesSeconds;
}

}  // namespace

QICDGeoCoordObject::QICDGeoCoordObject(Configuration configuration, QWidget* parent)
    : QObject(parent), _edit(new QLineEdit(parent)), _configuration(configuration)
{
    const TypeParts parts = partsOf(configuration.type);
    _limit = parts.limit;
    _degree_width = parts.degreeWidth;
    if (knownFormat(configuration.format)) {
        _edit->setInputMask(maskOf(configuration.format, parts.maskDegrees));
        _pattern = QRegExp(patternOf(configuration.format, parts.patternDegrees), Qt::CaseSensitive,
                           QRegExp::RegExp);
    }
    // The mask takes only the characters of an angle; within them no key is
    // refused, the end of the edit reads the whole text.
    _edit->setValidator(new KeepsEveryKey(_pattern, _edit));
    _watcher = new EditEndWatcher(_edit, [this] { readEntry(); });
    set(_value);
}

QICDGeoCoordObject::~QICDGeoCoordObject()
{
    if (!_edit.isNull()) {
        delete _watcher.data();
        _edit->hide();
        delete _edit.data();
    }
}

// QString::asprintf prints numbers in the C locale: "." under any locale.
//
// Degrees and minutes, and degrees, minutes and seconds, are rounded once,
// as a whole count of the last digit shown (a ten-thousandth of a minute, a
// hundredth of a second), and then split: a rounding that reaches 60 carries
// into the next unit, so the text never shows 60 minutes or seconds and
// always reads back as the angle it shows. The count stays a double: no
// conversion to an integer type can overflow, whatever the angle.
QString QICDGeoCoordObject::display(double degrees) const
{
    const QString sign = degrees < 0 ? "-" : "+";
    auto wholeDegrees = [&](double whole) {
        return QString::asprintf("%.0f", whole).rightJustified(_degree_width - 1, '0');
    };
    switch (_configuration.format) {
    case DegreesOnly:
        return QString::asprintf("%+0*.6f", _degree_width + 7, degrees) + kDegree;
    case DegreesMinutes: {
        constexpr double perDegree = 60 * 10000.0;  // ten-thousandths of a minute
        const double count = std::round(std::fabs(degrees) * perDegree);
        const double whole = std::floor(count / perDegree);
        const double minutes = (count - whole * perDegree) / 10000;
        return sign + wholeDegrees(whole) + kDegree + " " + QString::asprintf("%07.4f'", minutes);
    }
    case DegreesMinutesSeconds: {
        constexpr double perMinute = 60 * 100.0;  // hundredths of a second
        constexpr double perDegree = 60 * perMinute;
        const double count = std::round(std::fabs(degrees) * perDegree);
        const double whole = std::floor(count / perDegree);
        const double rest = count - whole * perDegree;
        const double minutes = std::floor(rest / perMinute);
        const double seconds = (rest - minutes * perMinute) / 100;
        return sign + wholeDegrees(whole) + kDegree + " " + QString::asprintf("%02.0f' %05.2f\"", minutes, seconds);
    }
    default:
        return QString();
    }
}

void QICDGeoCoordObject::set(double degrees)
{
    _value = degrees;
    const QString shown = display(degrees);
    if (shown.isEmpty() || _edit.isNull())
        return;
    ++_showing;
    _edit->setText(shown);
    _shown = _edit->text();
    --_showing;
}

void QICDGeoCoordObject::setValue(double v)
{
    set(_configuration.output == Radiants ? v * 180.0 / kPi : v);
}

double QICDGeoCoordObject::toOutput(double degrees) const
{
    return _configuration.output == Radiants ? degrees * kPi / 180.0 : degrees;
}

double QICDGeoCoordObject::value() const { return toOutput(_value); }

QString QICDGeoCoordObject::text() const { return _edit.isNull() ? QString() : _edit->text(); }

void QICDGeoCoordObject::onTextChanged(QString)
{
    // What set() shows: the stored angle. What the user types is read when
    // the edit ends.
    if (_showing > 0)
        emit valid(QString::asprintf("%.12f", value()));
}

// An open edit ends through its watcher, which then reads the entry: the
// edit is over for everybody who knew it open.
void QICDGeoCoordObject::takeEntry()
{
    auto* watcher = qobject_cast<EditEndWatcher*>(_watcher.data());
    if (watcher && watcher->isOpen())
        watcher->endEdit();
    else
        readEntry();
}

void QICDGeoCoordObject::tellOpenEdits()
{
    if (auto* watcher = qobject_cast<EditEndWatcher*>(_watcher.data()))
        watcher->tellOpenEdits();
}

void QICDGeoCoordObject::readEntry()
{
    if (_edit.isNull() || _edit->text() == _shown)
        return;
    const Reading reading = read(_edit->text());
    if (!reading.ok) {
        QICDTypedEntry::tellRefusal(_edit, _name.isEmpty() ? tr("the coordinate") : _name, _shown);
        refuse();
        return;
    }
    _value = reading.degrees;
    _shown = _edit->text();
    emit valueChanged(value());
    emit valid(QString::asprintf("%.12f", value()));
}

QICDGeoCoordObject::Reading QICDGeoCoordObject::read(const QString& text) const
{
    Reading reading;
    if (!_pattern.isEmpty()) {
        QString probe = text;
        int position = 0;
        if (QRegExpValidator(_pattern).validate(probe, position) == QValidator::Invalid) {
            std::cout << "State Invalid at " << position << " " << text.toStdString() << std::endl;
            return reading;
        }
    }
    QRegExp pattern = _pattern;
    if (pattern.isEmpty() || pattern.indexIn(text) < 0)
        return reading;

    const double signedDegrees = pattern.cap(1).toDouble();
    const double magnitude = std::fabs(signedDegrees);
    const bool negative = pattern.cap(2) == "-";
    double fraction = 0;
    bool acceptable = false;
    switch (_configuration.format) {
    case DegreesOnly:
        acceptable = magnitude <= _limit;
        break;
    case DegreesMinutes: {
        const double minutes = pattern.cap(3).toDouble();
        fraction = minutes / 60;
        acceptable = magnitude < _limit || (magnitude == _limit && minutes == 0);
        break;
    }
    case DegreesMinutesSeconds: {
        const double minutes = pattern.cap(3).toDouble();
        const double seconds = pattern.cap(4).toDouble();
        fraction = minutes / 60 + seconds / 3600;
        acceptable = magnitude < _limit || (magnitude == _limit && minutes == 0 && seconds == 0);
        break;
    }
    default:
        break;
    }
    std::cout << "isOk " << (acceptable ? 1 : 0) << " " << pattern.capturedTexts().join(",").toStdString()
              << std::endl;
    if (!acceptable)
        return reading;
    reading.ok = true;
    if (_configuration.format == DegreesOnly)
        reading.degrees = signedDegrees;
    else
        reading.degrees = negative ? -(magnitude + fraction) : magnitude + fraction;
    return reading;
}

// The last valid angle comes back into the line edit.
void QICDGeoCoordObject::refuse()
{
    set(_value);
    emit notvalid();
}
