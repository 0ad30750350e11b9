#pragma once
// The interactive Python terminal: output, prompts and the typed input share
// one document. The user edits only after the input start: keys, paste, cut
// and delete never change the text before it, though it can be selected and
// copied. Each entered line (the text after the input start) goes to the
// console thread, which evaluates it in the console's own session. The
// console keeps its last kDefaultScrollbackLines lines.

#include "oskeli_export.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextCursor>

class QPyConsoleThread;

class OSKELI_EXPORT QPyConsole : public QPlainTextEdit
{
    Q_OBJECT
public:
    // The lines the console keeps by default: beyond them the oldest lines
    // are dropped as new ones come. The widget's maximumBlockCount property
    // sets another bound (0: none).
    static constexpr int kDefaultScrollbackLines = 10000;

    explicit QPyConsole(QWidget* parent = nullptr);
    explicit QPyConsole(QPlainTextEdit* parent);
    // Stops the thread without force; the thread object goes once its
    // thread has ended.
    ~QPyConsole() override;

    QPyConsoleThread* getConsoleThread() const { return m_thread; }
    int getChannel() const;
    void terminate_thread();

signals:
    // The user typed "quit()" or "exit()"; the argument is this widget.
    void closed(QWidget* console);
    void eval(QString command);

public slots:
    // Inserts at the cursor; the input start moves after the text.
    void insertPlainText(const QString& text);
    void insertPrompt();
    // Feeds the next pasted line.
    void nextMime();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void initialise();
    void defaultKey(QKeyEvent* event);
    void editKey(QKeyEvent* event);
    bool confineToInput(bool backwards);
    void deleteInInput(QTextCursor::MoveOperation to);
    void enterLine();
    void submit(const QString& command);
    void showHistoryEntry();
    void replaceInput(const QString& text);

    QPyConsoleThread* m_thread = nullptr;
    int m_inputStart = 0;
    int m_historyIndex = 0;
    QStringList m_history;
    QStringList m_pasteQueue;
    bool m_feeding = false; // evaluated() is connected to nextMime()
};
