#pragma once
// The widgets and actions of the script-list tab, with their object names,
// texts, tool tips, shortcuts and icons. QPyScriptFrame applies it to itself
// and adds the behaviour.

class QAction;
class QDragDropTableView;
class QFrame;
class QMyPlainTextEdit;
class QBoundedPlainTextEdit;
class QPlainTextEdit;
class QSplitter;
class QVBoxLayout;

class Ui_QPyScriptFrame
{
public:
    QAction* actionCut;
    QAction* actionUp;
    QAction* actionDown;
    QAction* actionSave;
    QAction* actionAdd;
    QAction* actionOpen_List;
    QAction* actionRun;
    QAction* actionClearOutput;
    QAction* actionStopProcess;
    QVBoxLayout* verticalLayout;
    QSplitter* splitter_2;
    QSplitter* splitter;
    QDragDropTableView* pyScriptsList;
    QMyPlainTextEdit* pyOutputText;
    QBoundedPlainTextEdit* pyScriptLog;

    void setupUi(QFrame* frame);
};
