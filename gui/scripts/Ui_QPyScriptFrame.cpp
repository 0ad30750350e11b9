/*
 * Builds the widgets and actions of the script-list tab on a frame that the caller passes in, and
 * connects no signals. setupUi makes the actions first, through one factory, then nests two
 * splitters: the script list beside the output pane, and that pair above the log. Each pane gets
 * its fixed look from a helper of its own. What is made here has the frame or one of the splitters
 * as its parent, so Qt deletes it with the frame and the stored pointers own nothing.
 */
#include "Ui_QPyScriptFrame.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include "QDragDropTableView.h"
#include "QMyPlainTextEdit.h"

namespace {

// A free function has no class to take a translation context from, so the context is spelled out.
// Without a matching translation the text comes back as it is.
QString tr(const char* text)
{
    return QCoreApplication::translate("QPyScriptFrame", text);
}

struct ActionText {
    const char* name;
    const char* text;
    const char* toolTip; // null: none
    const char* shortcut; // null: none
    const char* icon;
};

// The frame owns the action, so the caller must not delete it.
QAction* newAction(QFrame* frame, const ActionText& a)
{
    auto* action = new QAction(frame);
    action->setObjectName(QString::fromLatin1(a.name));
    action->setText(tr(a.text));
    // Without a tool tip of its own, QAction derives one from its text.
    if (a.toolTip)
        action->setToolTip(tr(a.toolTip));
    if (a.shortcut)
        action->setShortcut(QKeySequence(QString::fromLatin1(a.shortcut)));
    action->setIcon(QIcon(QString::fromLatin1(a.icon)));
    return action;
}

void setupList(QDragDropTableView* list)
{
    list->setObjectName(QStringLiteral("pyScriptsList"));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setDragEnabled(true);
    list->setDragDropOverwriteMode(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    // Applies when no modifier key picks another action. A move would let the standard view code
    // remove the dragged rows from their source.
    list->setDefaultDropAction(Qt::CopyAction);
    list->setAlternatingRowColors(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setShowGrid(false);
    list->setGridStyle(Qt::NoPen);
    list->verticalHeader()->setVisible(false);
}

void setupOutput(QMyPlainTextEdit* output)
{
    output->setObjectName(QStringLiteral("pyOutputText"));
    output->setReadOnly(true);
    output->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    output->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Has to come after setReadOnly, which sets the interaction flags itself and would overwrite
    // this choice.
    output->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void setupLog(QPlainTextEdit* log)
{
    log->setObjectName(QStringLiteral("pyScriptLog"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // QSplitter reads the stretch from the size policy, so extra height goes to the log rather
    // than to the splitter above it, which keeps stretch 0.
    policy.setVerticalStretch(1);
    log->setSizePolicy(policy);
    QPalette palette = log->palette();
    const QColor grey(167, 167, 167);
    // Active and Inactive share one colour, so the pane looks the same when its window loses the
    // focus.
    palette.setColor(QPalette::Active, QPalette::Base, grey);
    palette.setColor(QPalette::Inactive, QPalette::Base, grey);
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(239, 235, 231));
    log->setPalette(palette);
}

} // namespace

// Meant to be called once per frame: the pointer members hold nothing valid before it, and a
// second call would make a second set of children.
void Ui_QPyScriptFrame::setupUi(QFrame* frame)
{
    // A name the owner has already set is kept.
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("QPyScriptFrame"));
    frame->setWindowTitle(tr("Frame"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);

    actionCut = newAction(frame, {"actionCut", "Cut", "Cut selected items", "Ctrl+X", ":/icons/Cut"});
    actionUp = newAction(frame, {"actionUp", "Up", "Move selected item up", nullptr, ":/icons/Up"});
    actionDown = newAction(frame, {"actionDown", "Down", "Move selected item down", nullptr, ":/icons/Down"});
    actionSave = newAction(frame, {"actionSave", "Save", "save current list to file", "Ctrl+S", ":/icons/Floppy"});
    actionAdd = newAction(frame, {"actionAdd", "Add", "Append script to the list", "Ctrl+A", ":/icons/Script"});
    actionOpen_List = newAction(frame, {"actionOpen_List", "Open List", nullptr, nullptr, ":/icons/Copy"});
    actionRun = newAction(frame, {"actionRun", "Run", nullptr, "Alt+R", ":/icons/Run"});
    actionClearOutput = newAction(frame, {"actionClearOutput", "ClearOutput", nullptr, "Alt+C", ":/icons/Clear"});
    actionStopProcess = newAction(frame, {"actionStopProcess", "StopProcess", "Stop execution of scripts", "Alt+S",
                                          ":/icons/StopProcess"});

    verticalLayout = new QVBoxLayout(frame);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    splitter_2 = new QSplitter(Qt::Vertical, frame);
    splitter_2->setObjectName(QStringLiteral("splitter_2"));
    splitter = new QSplitter(Qt::Horizontal, splitter_2);
    splitter->setObjectName(QStringLiteral("splitter"));
    pyScriptsList = new QDragDropTableView(splitter);
    setupList(pyScriptsList);
    // addWidget puts a widget last, so the order of these calls is the order on screen: list
    // first, then output.
    splitter->addWidget(pyScriptsList);
    pyOutputText = new QMyPlainTextEdit(splitter);
    setupOutput(pyOutputText);
    splitter->addWidget(pyOutputText);
    splitter_2->addWidget(splitter);
    pyScriptLog = new QBoundedPlainTextEdit(splitter_2);
    setupLog(pyScriptLog);
    splitter_2->addWidget(pyScriptLog);
    verticalLayout->addWidget(splitter_2);
}
