#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QRegExp>
#include <QString>


class QWidget;

// An entry for a latitude or longitude: a masked line edit that shows an
// angle in degrees, in degrees and minutes, or in degrees, minutes and
// seconds, reads what the user types against the angle's range, and gives
// the angle in degrees or radians.
//
// Every key the mask lets in stays, and nothing is read while the user
// types: the whole text is read once when the edit ends (Return, the focus
// leaving, the line edit hidden, takeEntry). An angle read is given by
// valueChanged; a text that is no angle of the editor is refused, told
// beside the line edit, and the last angle shown again.
//
// Texts are printed and read with "." as decimal point under any locale;
// the degree sign is U+00B0.
//
// Showing an angle writes the line edit; the text read back is no entry of
// the user: it never emits valueChanged, so showing a field's value never
// writes the field. GUI thread only.
class QICDGeoCoordObject : public QObject {
    Q_OBJECT

public:
    enum CoordType { None = 0, Latitude = 1, Longitude = 2 };
    Q_ENUM(CoordType)
    enum StringFormat { DegreesOnly = 1, DegreesMinutes = 2, DegreesMinutesSeconds = 4 };
    Q_ENUM(StringFormat)
    enum OutputFormat { Degrees = 1, Radiants = 2 };
    Q_ENUM(OutputFormat)

    struct Configuration {
        int type = 0;    // CoordType
        int format = 0;  // StringFormat
        int output = 0;  // OutputFormat
    };

    // The parent becomes the parent of the editor and of its line edit.
    QICDGeoCoordObject(Configuration configuration, QWidget* parent);
    // Hides and destroys the line edit (unless its form took it already);
    // an entry still being typed is dropped.
    ~QICDGeoCoordObject() override;

    // Shows an angle given in degrees / in the output unit.
    void set(double degrees);
    void setValue(double v);
    // The last valid angle in the output unit.
    double value() const;
    QString text() const;
    // Ends the edit: reads the text left in the line edit, when it is not
    // the text last shown.
    void takeEntry();
    // Each edit of the line edit is known to QICDOpenEdits while open (an
    // editor in the form: a click on Commit or Revert ends it first).
    void tellOpenEdits();
    // What the editor's angle is called when an entry is refused (its
    // field's name).
    void setEntryName(const QString& name) { _name = name; }
    QRegExp getRegExp() const { return _pattern; }
    QLineEdit* lineEdit() const { return _edit.data(); }
    Configuration configuration() const { return _configuration; }

signals:
    void valueChanged(double value);
    void valid(QString value);
    void notvalid();

public slots:
    void onTextChanged(QString text);

private:
    struct Reading {
        bool ok = false;
        double degrees = 0;
    };
    Reading read(const QString& text) const;
    // The text of an angle in degrees for this editor's type and format;
    // empty for an unknown format.
    QString display(double degrees) const;
    void readEntry();
    void refuse();
    double toOutput(double degrees) const;

    QPointer<QLineEdit> _edit;
    QPointer<QObject> _watcher;  // the end of the line edit's edits
    QString _shown;              // the text set() wrote last
    QString _name;
    Configuration _configuration;
    QRegExp _pattern;
    double _value = 0;  // degrees
    int _limit = 180;
    int _degree_width = 4;
    int _showing = 0;   // inside set(): the line edit's echo is no entry
};
