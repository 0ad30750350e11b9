// The GUI thread's wait for another thread: the blocking calls that thread
// hands to the GUI thread are served meanwhile, so the wait ends; a thread
// that does not end is waited for no longer than the bound.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "GuiThreadWait.h"

namespace {

QApplication& waitApp()
{
    static int argc = 1;
    static char name[] = "GuiThreadWait_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Set once by the thread waited for; waited on in turns.
struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;

    void set()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    bool waitAWhile(std::chrono::milliseconds turn)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, turn, [this] { return done; });
    }
};

TEST(GuiThreadWait, ServesTheBlockingCallsOfTheThreadItWaitsFor)
{
    waitApp();
    ASSERT_TRUE(GuiThreadWait::onGuiThread());
    Ended ended;
    std::atomic<int> servedOn{0};
    std::thread worker([&] {
        EXPECT_FALSE(GuiThreadWait::onGuiThread());
        // Three hand-overs in a row, each waiting for the GUI thread.
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(
                &waitApp(), [&] { servedOn += GuiThreadWait::onGuiThread() ? 1 : 0; }, Qt::BlockingQueuedConnection);
        ended.set();
    });
    const bool done = GuiThreadWait::waitServing(
        [&](std::chrono::milliseconds turn) { return ended.waitAWhile(turn); }, std::chrono::seconds(60));
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(servedOn.load(), 3);
}

TEST(GuiThreadWait, GivesUpAfterTheBound)
{
    waitApp();
    Ended never;
    const auto start = std::chrono::steady_clock::now();
    const bool done = GuiThreadWait::waitServing(
        [&](std::chrono::milliseconds turn) { return never.waitAWhile(turn); }, std::chrono::milliseconds(200));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(done);
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::seconds(30));
}

}  // namespace
