#pragma once
// The table of the script-list tab: files dropped on it are reported one by
// one, as local paths, through dragged().

#include <QString>
#include <QTableView>

class QDragDropTableView : public QTableView
{
    Q_OBJECT
public:
    explicit QDragDropTableView(QWidget* parent = nullptr);

signals:
    void dragged(QString path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
