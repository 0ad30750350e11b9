#pragma once
// The Find dialog: searches the texts of the labels below a root widget (the
// interface pages) and brings a found label into view on a double click.

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QListWidgetItem;
class Ui_KxFindDialog;

class KxFindDialog : public QDialog {
    Q_OBJECT

public:
    // `parent` is also the search root; its labels are collected now, and
    // labels made later are never searched.
    explicit KxFindDialog(QWidget* parent);
    ~KxFindDialog() override;

    // Fills the result list from the search text and the three options.
    void search();

public slots:
    // Makes every tab and stack page on the way from the item's label up to
    // the root current, the root's own page included; the focus ends on the
    // last widget below the root.
    void ondoubleclicked(QListWidgetItem* item);

private:
    Ui_KxFindDialog* ui;
    QWidget* m_root;
    QList<QPointer<QLabel>> m_labels;
};
