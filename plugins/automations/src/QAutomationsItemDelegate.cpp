/*
 * Edits the cells of the automations table with a combo box, offering the types available to the
 * row's record or the two enabled states. The record travels in the cell itself under
 * Qt::UserRole, and a cell without one gets no editor. A commit changes the record first and the
 * cell's text last.
 */
#include "QAutomationsItemDelegate.h"

#include <QComboBox>

#include "QAutomationProxy.h"
#include "QAutomationsManager.h"

namespace {

// Null for an invalid index or a cell that holds no record, so callers must test the result.
QAutomationProxy* recordOf(const QModelIndex& index)
{
    return qobject_cast<QAutomationProxy*>(index.data(Qt::UserRole).value<QObject*>());
}

}  // namespace

QWidget* QAutomationsItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                const QModelIndex& index) const
{
    QAutomationProxy* record = recordOf(index);
    if (record == nullptr)
        return nullptr;
    QStringList items;
    if (index.column() == QAutomationsManager::AutomationColumn)
        items = record->_availables;
    else if (index.column() == QAutomationsManager::EnabledColumn)
        items = QStringList{"Disabled", "Enabled"};
    // Other columns, and a record with nothing on offer, end here without an editor.
    if (items.isEmpty())
        return nullptr;
    auto* editor = new QComboBox(parent);
    editor->addItems(items);
    return editor;
}

void QAutomationsItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    // A text not on the list, such as "<select>", gives index -1: the box starts blank, and if it
    // stays so setModelData() leaves the record alone.
    box->setCurrentIndex(box->findText(index.data(Qt::EditRole).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void QAutomationsItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                            const QModelIndex& index) const
{
    const QString text = static_cast<QComboBox*>(editor)->currentText();
    QAutomationProxy* record = recordOf(index);
    if (!text.isEmpty() && record != nullptr) {
        if (index.column() == QAutomationsManager::AutomationColumn) {
            if (record->setAutomationType(text)) {
                // The row becomes active and shows the new automation's state.
                const QModelIndex enabled = index.sibling(index.row(), QAutomationsManager::EnabledColumn);
                // The manager's run() and apply() take the record from this column, so the
                // automation takes part in them only once it is stored here.
                model->setData(enabled, QVariant::fromValue(record), Qt::UserRole);
                model->setData(enabled, record->isEnabled() ? "Enabled" : "Disabled", Qt::EditRole);
            }
        } else if (index.column() == QAutomationsManager::EnabledColumn) {
            record->setEnable(text != "Disabled");
        }
    }
    model->setData(index, text, Qt::EditRole);
}

void QAutomationsItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                    const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
