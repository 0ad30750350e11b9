// A script thread reporting received messages and clock ticks at 1 kHz while
// another thread sends through the driver holding the equipment's lock, as
// the handler's dispatcher does when it serves a request message. Neither
// may wait for the other: the script thread lets the interpreter lock go
// before it calls the equipment.
//
// Runs for 2 seconds; TRESSEL_STRESS_SECONDS sets another duration (the test
// suite sets 10).
#include "TresselTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char* kTickingBus =
    "import threading, time\n"
    "halt = threading.Event()\n"
    "worker = None\n"
    "def run():\n"
    "    while not halt.is_set():\n"
    "        proxybus.onReceive(ID, 1, b'\\x01\\x02')\n"
    "        proxybus.onClock(ID)\n"
    "        time.sleep(0.001)\n"
    "def start():\n"
    "    global worker\n"
    "    halt.clear()\n"
    "    worker = threading.Thread(target=run, daemon=True)\n"
    "    worker.start()\n"
    "    return True\n"
    "def stop():\n"
    "    halt.set()\n"
    "    worker.join(10)\n"
    "    return not worker.is_alive()\n"
    "proxybus.setStartCallback(ID, start)\n"
    "proxybus.setStopCallback(ID, stop)\n"
    "proxybus.setSendCallback(ID, lambda msg_id, data, err: True)\n"
    "proxybus.setUsClockPeriodCallback(ID, lambda: 1000)\n";

std::chrono::milliseconds stressDuration() {
    const char* seconds = std::getenv("TRESSEL_STRESS_SECONDS");
    const int value = seconds ? std::atoi(seconds) : 0;
    return std::chrono::seconds(value > 0 ? value : 2);
}

// Ends the process when a thread of the test is stuck: a deadlock cannot be
// joined, and the test must not hang until the suite's time-out.
void failStuck(const char* what) {
    std::fprintf(stderr, "DEADLOCK: %s did not finish in time\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

TEST(TresselStress, ScriptThreadAndDispatcherNeverWaitForEachOther) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, kTickingBus));
    ASSERT_TRUE(driver->Start());
    FakeEquipment& equipment = driver.equipment();

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool dispatcherDone = false;
    std::atomic<int> sends{0};
    const auto duration = stressDuration();
    std::thread dispatcher([&] {
        unsigned char bytes[] = {0xA5, 0x5A};
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> handler(equipment.handlerLock);
                driver->Send(9, bytes, sizeof bytes, -1);
            }
            driver->GetClockPeriod();
            ++sends;
            std::this_thread::sleep_for(200us);  // pacing, not synchronisation
        }
        std::lock_guard<std::mutex> lock(doneMutex);
        dispatcherDone = true;
        doneChanged.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        if (!doneChanged.wait_for(lock, duration + 20s, [&] { return dispatcherDone; }))
            failStuck("the dispatcher thread");
    }
    dispatcher.join();
    // The script thread ticks on its own time; however loaded the machine,
    // it must get through while the dispatcher sends.
    ASSERT_TRUE(equipment.waitForClocks(1)) << "the script thread never ran";

    // Stop joins the script thread; it must get through as well.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        stopped = driver->Stop();
        std::lock_guard<std::mutex> lock(doneMutex);
        dispatcherDone = false;
        doneChanged.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        if (!doneChanged.wait_for(lock, 20s, [&] { return !dispatcherDone; }))
            failStuck("Stop");
    }
    stopper.join();

    EXPECT_TRUE(stopped);
    EXPECT_GT(sends.load(), 0);
    EXPECT_EQ(driver->MessageSent(), sends.load());
    EXPECT_EQ(driver->MessageRead(), static_cast<int>(equipment.received().size()));
    EXPECT_EQ(driver->MessageError(), 0);
}

}  // namespace
