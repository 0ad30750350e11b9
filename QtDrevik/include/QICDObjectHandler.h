#pragma once

#include <QFont>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <string>

#include "ICDUiObject.h"

class Drevik;
class QTimer;
class QUiLoader;
class QWidget;

// The widget-side companion of one interface handler in GUI mode.
//
// It owns the life of the interface's Qt Designer form: setupUi writes the
// default form when the file is missing, registers a compiled resource file
// lying beside it and loads it; connectUi replaces a form whose recorded
// version (the root widget's "whatsThis") differs from the handler's,
// keeping the old one under a backup name, and hands every message its
// frames through a message binder. From bus start to bus stop it raises the
// refresh event on the handler every 50 ms, while the interface widget (the
// control panel) is enabled.
//
// At rest the form shows the fields too: a refresh follows the bus stop, and
// while no timer runs (before the first start, after a stop) a change of
// what a field shows (the handler tells of the first one since the last
// refresh) brings one refresh within a refresh period. Nothing changes,
// nothing runs.
//
// Threads. Everything but consumeICDEvent runs on the GUI thread.
// consumeICDEvent runs on the handler's dispatcher thread and reaches the
// refresh timer only by queued invocation.
class QICDObjectHandler : public QObject, public ICDUiObject {
    Q_OBJECT

public:
    // Registers on the handler when there is one, and makes the C locale the
    // application's default, so spin boxes and validators made afterwards
    // read and show the point as decimal separator.
    QICDObjectHandler(Drevik* handler, QObject* parent);
    // Unregisters from the handler; the timer and message binders go with
    // the binder as its Qt children.
    ~QICDObjectHandler() override;

    // Message binders for every message, after the version check. False
    // without a handler or a loaded form, or when a replacement form could
    // not be loaded.
    virtual bool connectUi() override;
    // Writes the default form if uiFile does not exist, registers a compiled
    // resource beside it and loads it with `parent` as parent. True when a
    // form was loaded. The current folder is the same afterwards.
    // An empty file gets the default form as a missing one does; a folder
    // gets the default form shown but not saved; a form that cannot be read
    // or loaded is told of (error stream and box) and gives no form.
    virtual bool setupUi(QWidget* parent);
    virtual QWidget* getUi() const;
    // Starts the refresh timer at bus start, stops it at bus stop.
    virtual bool consumeICDEvent(unsigned int event, unsigned long seq) override;

    // Every message binder's frames as the bus being started / stopped leaves
    // them, at once, on the GUI thread: the form shows the bus's state before
    // the queued reactions to its event have run.
    void showBusState(bool started);
    // The widget whose enabled state gates the refresh.
    void setParentWidgetInterface(QWidget* widget);
    // The font of the loaded form and every widget below it.
    void setFont(QFont font);
    // Ends the user's edit in progress in every widget bound to a field of
    // the handler (the form's and any other binder's): each then shows what
    // its field holds. A commit or revert does this first, so that what goes
    // out is what the widgets show.
    void endEdits();

    // The interface's form file; assigned before setupUi.
    QString uiFile;
    // The interface handler (may be null); not owned.
    Drevik* handler;

public slots:
    // Raises the refresh event on the handler while the interface widget is
    // enabled.
    void onRefreshTime();

private:
    void onShownChange();
    void onBusStopped();
    std::string defaultForm() const;
    bool writeDefaultForm();
    QWidget* loadForm(QUiLoader* loader, const QString& path, bool folder, QString* why);
    void tell(const QString& text);
    bool replaceOutdatedForm();
    QString freeBackupPath(const QString& formVersion) const;
    void bindMessages();

    QTimer* _refresh_timer;
    QTimer* _rest_timer;           // one refresh at rest, within a period of a change
    QElapsedTimer _since_refresh;  // since the last refresh raised
    // Whether the refresh timer paces the refresh (from the dispatcher's bus
    // start to the GUI thread's handling of the stop): the handler's change
    // notices are then not carried to the GUI thread.
    std::atomic<bool> _paced{false};
    QWidget* _form = nullptr;
    QWidget* _form_parent = nullptr;
    QPointer<QWidget> _interface_widget;
};
