/*
 * Fills the labels and tables of a generated form with texts that the caller has prepared, and
 * closes on Ok or Close. Both tables go through one shared routine that splits each entry into
 * three cells.
 */
#include "KxAboutDialog.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTableWidget>

#include "ui_KxAboutDialog.h"

// The form object is no child of the dialog, so the destructor has to delete it.
KxAboutDialog::KxAboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui_KxAboutDialog)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &KxAboutDialog::onButtonClicked);
}

KxAboutDialog::~KxAboutDialog()
{
    delete ui;
}

void KxAboutDialog::setApplicationAbout(QString text)
{
    ui->application_about->setText(text);
}

void KxAboutDialog::setSessionAbout(QString text)
{
    ui->session_about->setText(text);
}

void KxAboutDialog::setBusAbout(QStringList entries)
{
    fillTableWidgets(ui->bus_table, entries);
}

void KxAboutDialog::setPluginsAbout(QStringList entries)
{
    fillTableWidgets(ui->plugin_table, entries);
}

void KxAboutDialog::fillTableWidgets(QTableWidget* table, QStringList entries)
{
    if (table == nullptr)
        return;
    // Removes the old cells but keeps the headers, so a row skipped below is blank instead of
    // showing earlier data.
    table->clearContents();
    table->setRowCount(entries.size());
    for (int row = 0; row < entries.size(); ++row) {
        const QStringList parts = entries[row].split("@@@", Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() != 3)
            continue;
        // The table takes ownership of the items.
        for (int column = 0; column < 3; ++column)
            table->setItem(row, column, new QTableWidgetItem(parts[column]));
    }
}

void KxAboutDialog::onButtonClicked(QAbstractButton* button)
{
    // button() returns null for a button the box lacks, which cannot equal the clicked one.
    if (button == ui->buttonBox->button(QDialogButtonBox::Close) ||
        button == ui->buttonBox->button(QDialogButtonBox::Ok))
        close();
}

QString about_add_row(QString name, QString value)
{
    // Replaced one after the other: a "%2" inside the name is replaced too.
    return QString("<tr><td><i>%1:</i></td><td>%2</td></tr>").arg(name).arg(value);
}
