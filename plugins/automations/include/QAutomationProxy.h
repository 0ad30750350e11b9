#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <rapidxml/rapidxml.hpp>

#include <string>

#include "RecordText.h"

class Drevik;
class ICDMessage;
class QAutomationObject;
class QWidget;

// One automation record: one automation bound to one handler, one message
// and, optionally, one field of it. It knows which kinds may be chosen for
// its target, holds the current automation, keeps the automations of kinds
// chosen earlier (stopped) so that switching back reuses them, shows the
// automation's dialog, forwards apply, execute and enable, and writes and
// reads its ICDObject element of the automations file.
//
// GUI thread only.
class QAutomationProxy : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString _automation_type READ automationType WRITE setAutomationType NOTIFY automationChanged)

public:
    // A record for a target chosen by the user. The kinds on offer come from
    // the factory when the message is one of the handler's messages.
    QAutomationProxy(Drevik* handler, ICDMessage* message, QString field, QWidget* parent);
    // An empty record that unpack fills, looking its handler up among these.
    QAutomationProxy(QList<Drevik*> handlers, QWidget* parent);
    // Schedules the deletion of every automation it holds (which stops them).
    ~QAutomationProxy() override;

    // Makes `type` the record's kind; false when it is not on offer or the
    // factory declines it. The current automation, if any, is stopped and
    // kept; one kept of that kind is reused and executed at once.
    bool setAutomationType(QString type);
    QString automationType() const { return _automation_type; }

    // Stops the bus, refreshes the widgets and shows the dialog modally;
    // true when the automation changed. False when the record or its
    // automation went while the dialog was open (removed by a script).
    bool configure();
    void apply();
    void exec();
    void setEnable(bool enable);
    bool isEnabled() const;

    // The ICDObject element of the record, made in `document`; null without
    // automation. A record read from a file (keepAsRead) is its bytes there
    // with the values that changed since put in their places, as long as it
    // is of the kind it was read as (RecordText, AutomationsDocument::
    // keptElement).
    rapidxml::xml_node<>* pack(rapidxml::xml_document<>* document) const;
    // Fills an empty record from an ICDObject element. On failure nothing the
    // record made is left behind: the automation is destroyed and its kind
    // is on offer again for the target; `why`, when given, tells the reason
    // in a few words.
    bool unpack(rapidxml::xml_node<>* node, QString* why = nullptr);
    // Keeps the bytes the element `node`, which unpack read, has in its file
    // (`parsed` the text parsed in place, `original` the file's bytes), and
    // what of it the reading did not take (told by tellValuesNotTaken).
    void keepAsRead(rapidxml::xml_node<>* node, const std::string& parsed, const std::string& original);

    // Forgets every automation the record made, current and kept, each once:
    // its dialog closed when open, stopped, taken off the factory's applied
    // kinds of the target, and
    // scheduled for deletion (deleted at once when `now`, for an owner that
    // goes away before the event loop turns again). The record is then empty.
    void forgetAutomations(bool now = false);

    // Tells, one line each on the error stream after `lead` and ": ", the
    // values of the automation that lie beyond what it drives
    // (QAutomationObject::valuesBeyondTarget); nothing when all fit.
    void tellValuesBeyond(const QString& lead) const;
    // Tells, the same way, each value of the file the record could not take
    // as written and keeps as written (QAutomationObject::valuesNotTaken,
    // an enabled text other than "true" or "false", and what of its element
    // the reading did not take). Once, as the file is read.
    void tellValuesNotTaken(const QString& lead) const;
    // "AutoIncrement on Bench/Tx/level": the kind and the target.
    QString target() const;

    // Read directly by the manager and its editors.
    Drevik* _handler = nullptr;
    ICDMessage* _message = nullptr;
    QString _field;
    QList<Drevik*> _handlers;
    QList<QString> _availables;
    QAutomationObject* _automation = nullptr;

    const QList<QAutomationObject*>& previous() const { return _previous; }

signals:
    void automationChanged();

private:
    bool hasMessage(Drevik* handler, ICDMessage* message) const;
    bool unpackRecord(rapidxml::xml_node<>* node, QString* why);
    // The ICDObject element of the record with its Attributes element
    // `attributes`, made in `document`.
    rapidxml::xml_node<>* recordOf(rapidxml::xml_document<>* document, rapidxml::xml_node<>* attributes) const;
    // Takes one automation off the factory's list for the target.
    void release(QAutomationObject* automation);

    QList<QAutomationObject*> _previous;
    QString _automation_type;
    // The file's enabled text when it is neither "true" nor "false": read as
    // disabled, saved as written while the automation stays so.
    QString _enabled_as_written;
    // The record as its file wrote it; empty for a record the user made.
    RecordText _as_read;
};
