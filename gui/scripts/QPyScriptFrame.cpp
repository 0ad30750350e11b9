#include "QPyScriptFrame.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "GuiThreadWait.h"
#include "InterpreterLockRelease.h"
#include "QDragDropTableView.h"
#include "QICDMessageBox.h"
#include "QMyPlainTextEdit.h"
#include "QPyScriptModel.h"
#include "QPyScriptThread.h"
#include "WholeFileSave.h"

namespace {

const char* const listFilter = "Script List (*.lst *.txt)";

} // namespace

QPyScriptFrame::QPyScriptFrame(QStringList headerLines, QWidget* parent)
    : QFrame(parent)
    , m_headerLines(std::move(headerLines))
{
    m_ui.setupUi(this);
    buildActions();
    connect(m_ui.pyScriptsList, &QDragDropTableView::dragged, this, &QPyScriptFrame::appendRow);
    connect(m_ui.pyScriptsList, &QWidget::customContextMenuRequested, this, &QPyScriptFrame::showContextMenu);
    connect(this, &QPyScriptFrame::stateChanged, this, &QPyScriptFrame::onStateChanged);

    m_model = new QPyScriptModel(this);
    m_ui.pyScriptsList->setModel(m_model);
    m_ui.pyScriptsList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui.pyOutputText->setReadOnly(true);
    tellDrops(m_ui.pyOutputText, "output");
    tellDrops(m_ui.pyScriptLog, "log");

    // The actions match the empty list before the machine has entered it.
    onStateChanged();
    buildStateMachine();
}

QPyScriptFrame::~QPyScriptFrame()
{
    // Runners of earlier runs have no parent: they are deleted here once
    // their threads have ended, or left to them.
    if (waitForEndingRunners()) {
        for (const EndingRunner& ending : m_ending)
            delete ending.runner;
    }
    m_ending.clear();
    QPyScriptThread* runner = m_thread;
    if (runner == nullptr)
        return;
    m_thread = nullptr;
    disconnect(runner, nullptr, this, nullptr);
    runner->abort();
    if (waitServingCalls(runner)) {
        delete runner;
        return;
    }
    // A thread that does not end is left to itself: a QThread destroyed
    // while it runs would end the program.
    runner->setParent(nullptr);
}

// The runner, and the threads its scripts started, may be waiting for this
// thread: their calls are served while it waits, at most the end-of-run
// bound. True when the runner has ended.
bool QPyScriptFrame::waitServingCalls(QThread* runner)
{
    return GuiThreadWait::waitServing(
        [runner](std::chrono::milliseconds turn) { return runner->wait(static_cast<unsigned long>(turn.count())); },
        kEndOfRunBound);
}

void QPyScriptFrame::waitForRun()
{
    if (!waitForEndingRunners()) {
        std::fprintf(stdout, "WARNING:: a call connected to the end of a script list's run still runs %lld s later: "
                             "left running\n",
                     static_cast<long long>(kEndOfRunBound.count() / 1000));
        std::fflush(stdout);
    }
    if (m_thread == nullptr)
        return;
    if (!m_thread->isFinished()) {
        std::fputs("INFO:: waiting for the end of the script list's run and of the threads it started\n", stdout);
        std::fflush(stdout);
    }
    if (!waitServingCalls(m_thread)) {
        const std::vector<std::string> left = m_thread->threadsLeft();
        const QString what = left.empty() ? QString("its script") : "thread(s) " + QPyScriptThread::quotedNames(left);
        std::fprintf(stdout, "WARNING:: the script list's run did not end within %lld s: %s left running\n",
                     static_cast<long long>(kEndOfRunBound.count() / 1000), what.toLocal8Bit().constData());
        std::fflush(stdout);
        // They are asked to end as Stop does, and the shutdown goes on.
        m_thread->abort();
        return;
    }
    // Its end reaches terminated().
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void QPyScriptFrame::buildActions()
{
    const struct {
        QAction* action;
        void (QPyScriptFrame::*slot)();
    } wiring[] = {
        {m_ui.actionCut, &QPyScriptFrame::cutSelectedScript},
        {m_ui.actionUp, &QPyScriptFrame::moveScriptUp},
        {m_ui.actionDown, &QPyScriptFrame::moveScriptDown},
        {m_ui.actionSave, &QPyScriptFrame::saveScriptList},
        {m_ui.actionAdd, &QPyScriptFrame::loadScript},
        {m_ui.actionOpen_List, &QPyScriptFrame::loadScriptList},
        {m_ui.actionRun, &QPyScriptFrame::run},
        {m_ui.actionClearOutput, &QPyScriptFrame::clearOutput},
        {m_ui.actionStopProcess, &QPyScriptFrame::abort},
    };
    for (const auto& w : wiring)
        connect(w.action, &QAction::triggered, this, w.slot);

    m_actions = new QActionGroup(this);
    m_actions->setExclusive(false);
    for (QAction* action : {m_ui.actionAdd, m_ui.actionOpen_List, m_ui.actionSave, m_ui.actionCut,
                            m_ui.actionClearOutput, m_ui.actionRun, m_ui.actionStopProcess})
        m_actions->addAction(action);

    m_contextMenu = new QMenu(this);
    m_contextMenu->addAction(m_ui.actionAdd);
    m_contextMenu->addAction(m_ui.actionSave);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_ui.actionCut);
    m_contextMenu->addAction(m_ui.actionUp);
    m_contextMenu->addAction(m_ui.actionDown);
}

void QPyScriptFrame::buildStateMachine()
{
    m_machine = new QStateMachine(this);
    auto* empty = new QState(m_machine);
    auto* ready = new QState(m_machine);
    auto* running = new QState(m_machine);
    empty->assignProperty(this, "state", 0);
    ready->assignProperty(this, "state", 1);
    running->assignProperty(this, "state", 2);
    empty->addTransition(this, &QPyScriptFrame::scripts_loaded, ready);
    ready->addTransition(this, &QPyScriptFrame::thread_started, running);
    ready->addTransition(this, &QPyScriptFrame::empty_list, empty);
    running->addTransition(this, &QPyScriptFrame::thread_terminated, ready);
    m_machine->setInitialState(empty);
    m_machine->start();
}

QTableView* QPyScriptFrame::getUiScriptListObj() const
{
    return m_ui.pyScriptsList;
}

QPlainTextEdit* QPyScriptFrame::getUiScriptOutputObj() const
{
    return m_ui.pyOutputText;
}

qint64 QPyScriptFrame::outputMark() const
{
    return m_ui.pyOutputText->droppedCharacters() + m_ui.pyOutputText->document()->characterCount() - 1;
}

// The first lines a pane drops are told in the log pane, once: the count
// follows in the pane's tool tip and in the script log files.
void QPyScriptFrame::tellDrops(QBoundedPlainTextEdit* pane, const QString& name)
{
    auto told = std::make_shared<bool>(false);
    connect(pane, &QBoundedPlainTextEdit::linesDropped, this, [this, pane, name, told] {
        if (*told)
            return;
        *told = true;
        appendLog(QString("The %1 pane keeps its last %2 lines: older lines are dropped").arg(name).arg(pane->lineBound()),
                  QMessageBox::Warning);
    });
}

void QPyScriptFrame::setState(int cur_state)
{
    m_state = cur_state;
    emit stateChanged();
}

void QPyScriptFrame::onStateChanged()
{
    const Ui_QPyScriptFrame& ui = m_ui;
    switch (m_state) {
    case 0:
        for (QAction* a : {ui.actionAdd, ui.actionOpen_List})
            a->setEnabled(true);
        for (QAction* a : {ui.actionSave, ui.actionCut, ui.actionClearOutput, ui.actionRun, ui.actionStopProcess})
            a->setEnabled(false);
        break;
    case 1:
        for (QAction* a : {ui.actionRun, ui.actionCut, ui.actionSave, ui.actionClearOutput})
            a->setEnabled(true);
        ui.actionStopProcess->setEnabled(false);
        break;
    case 2:
        ui.actionStopProcess->setEnabled(true);
        for (QAction* a : {ui.actionRun, ui.actionClearOutput})
            a->setEnabled(false);
        break;
    default:
        break;
    }
}

QString QPyScriptFrame::rowPath(int row) const
{
    return m_model->data(m_model->index(row, 0), Qt::ToolTipRole).toString();
}

void QPyScriptFrame::appendRow(QString path)
{
    if (!QFileInfo::exists(path))
        return;
    const int row = m_model->rowCount();
    m_model->insertRows(row, 1);
    m_model->setData(m_model->index(row, 0), path, Qt::EditRole);
    appendLog(QString("added %1").arg(path), QMessageBox::NoIcon);
    emit scripts_loaded();
}

void QPyScriptFrame::loadScript()
{
    const QStringList files = QICDMessageBox::getOpenFileNames(this, "Select one or more files to load", QString(),
                                                               "Python Files (*.py *.txt)");
    for (const QString& file : files)
        appendRow(file);
}

void QPyScriptFrame::loadScriptList()
{
    const QString name = QICDMessageBox::getOpenFileName(this, "Open script list", QString(), listFilter);
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QICDMessageBox::message(this, "Error on Open script list", "Unable to open " + name, QMessageBox::Critical,
                                QMessageBox::Ok);
        return;
    }
    // Each line is a path's bytes, UTF-8 or not: the file it names.
    for (bool first = true; !file.atEnd(); first = false) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (first && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        appendRow(QFile::decodeName(line));
    }
}

bool QPyScriptFrame::writeList(const QString& name, QString* why) const
{
    QByteArray text;
    for (int row = 0; row < m_model->rowCount(); ++row)
        text += QFile::encodeName(rowPath(row)) + "\n";
    // Whole or not at all: on a full disk the old list stays as it was.
    return WholeFileSave::save(name, text, why);
}

void QPyScriptFrame::saveScriptList()
{
    const QString name = QICDMessageBox::getSaveFileName(this, "Save script list as", QString(), listFilter);
    if (name.isEmpty())
        return;
    QString why;
    if (!writeList(name, &why)) {
        std::cerr << "Cannot save the script list to " << name.toStdString() << ": " << why.toStdString()
                  << std::endl;
        QICDMessageBox::message(this, "Error on Save script list as", "Unable to open " + name + "\n" + why,
                                QMessageBox::Critical, QMessageBox::Ok);
    }
}

void QPyScriptFrame::cutSelectedScript()
{
    QList<int> rows;
    for (const QModelIndex& index : m_ui.pyScriptsList->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    // From the last, so that the rows still to go keep their numbers.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QString path = rowPath(*it);
        if (m_model->removeRows(*it, 1))
            appendLog(QString("removed %1").arg(path), QMessageBox::NoIcon);
    }
    if (m_model->rowCount() == 0)
        emit empty_list();
}

void QPyScriptFrame::moveRow(int from, int to)
{
    const int rows = m_model->rowCount();
    if (from < 0 || from >= rows || to < 0 || to >= rows)
        return;
    const QString path = rowPath(from);
    m_model->removeRows(from, 1);
    m_model->insertRows(to, 1);
    m_model->setData(m_model->index(to, 0), path, Qt::EditRole);
}

void QPyScriptFrame::moveScriptUp()
{
    const int row = m_ui.pyScriptsList->currentIndex().row();
    moveRow(row, row - 1);
}

void QPyScriptFrame::moveScriptDown()
{
    const int row = m_ui.pyScriptsList->currentIndex().row();
    moveRow(row, row + 1);
}

void QPyScriptFrame::showContextMenu(QPoint pos)
{
    QTableView* list = m_ui.pyScriptsList;
    const int selected = list->selectionModel()->selectedRows().size();
    const int current = list->currentIndex().row();
    m_ui.actionUp->setVisible(false);
    m_ui.actionDown->setVisible(false);
    m_ui.actionCut->setVisible(selected > 0);
    if (selected == 1) {
        m_ui.actionUp->setVisible(current > 0);
        m_ui.actionDown->setVisible(current < m_model->rowCount() - 1);
    }
    m_contextMenu->popup(list->mapToGlobal(pos));
}

void QPyScriptFrame::clearOutput()
{
    m_ui.pyOutputText->clear();
    appendLog("cleared output", QMessageBox::NoIcon);
}

void QPyScriptFrame::run()
{
    // One run at a time: Run is disabled while one goes on.
    if (m_thread != nullptr)
        return;
    m_ui.pyOutputText->setSelectable(false);
    m_thread = new QPyScriptThread(this);
    connect(m_thread, &QThread::finished, this, &QPyScriptFrame::terminated);
    emit thread_started();
    m_thread->start(QThread::InheritPriority);
}

void QPyScriptFrame::terminated()
{
    m_ui.pyScriptsList->clearSelection();
    m_ui.pyOutputText->setSelectable(true);
    emit thread_terminated();
    QPyScriptThread* runner = m_thread;
    m_thread = nullptr;
    if (runner != nullptr)
        retire(runner);
    std::fputs("QPyScriptFrame::terminated()\n", stderr);
}

// finished() comes from the runner's thread before that thread ends, and a
// script may have connected a callable to it that still runs there, waiting
// for this thread (`_brellis`, a dialog). A QThread deleted meanwhile would
// wait for its thread without a bound. So the runner is kept, without a
// parent that would delete it, until its thread has ended, and looked at
// again from the event loop; after the end-of-run bound it is left to its
// thread with a line.
void QPyScriptFrame::retire(QPyScriptThread* runner)
{
    runner->setParent(nullptr);
    m_ending.append(EndingRunner{runner, std::chrono::steady_clock::now()});
    deleteEndedRunners();
}

void QPyScriptFrame::deleteEndedRunners()
{
    const auto now = std::chrono::steady_clock::now();
    for (int i = m_ending.size() - 1; i >= 0; --i) {
        const EndingRunner ending = m_ending.at(i);
        if (ending.runner->wait(0)) {
            m_ending.removeAt(i);
            ending.runner->deleteLater();
        } else if (now - ending.since >= kEndOfRunBound) {
            m_ending.removeAt(i);
            appendLog(QString("A call connected to the end of the run still runs %1 s later: left running")
                          .arg(kEndOfRunBound.count() / 1000),
                      QMessageBox::Warning);
        }
    }
    if (!m_ending.isEmpty())
        QTimer::singleShot(20, this, &QPyScriptFrame::deleteEndedRunners);
}

// True once every runner kept has ended, serving meanwhile the calls made to
// this thread; false after the end-of-run bound.
bool QPyScriptFrame::waitForEndingRunners()
{
    if (m_ending.isEmpty())
        return true;
    const QList<EndingRunner> ending = m_ending;
    return GuiThreadWait::waitServing(
        [&ending](std::chrono::milliseconds turn) {
            for (const EndingRunner& each : ending) {
                if (!each.runner->wait(static_cast<unsigned long>(turn.count())))
                    return false;
            }
            return true;
        },
        kEndOfRunBound);
}

void QPyScriptFrame::abortScripts()
{
    if (m_thread != nullptr && !m_thread->scriptsOver())
        abortRun(false);
}

void QPyScriptFrame::abort()
{
    abortRun(true);
}

void QPyScriptFrame::abortRun(bool threadsToo)
{
    if (m_thread == nullptr) {
        appendLog("Thread not found ....", QMessageBox::Critical);
    } else if (m_thread->abort(threadsToo)) {
        m_thread->requestInterruption();
        m_thread->quit();
        appendLog("Execution aborted", QMessageBox::Information);
    } else {
        appendLog("Unable to abort execution. Script still running ....", QMessageBox::Warning);
    }
    repaint();
}
