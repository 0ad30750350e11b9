#include "KxFindDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>

#include <cstdio>

#include "ui_KxFindDialog.h"

namespace {

// A result item keeps the index of its label in the collected list.
constexpr int kLabelRole = Qt::UserRole;

// The first page of a tab or stacked widget that lies on `path`, or -1.
template <typename Pages>
int pageOnPath(Pages* pages, const QList<QWidget*>& path)
{
    for (int i = 0; i < pages->count(); ++i)
        if (path.contains(pages->widget(i)))
            return i;
    return -1;
}

// Makes the page of `parent` that lies on `path` current when `parent` is a
// tab or stacked widget; false for any other widget. A tab widget is
// switched through its own index, so its tab bar, its shown page and those
// who follow its currentChanged (the window enables the current interface's
// page alone) all agree.
bool showPageOnPath(QWidget* parent, const QList<QWidget*>& path)
{
    const QByteArray kind = parent->metaObject()->className();
    if (kind == "QTabWidget") {
        auto* tabs = static_cast<QTabWidget*>(parent);
        const int page = pageOnPath(tabs, path);
        if (page >= 0)
            tabs->setCurrentIndex(page);
        return true;
    }
    if (kind == "QStackedWidget") {
        auto* stack = static_cast<QStackedWidget*>(parent);
        const int page = pageOnPath(stack, path);
        if (page >= 0)
            stack->setCurrentIndex(page);
        return true;
    }
    return false;
}

}  // namespace

KxFindDialog::KxFindDialog(QWidget* parent) : QDialog(parent), ui(new Ui_KxFindDialog), m_root(parent)
{
    ui->setupUi(this);
    if (m_root != nullptr) {
        for (QLabel* label : m_root->findChildren<QLabel*>())
            m_labels << label;
    }
    std::printf("Labels count %d\n", m_labels.size());
    std::fflush(stdout);

    if (QPushButton* apply = ui->buttonBox->button(QDialogButtonBox::Apply)) {
        apply->setDefault(true);
        apply->setAutoDefault(true);
        connect(apply, &QPushButton::clicked, this, &KxFindDialog::search);
    }
    connect(ui->listWidget_results, &QListWidget::itemDoubleClicked, this, &KxFindDialog::ondoubleclicked);
}

KxFindDialog::~KxFindDialog()
{
    delete ui;
}

void KxFindDialog::search()
{
    ui->listWidget_results->clear();
    const QString wanted = ui->lineEdit_find->text();
    std::printf("%s\n", wanted.toLocal8Bit().constData());
    std::fflush(stdout);

    const Qt::CaseSensitivity cs = ui->checkBox_cs->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const bool useExpression = ui->checkBox_re->isChecked();
    const bool wholeText = ui->checkBox_ww->isChecked();
    // Compiled once for the whole search; an invalid one matches nothing.
    const QRegularExpression expression(useExpression ? wanted : QString(),
                                        cs == Qt::CaseSensitive ? QRegularExpression::NoPatternOption
                                                                : QRegularExpression::CaseInsensitiveOption);
    auto matches = [&](const QString& text) {
        if (useExpression)
            return expression.isValid() && expression.match(text).hasMatch();
        if (wholeText)
            return text.compare(wanted, cs) == 0;
        return text.contains(wanted, cs);
    };

    for (int i = 0; i < m_labels.size(); ++i) {
        const QLabel* label = m_labels[i];
        if (label == nullptr || !matches(label->text()))
            continue;
        auto* item = new QListWidgetItem(label->text(), ui->listWidget_results);
        item->setData(kLabelRole, i);
    }
}

void KxFindDialog::ondoubleclicked(QListWidgetItem* item)
{
    if (item == nullptr)
        return;
    bool ok = false;
    const int index = item->data(kLabelRole).toInt(&ok);
    if (!ok || index < 0 || index >= m_labels.size() || m_labels[index] == nullptr)
        return;

    QList<QWidget*> path;
    QWidget* current = m_labels[index];
    for (;;) {
        current->setFocus(Qt::OtherFocusReason);
        path << current;
        QWidget* parent = current->parentWidget();
        if (parent == nullptr)
            break;
        if (parent == m_root) {
            // The root takes no focus, but its page is switched too: the
            // window's interface tabs would otherwise name one interface
            // while showing another's page.
            showPageOnPath(parent, path);
            break;
        }
        if (!showPageOnPath(parent, path))
            parent->activateWindow();
        current = parent;
    }
}
