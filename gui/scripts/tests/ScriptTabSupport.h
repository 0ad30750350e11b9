/*
 * Each test starts with a new frame, built by the fixture once the application exists. The free
 * functions then act on that frame through its child widgets and read back what the list and the
 * log show. Script files go into the fixture's folder, so a test writes them first and then hands
 * their paths to the frame.
 */
#pragma once
// What the script-list tests share: the one application, a temporary folder
// with small script files, and a tab whose state machine has started.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QStateMachine>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

#include "QPyScriptFrame.h"
#include "WaitFor.h"

namespace scripttest {

inline QApplication& app()
{
    // QApplication keeps referring to argc and argv, so they are static like the instance, which
    // is never deleted.
    static int argc = 1;
    static char name[] = "scripts_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write, or -1 on error, counts as failure.
    return file.write(content) == content.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker keeps an unreadable file from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline QAction* action(QPyScriptFrame& frame, const char* name)
{
    return frame.findChild<QAction*>(QString::fromLatin1(name));
}

inline QPlainTextEdit* logPane(QPyScriptFrame& frame)
{
    return frame.findChild<QPlainTextEdit*>("pyScriptLog");
}

// The log pane's text once every line queued so far has arrived.
inline QString logText(QPyScriptFrame& frame)
{
    // Only the pane's own queued calls are delivered; other objects' events stay pending.
    QCoreApplication::sendPostedEvents(logPane(frame), QEvent::MetaCall);
    return logPane(frame)->toPlainText();
}

// The rows' paths, in list order.
inline QStringList rows(QPyScriptFrame& frame)
{
    QAbstractItemModel* model = frame.getUiScriptListObj()->model();
    QStringList paths;
    for (int row = 0; row < model->rowCount(); ++row)
        paths << model->data(model->index(row, 0), Qt::ToolTipRole).toString();
    return paths;
}

inline void selectRows(QPyScriptFrame& frame, std::initializer_list<int> rowNumbers)
{
    QTableView* list = frame.getUiScriptListObj();
    // Select adds to the selection, so without this earlier rows would stay selected.
    list->clearSelection();
    for (int row : rowNumbers)
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

class ScriptTab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        frame = std::make_unique<QPyScriptFrame>(QStringList{"* Session : demo", ""});
        auto* machine = frame->findChild<QStateMachine*>();
        ASSERT_NE(machine, nullptr);
        // A started machine runs only once events are processed, hence the wait.
        ASSERT_TRUE(waitFor([&] { return machine->isRunning(); }));
    }

    // A script file in the temporary folder, made on demand.
    QString script(const QString& name, const QByteArray& content = "pass\n")
    {
        const QString path = dir.filePath(name);
        // ASSERT_TRUE needs a void function, so this failure is recorded and the path still
        // returned.
        EXPECT_TRUE(writeFile(path, content)) << path.toStdString();
        return path;
    }

    // Declared before the frame, so it is destroyed after it.
    QTemporaryDir dir;
    std::unique_ptr<QPyScriptFrame> frame;
};

} // namespace scripttest
