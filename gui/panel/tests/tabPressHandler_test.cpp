// The tab bar filter: its context menu runs and is swallowed; other events
// pass.

#include <QContextMenuEvent>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "tabPressHandler.h"

namespace {

TEST(TabPressHandler, ContextMenuRunsTheMenuAndIsSwallowed)
{
    paneltest::app();
    QTabWidget tabs;
    tabs.addTab(new QWidget, "One");
    tabs.addTab(new QWidget, "Two");
    auto* menu = new QMenu(QStringLiteral("Select"), &tabs);
    QObject::connect(menu->addAction("Two"), &QAction::triggered, [&] { tabs.setCurrentIndex(1); });
    QTabBar* bar = tabs.tabBar();
    // The policy starts out different from the value expected below, so the later check can pass
    // only if creating or installing the handler changes it.
    bar->setContextMenuPolicy(Qt::NoContextMenu);
    auto* filter = new tabPressHandler(bar, menu);
    bar->installEventFilter(filter);
    EXPECT_EQ(filter->parent(), bar);
    EXPECT_EQ(bar->contextMenuPolicy(), Qt::DefaultContextMenu);

    QMenu* shown = nullptr;
    // The callback has to be in place before the event is sent, because the results are checked as
    // soon as eventFilter returns. It triggers the menu's only action, which moves the tab index
    // from 0 to 1, so the index check proves that the chosen action really ran.
    paneltest::whenMenuOpens([&](QMenu* m) {
        shown = m;
        m->actions().value(0)->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), bar->mapToGlobal(QPoint(1, 1)));
    EXPECT_TRUE(filter->eventFilter(bar, &event));
    EXPECT_EQ(shown, menu);
    EXPECT_EQ(tabs.currentIndex(), 1);

    // An event of another type must give false, which lets Qt deliver it to the tab bar as usual.
    QEvent other(QEvent::Enter);
    EXPECT_FALSE(filter->eventFilter(bar, &other));
}

}  // namespace
