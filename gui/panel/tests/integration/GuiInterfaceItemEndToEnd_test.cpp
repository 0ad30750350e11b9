// The control panel over the shell's own interface item: start, an edit
// committed through the fence handshake to the driver, the bus log, and
// configure leaving the interface stopped.

#include <QToolButton>

#include <thread>
#include <utility>

#include "KxInterfaceItem.h"
#include "PanelFixture.h"

namespace {

class PanelOverItem : public paneltest::PanelFixture {
protected:
    GenericInterfaceItem* interfaceItem() override
    {
        kx = std::make_unique<KxInterfaceItem>("Interface_0", "Panel", nullptr);
        kx->handler = handler.get();
        kx->bus = bus.get();
        kx->initialise();
        return kx.get();
    }
    void TearDown() override
    {
        panel.reset();
        kx.reset();
        PanelFixture::TearDown();
    }
    QToolButton* button(const char* name) { return child<QToolButton>(name); }

    std::unique_ptr<KxInterfaceItem> kx;
};

TEST_F(PanelOverItem, StartEditCommitAndLog)
{
    EXPECT_EQ(kx->indexOf(panel.get()), 0u);
    button("play_toolButton")->click();
    settle();
    ASSERT_TRUE(bus->isStarted());
    EXPECT_TRUE(button("play_toolButton")->isChecked());
    EXPECT_TRUE(button("status_toolButton")->isChecked());

    // An edit makes commit and revert available; the commit reaches the driver.
    ICDGenericMessageField* setpoint = handler->findMessage("Command")->getMessageField(0);
    ASSERT_TRUE(setpoint->set(42u));
    settle();
    EXPECT_TRUE(button("commit_toolButton")->isEnabled());
    EXPECT_FALSE(button("send_async_toolButton")->isEnabled());
    const std::size_t sends = driver.sent().size();
    const std::size_t rounds = recorder.count(ICD_EVENT_ONCHANGESCOMMITTED);
    button("commit_toolButton")->click();
    settle();
    EXPECT_EQ(recorder.count(ICD_EVENT_ONCHANGESCOMMITTED), rounds + 1);
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    EXPECT_TRUE(button("send_async_toolButton")->isEnabled());
    ASSERT_TRUE(driver.waitForSends(sends + 1));
    bool committed = false;
    for (const auto& sent : driver.sent())
        committed |= sent.id == 1 && sent.bytes == std::vector<unsigned char>{42};
    EXPECT_TRUE(committed);

    // The bus log runs in the chosen mode and folder, and stops.
    dialogs.answerText(tmp.path());
    button("log_chooseDir")->click();
    child<QAction>("actionLog1")->setChecked(true);
    button("log_toolButton")->click();
    settle();
    ASSERT_EQ(driver.logStarts().size(), 1u);
    EXPECT_EQ(driver.logStarts()[0].first, 1);
    EXPECT_EQ(driver.logStarts()[0].second.rfind(tmp.path().toStdString() + "/", 0), 0u);
    EXPECT_TRUE(button("log_toolButton")->isChecked());
    EXPECT_FALSE(button("log_toolButton")->menu()->isEnabled());
    button("log_toolButton")->click();
    settle();
    EXPECT_GE(driver.stopLogCalls(), 1);
    EXPECT_FALSE(button("log_toolButton")->isChecked());

    button("stop_toolButton")->click();
    settle();
    EXPECT_FALSE(bus->isStarted());
    EXPECT_TRUE(button("stop_toolButton")->isChecked());
    EXPECT_FALSE(button("play_toolButton")->isChecked());
}

// A script commits on its own thread through the item (setField, then
// commit): nothing is pending any more and the value went out, so the
// panel no longer offers commit and revert, and offers the send again.
TEST_F(PanelOverItem, TheCommitBarFollowsAScriptCommit)
{
    button("play_toolButton")->click();
    settle();
    ASSERT_TRUE(bus->isStarted());
    ICDGenericMessageField* setpoint = handler->findMessage("Command")->getMessageField(0);
    const std::size_t sends = driver.sent().size();

    std::thread script([&] { ASSERT_TRUE(setpoint->set(std::string("17"))); });
    script.join();
    settle();
    ASSERT_TRUE(button("commit_toolButton")->isEnabled());
    ASSERT_TRUE(button("revert_toolButton")->isEnabled());

    int result = -1;
    std::thread commit([&] { result = kx->onCommitChanges(); });
    commit.join();
    settle();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(kx->hasPendingChanges());
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    EXPECT_FALSE(button("revert_toolButton")->isEnabled());
    EXPECT_TRUE(button("send_async_toolButton")->isEnabled());
    ASSERT_TRUE(driver.waitForSends(sends + 1));
    EXPECT_EQ(driver.sent().back().bytes, std::vector<unsigned char>{17});
}

// A value committed without any round event (a plug-in committing one
// message directly) leaves nothing pending: the next refresh withdraws the
// offer of commit and revert.
TEST_F(PanelOverItem, TheCommitBarFollowsACommitWithoutRoundEvents)
{
    button("play_toolButton")->click();
    settle();
    ICDMessage* command = handler->findMessage("Command");
    ASSERT_TRUE(command->getMessageField(0)->set(std::string("5")));
    settle();
    ASSERT_TRUE(button("commit_toolButton")->isEnabled());
    command->commitChanges();
    panel->update();  // the refresh the form raises every 50 ms
    settle();
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    EXPECT_FALSE(button("revert_toolButton")->isEnabled());
    EXPECT_TRUE(button("send_async_toolButton")->isEnabled());

    // A value still pending keeps the offer through refreshes.
    ASSERT_TRUE(command->getMessageField(0)->set(std::string("6")));
    settle();
    panel->update();
    settle();
    EXPECT_TRUE(button("commit_toolButton")->isEnabled());
}

// Start pressed while the bus runs changes nothing on the bus and raises no
// event: the bar still shows it running. A start that fails while stopped
// leaves it showing stopped.
TEST_F(PanelOverItem, StartTwiceKeepsTheBarOnTheBusState)
{
    auto pressed = [&] {
        return std::make_pair(button("play_toolButton")->isChecked(), button("stop_toolButton")->isChecked());
    };
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        button("play_toolButton")->click();
        settle();
        EXPECT_TRUE(bus->isStarted());
        EXPECT_EQ(pressed(), std::make_pair(true, false));
        EXPECT_TRUE(button("status_toolButton")->isChecked());
    }
    EXPECT_EQ(driver.startCalls(), 1);
    for (int press = 1; press <= 2; ++press) {
        button("stop_toolButton")->click();
        settle();
        EXPECT_EQ(pressed(), std::make_pair(false, true));
    }
    driver.setStartResult(false);
    button("play_toolButton")->click();
    settle();
    EXPECT_FALSE(bus->isStarted());
    EXPECT_EQ(pressed(), std::make_pair(false, true));
}

}  // namespace
