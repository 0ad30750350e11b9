#pragma once

#include <QDialog>
#include <QDir>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QString>

#include <rapidxml/rapidxml.hpp>

#include "AutomationsDocument.h"
#include "AutomationsFileText.h"

#include <string>
#include <vector>

class Drevik;
class ICDMessage;
class QAbstractButton;
class QAutomationProxy;
class QItemSelectionModel;
class QPushButton;
class QSettings;
class QStandardItemModel;
class Ui_QAutomationsManager;

// The register of every automation of the session: one table row per
// record (interface, message, field, kind, enabled), the pickers that make
// new rows, and the automations file.
//
// Every record is kept under Qt::UserRole in its row's Automation cell; a
// row is "active" while its Enabled cell carries the record too, and only
// active rows are applied, run and asked for their status.
//
// The Save button's enabled state is the pending-changes flag; the window
// title carries one "*" while changes are pending.
//
// The automations file is the user's: a save writes the file read with
// only what the run changed put in (AutomationsFileText), so records of it
// that cannot be read (an interface or message no longer there, a kind no
// longer on offer) stay as they were where they stand, and a file that does
// not parse at all is never replaced.
//
// GUI thread only.
class QAutomationsManager : public QDialog {
    Q_OBJECT

public:
    enum Column { InterfaceColumn, MessageColumn, FieldColumn, AutomationColumn, EnabledColumn };

    QAutomationsManager(QList<Drevik*> handlers, QWidget* parent = nullptr);
    // Asks whether to save when changes are pending, then deletes the
    // records and their automations at once.
    ~QAutomationsManager() override;

    void insertTableRow(Drevik* handler, ICDMessage* message, QString field, QAutomationProxy* record);
    void removeTableRow(int row);
    bool remove(int row);
    void run();
    void apply();
    bool pendingChanges() const;
    // Bit 0 Configure, bit 1 Remove, bit 2 Clear.
    void actionsEnable(int mask);

    // Reads the session's automations file into the table; every record not
    // read is told on standard error, one line each, and write() keeps it
    // where it stands.
    bool read();
    // Saves the table into the file read (only what changed), or into a new
    // file when none was read.
    bool write();
    // Appends the records of another file; those not read are told, not kept.
    bool import_from_file(const std::string& path);

    // The record stored in a cell, or null.
    QAutomationProxy* recordAt(int row, int column) const;
    QStandardItemModel* model() const { return _model; }
    Ui_QAutomationsManager* ui() const { return _ui; }
    QAutomationProxy* current() const { return _current; }

    // Marks the row active with the given enabled state, as the context
    // menu and scripts do; false when the row's record has no automation.
    bool setRowEnabled(int row, bool enable);

public slots:
    void onSelectHandler(QString name);
    void onSelectMessage(QString name);
    void onSelectField(QModelIndex index);
    void onSelectAutomation(QModelIndex index);
    void onConfigure(QModelIndex index);
    void onRemoveSelected(bool);
    void onConfigureSelected(bool);
    void onClear(bool);
    void onButtonBoxClicked(QAbstractButton* button);
    void onChanges();
    void showJunctionsContextMenu(const QPoint& pos);
    QString getSaveFileName(QString caption, QString dir);

private:
    void setSaveEnabled(bool enabled);
    void onRecordChanged();
    void lookUpFile();
    void setTitleFromFile();
    QString targetPath() const;
    void reportNotSaved() const;
    void saveAsAsked();
    bool readRecords(const std::string& path, bool keepUnread);
    // The text a save writes: the file read with the table spliced in, or,
    // when none was read, a new file of the table's records.
    std::string fileText(rapidxml::xml_document<>* document) const;

    Ui_QAutomationsManager* _ui = nullptr;
    QList<Drevik*> _handlers;
    Drevik* _handler = nullptr;
    ICDMessage* _message = nullptr;
    QAutomationProxy* _current = nullptr;
    QStandardItemModel* _model = nullptr;
    QItemSelectionModel* _selection = nullptr;
    QPushButton* _saveButton = nullptr;
    QString _title;
    QSettings* _settings = nullptr;
    QDir _dir;
    QString _fileName;
    // The session's file as read() read it, and where in it stands each
    // record read into the table: a save splices the table into that text.
    struct ReadRecord {
        QPointer<QAutomationProxy> record;
        AutomationsFileText::Span span;
    };
    AutomationsFileText _fileText;
    std::vector<ReadRecord> _readFromFile;
    // Why the session's file could not be parsed; empty when it could, or
    // when there was no file.
    QString _unparsed;
    // What this run last read or wrote of the session's file: a save
    // keeps a file that another run or an editor saved since.
    AutomationsDocument::Seen _seen;
    // Why the last save wrote nothing, for the user; empty after a save that
    // wrote, or that the user cancelled.
    QString _saveFailure;
};
