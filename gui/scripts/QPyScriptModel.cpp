/*
 * Holds the script list as QFileInfo entries and presents them to Qt's item views as a flat table.
 * A row is filled in two steps: insertRows() makes an empty entry, then setData() puts a file in
 * its place. Cell texts are not stored but worked out from the entry on each request.
 */
#include "QPyScriptModel.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace {

// A file system that keeps no creation time gives an invalid one; the last
// modification is the nearest date the file has then.
QDateTime creationTime(const QFileInfo& file)
{
    const QDateTime born = file.birthTime();
    return born.isValid() ? born : file.lastModified();
}

QVariant cellText(const QFileInfo& file, int column)
{
    switch (column) {
    case 0:
        return file.fileName();
    case 1:
        return file.absolutePath();
    case 2:
        return creationTime(file).toString(Qt::TextDate);
    case 3:
        return QString::number(file.size());
    default:
        return QVariant();
    }
}

} // namespace

QPyScriptModel::QPyScriptModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int QPyScriptModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children: zero here keeps the table flat.
    return parent.isValid() ? 0 : m_files.size();
}

int QPyScriptModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant QPyScriptModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const headers[] = {"Name", "Path", "Date", "Size"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
        return QVariant();
    return QString::fromLatin1(headers[section]);
}

QVariant QPyScriptModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return QVariant();
    const QFileInfo& file = m_files.at(index.row());
    if (role == Qt::DisplayRole)
        return cellText(file, index.column());
    // Not just a hint for the user: the script runner reads this role to get the path it executes.
    if (role == Qt::ToolTipRole)
        return file.filePath();
    return QVariant();
}

bool QPyScriptModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_files.size())
        return false;
    m_files[index.row()] = QFileInfo(value.toString());
    emit dataChanged(index, index);
    return true;
}

bool QPyScriptModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || count < 1 || row < 0 || row > m_files.size())
        return false;
    // Qt wants the last new row inclusive: three entries at row 2 are announced as 2 to 4. A row
    // equal to the list's size appends.
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        m_files.insert(row, QFileInfo());
    endInsertRows();
    return true;
}

bool QPyScriptModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || row >= m_files.size() || count < 1)
        return false;
    // With 5 entries, row 3 and count 4 give min(7, 5) - 1 = 4, so rows 3 and 4 go.
    const int last = std::min(row + count, m_files.size()) - 1;
    beginRemoveRows(parent, row, last);
    // From the end backwards, so that a removal does not shift the entries still to be removed.
    for (int i = last; i >= row; --i)
        m_files.removeAt(i);
    endRemoveRows();
    return true;
}
