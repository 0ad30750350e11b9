// The Find dialog's search over the labels of large interface pages:
// 10,000 labels in nested pages, the three kinds of search.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "KxFindDialog.h"

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "find_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// 100 pages of 100 labels ("Field <page>.<n>").
std::unique_ptr<QTabWidget> pages()
{
    auto root = std::make_unique<QTabWidget>();
    for (int page = 0; page < 100; ++page) {
        auto* widget = new QWidget;
        auto* layout = new QVBoxLayout(widget);
        for (int n = 0; n < 100; ++n)
            layout->addWidget(new QLabel(QString("Field %1.%2").arg(page).arg(n)));
        root->addTab(widget, QString::number(page));
    }
    return root;
}

void search(benchmark::State& state, const char* text, bool re, bool ww)
{
    app();
    auto root = pages();
    // The dialog writes its label count and each search text: to nowhere
    // while measured, the benchmark's own report afterwards.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    auto* dialog = new KxFindDialog(root.get());
    dialog->findChild<QLineEdit*>("lineEdit_find")->setText(text);
    dialog->findChild<QCheckBox*>("checkBox_re")->setChecked(re);
    dialog->findChild<QCheckBox*>("checkBox_ww")->setChecked(ww);
    for (auto _ : state)
        dialog->search();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    state.counters["results"] = dialog->findChild<QListWidget*>("listWidget_results")->count();
}

void BM_FindContains(benchmark::State& state) { search(state, "field 5", false, false); }
void BM_FindWholeText(benchmark::State& state) { search(state, "Field 50.50", false, true); }
void BM_FindExpression(benchmark::State& state) { search(state, "^Field 9\\d\\.1\\d$", true, false); }

}  // namespace

BENCHMARK(BM_FindContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindExpression)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
