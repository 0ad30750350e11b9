/*
 * Takes drags that carry URLs over from the table view: enter and move accept them, and the drop
 * emits one signal per URL, leaving the model to whoever receives it.
 */
#include "QDragDropTableView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

QDragDropTableView::QDragDropTableView(QWidget* parent)
    : QTableView(parent)
{
    setDragEnabled(true);
}

void QDragDropTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragEnterEvent(event);
}

void QDragDropTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // Files may be dropped anywhere on the table, rows or not.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragMoveEvent(event);
}

void QDragDropTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void QDragDropTableView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        // A URL that is no local file gives an empty path, which QPyScriptFrame::appendRow ignores
        // because no such file exists.
        for (const QUrl& url : data->urls())
            emit dragged(url.toLocalFile());
    }
    event->acceptProposedAction();
}
