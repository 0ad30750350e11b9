#pragma once
// A text pane that keeps its last lines: beyond its bound (the terminals'
// scrollback, QPyConsole::kDefaultScrollbackLines, by default) the oldest
// lines are dropped as new text comes, and counted. A script printing for
// hours keeps the program's memory flat.
//
// Text reaches the pane through its slots insertPlainText, appendPlainText
// and appendHtml (invoked by name from other threads), which keep the bound;
// the pane's tool tip tells how many lines were dropped. The pane is
// read-only and keeps no undo history, so its memory follows the lines it
// keeps.

#include <QPlainTextEdit>

class QBoundedPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit QBoundedPlainTextEdit(QWidget* parent = nullptr);

    // The lines kept (0: no bound). A smaller bound drops at once.
    int lineBound() const { return m_bound; }
    void setLineBound(int lines);

    // Lines and characters dropped since the pane was made (a clear does not
    // count): an absolute place in the pane's output is a position in the
    // text plus droppedCharacters().
    qint64 droppedLines() const { return m_droppedLines; }
    qint64 droppedCharacters() const { return m_droppedCharacters; }

public slots:
    // The text edit's own operations, then the bound kept.
    void insertPlainText(const QString& text);
    void appendPlainText(const QString& text);
    void appendHtml(const QString& html);

signals:
    // Lines were dropped; `total` counts every one since the pane was made.
    void linesDropped(qint64 total);

private:
    void keepBound();

    int m_bound;
    qint64 m_droppedLines = 0;
    qint64 m_droppedCharacters = 0;
};
