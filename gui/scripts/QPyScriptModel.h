#pragma once
// The rows of the script-list tab: one script file per row, in list order,
// shown as name, folder, creation date and size. The path as added is every
// cell's tool tip and is what the tab reads back from a row.

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QList>

class QPyScriptModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit QPyScriptModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Edit role on a row of the list only: the row becomes the file named by
    // the value's text.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Empty entries at row.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // False when row is not a row of the list; fewer than count entries go
    // when the list ends first.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    QList<QFileInfo> m_files;
};
