#pragma once

#include <QItemDelegate>

// The editors of the manager's table: a combo box of the kinds on offer in
// the Automation cell and of "Disabled"/"Enabled" in an active row's Enabled
// cell. Every other cell is read-only. Holds no state.
class QAutomationsItemDelegate : public QItemDelegate {
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
